#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/Clock.h"
#include "support/Errors.h"
#include "support/Repr.h"

namespace kora {

/// Usage counters of one cache; "current" and "peak" count expired entries too.
struct ObjectCacheStats {
  std::int64_t current = 0;
  std::int64_t peak = 0;
  std::int64_t hits = 0;
  std::int64_t misses = 0;
  std::int64_t evicts = 0;
  std::int64_t expired = 0;
};

namespace detail {
struct ObjectCacheCounters {
  std::atomic<std::int64_t> current{0}, peak{0}, hits{0}, misses{0}, evicts{0}, expired{0};
  /// Sets "current" and raises "peak" to it.
  void setCurrent(std::size_t count);
};
}  // namespace detail

/// What every cache shares whatever its key and value types: its name, bounds, clock and its
/// entry in the process-wide statistics.
class ObjectCacheBase {
 public:
  /// A copy of the statistics of every cache that exists, by cache name.
  static std::map<std::string, ObjectCacheStats> GetStats();

  const std::string& name() const { return name_; }
  std::int64_t maxSize() const { return maxSize_; }
  std::optional<double> ttl() const { return ttl_; }

  ObjectCacheBase(const ObjectCacheBase&) = delete;
  ObjectCacheBase& operator=(const ObjectCacheBase&) = delete;

 protected:
  /// Registers the cache's statistics; throws KoraError on an empty or taken name, a maxSize
  /// of 0 or less or a lifetime of 0 or less.
  ObjectCacheBase(std::string name, std::int64_t maxSize, std::optional<double> ttl,
                  std::shared_ptr<Clock> clock);
  ~ObjectCacheBase();

  std::optional<double> expiryFromNow() const {
    return ttl_ ? std::optional<double>(clock_->now() + *ttl_) : std::nullopt;
  }
  static bool hasExpired(const std::optional<double>& expiry, double at) {
    return expiry && at >= *expiry;
  }
  double now() const { return clock_->now(); }

  detail::ObjectCacheCounters& counters() { return *counters_; }

 private:
  std::string name_;
  std::int64_t maxSize_;
  std::optional<double> ttl_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<detail::ObjectCacheCounters> counters_;
};

/// A named key/value cache bounded in size, whose entries may expire after a lifetime. Entries
/// are kept in the order their keys were last written; reads never reorder them, so the entry
/// written longest ago is the one evicted. Safe to share between threads.
template <class K, class V, class Hash = std::hash<K>>
class ObjectCache : public ObjectCacheBase {
 public:
  explicit ObjectCache(std::string name, std::int64_t maxSize = 128,
                       std::optional<double> ttl = std::nullopt,
                       std::shared_ptr<Clock> clock = Clock::system())
      : ObjectCacheBase(std::move(name), maxSize, ttl, std::move(clock)) {}

  /// Number of entries held, expired ones included.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  /// True when the key is held and its entry has not expired.
  bool contains(const K& key) const {
    auto found = fetch(key);
    return found && !hasExpired(found->expiry, now());
  }

  /// The key's value; throws LookupError when the key is not held or has expired.
  V at(const K& key) {
    auto found = fetch(key);
    if (!found) {
      throw LookupError(repr(key));
    }
    if (hasExpired(found->expiry, now())) {
      counters().misses++;
      counters().expired++;
      throw LookupError(repr(key));
    }
    counters().hits++;
    return std::move(found->value);
  }

  /// Stores the value as the newest entry, renewing its expiry; evicts the oldest entry when the
  /// cache would grow past its bound.
  void set(const K& key, V value) {
    auto expiry = expiryFromNow();
    std::lock_guard lock(mutex_);
    bool existed = false;
    if (auto found = index_.find(key); found != index_.end()) {
      entries_.erase(found->second);
      index_.erase(found);
      existed = true;
    }
    entries_.push_back(Entry{key, std::move(value), expiry});
    index_.emplace(key, std::prev(entries_.end()));
    if (existed) {
      return;
    }
    if (static_cast<std::int64_t>(entries_.size()) > maxSize()) {
      index_.erase(entries_.front().key);
      entries_.pop_front();
      counters().evicts++;
    } else {
      counters().setCurrent(entries_.size());
    }
  }

  /// The key's value, or nothing when it is not held or (unless withAge) has expired.
  std::optional<V> get(const K& key, bool withAge = false) {
    auto found = fetch(key);
    if (!found) {
      counters().misses++;
      return std::nullopt;
    }
    if (!withAge && hasExpired(found->expiry, now())) {
      counters().misses++;
      counters().expired++;
      return std::nullopt;
    }
    counters().hits++;
    return std::move(found->value);
  }

  /// The key's value, or defaultValue when it is not held or (unless withAge) has expired.
  V get(const K& key, V defaultValue, bool withAge = false) {
    auto found = get(key, withAge);
    return found ? std::move(*found) : std::move(defaultValue);
  }

  /// Every unexpired entry, oldest written first.
  std::vector<std::pair<K, V>> items() const {
    std::lock_guard lock(mutex_);
    return unexpired();
  }

  /// Walks the unexpired entries, oldest written first, holding the cache's lock for the whole
  /// walk; the walking thread may use the cache meanwhile.
  void iteritems(const std::function<void(const K&, const V&)>& visit) const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : unexpired()) {
      visit(key, value);
    }
  }
  void iterkeys(const std::function<void(const K&)>& visit) const {
    iteritems([&](const K& key, const V&) { visit(key); });
  }
  void iterobjects(const std::function<void(const V&)>& visit) const {
    iteritems([&](const K&, const V& value) { visit(value); });
  }

  /// Removes the key if it is held.
  void discard(const K& key) {
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key); found != index_.end()) {
      entries_.erase(found->second);
      index_.erase(found);
    }
    counters().setCurrent(entries_.size());
  }

  /// Removes every entry, or with expiredOnly the expired entries at the oldest end.
  void purge(bool expiredOnly = false) {
    std::lock_guard lock(mutex_);
    if (!expiredOnly) {
      entries_.clear();
      index_.clear();
    } else {
      // Writes append and every entry has the same lifetime, so expiry follows map order.
      const double at = now();
      while (!entries_.empty() && hasExpired(entries_.front().expiry, at)) {
        index_.erase(entries_.front().key);
        entries_.pop_front();
      }
    }
    counters().setCurrent(entries_.size());
  }

  /// The key's unexpired value; otherwise stores defaultValue under the key and returns it.
  V setdefault(const K& key, V defaultValue = V{}) {
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key);
        found != index_.end() && !hasExpired(found->second->expiry, now())) {
      return found->second->value;
    }
    set(key, defaultValue);
    return defaultValue;
  }

  /// Writes every pair in order.
  template <class Pairs>
  void update(const Pairs& pairs) {
    for (const auto& [key, value] : pairs) {
      set(key, value);
    }
  }
  void update(std::initializer_list<std::pair<K, V>> pairs) {
    update<std::initializer_list<std::pair<K, V>>>(pairs);
  }

  /// "<OC:'name', ttl=..., v={key: (value, expiry), ...}>".
  std::string toString() const {
    std::lock_guard lock(mutex_);
    return fmt::format("<OC:'{}', ttl={}, v={}>", name(), repr(ttl()),
                       detail::join(entries_, "{", "}", [](const Entry& entry) {
                         return fmt::format("{}: ({}, {})", repr(entry.key), repr(entry.value),
                                            repr(entry.expiry));
                       }));
  }

 private:
  struct Entry {
    K key;
    V value;
    std::optional<double> expiry;
  };
  struct Found {
    V value;
    std::optional<double> expiry;
  };

  /// Copies the entry out under the lock so that its expiry is tested without holding it.
  std::optional<Found> fetch(const K& key) const {
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) {
      return std::nullopt;
    }
    return Found{found->second->value, found->second->expiry};
  }

  std::vector<std::pair<K, V>> unexpired() const {
    const double at = now();
    std::vector<std::pair<K, V>> out;
    for (const auto& entry : entries_) {
      if (!hasExpired(entry.expiry, at)) {
        out.emplace_back(entry.key, entry.value);
      }
    }
    return out;
  }

  mutable std::recursive_mutex mutex_;
  std::list<Entry> entries_;
  std::unordered_map<K, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace kora
