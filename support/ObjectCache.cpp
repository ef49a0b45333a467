/*
 * Keeps the process-wide table of counters by cache name. Construction checks its arguments and
 * then claims the name; destruction frees it for a later cache. A mutex guards the table, while
 * the counters are atomics updated without it.
 */
#include "support/ObjectCache.h"

#include "support/Log.h"

namespace kora {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<detail::ObjectCacheCounters>> counters;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void detail::ObjectCacheCounters::setCurrent(std::size_t count) {
  const auto value = static_cast<std::int64_t>(count);
  current = value;
  auto seen = peak.load();
  // A failed exchange reloads `seen`, so a higher peak set by another thread ends the loop:
  // raising 5 to 7 stops if it has become 9.
  while (value > seen && !peak.compare_exchange_weak(seen, value)) {
  }
}

ObjectCacheBase::ObjectCacheBase(std::string name, std::int64_t maxSize, std::optional<double> ttl,
                                 std::shared_ptr<Clock> clock)
    : name_(std::move(name)), maxSize_(maxSize), ttl_(ttl), clock_(std::move(clock)) {
  if (name_.empty()) {
    throw KoraError("ObjectCache needs a name");
  }
  if (maxSize_ <= 0) {
    throw KoraError(fmt::format("ObjectCache '{}': maxSize must be greater than 0", name_));
  }
  if (ttl_ && *ttl_ <= 0) {
    throw KoraError(fmt::format("ObjectCache '{}': ttl must be greater than 0", name_));
  }
  auto counters = std::make_shared<detail::ObjectCacheCounters>();
  {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Testing and claiming are one step under the lock. A throw here leaves the existing cache's
    // entry alone, since the destructor does not run for an unfinished object.
    if (!reg.counters.emplace(name_, counters).second) {
      throw KoraError(fmt::format("ObjectCache '{}' already exists", name_));
    }
  }
  counters_ = std::move(counters);
  logger().info("Initialized ObjectCache: '{}', maxSize={}, ttl={}", name_, maxSize_, repr(ttl_));
}

ObjectCacheBase::~ObjectCacheBase() {
  {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.counters.erase(name_);
  }
  logger().info("Destroyed ObjectCache: '{}'", name_);
}

std::map<std::string, ObjectCacheStats> ObjectCacheBase::GetStats() {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  std::map<std::string, ObjectCacheStats> out;
  for (const auto& [name, counters] : reg.counters) {
    const auto& c = *counters;
    // Each counter is loaded separately, so values may come from slightly different moments.
    out.emplace(name, ObjectCacheStats{c.current.load(), c.peak.load(), c.hits.load(),
                                       c.misses.load(), c.evicts.load(), c.expired.load()});
  }
  return out;
}

}  // namespace kora
