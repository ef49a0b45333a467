#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

#include "support/Log.h"
#include "support/Repr.h"

namespace kora {

namespace detail {
/// Runs step(0) .. step(count - 1) on up to numThreads threads (at least one), each thread
/// taking the next index when it is free; returns when all have run.
void runOnThreads(int numThreads, std::size_t count, const std::function<void(std::size_t)>& step);
}  // namespace detail

/// Calls fn on every value of args, on up to numThreads threads, and returns the results under
/// the items' keys. A call that fails is logged and leaves its key out of the result.
template <class K, class V, class Fn>
auto MultiThreadedHelper(int numThreads, Fn fn, const std::map<K, V>& args) {
  using R = std::decay_t<std::invoke_result_t<Fn&, const V&>>;
  std::map<K, R> results;
  if (args.empty()) {
    return results;
  }
  std::vector<typename std::map<K, V>::const_iterator> items;
  for (auto it = args.begin(); it != args.end(); ++it) {
    items.push_back(it);
  }
  std::mutex resultsMutex;
  detail::runOnThreads(numThreads, items.size(), [&](std::size_t index) {
    const auto& [key, value] = *items[index];
    try {
      R result = fn(value);
      std::lock_guard lock(resultsMutex);
      results.emplace(key, std::move(result));
    } catch (...) {
      logWithTrace(logger(), spdlog::level::err,
                   fmt::format("MultiThreadedWrapper caught exceptionwith params: {}, {}",
                               repr(key), repr(value)));
    }
  });
  return results;
}

}  // namespace kora
