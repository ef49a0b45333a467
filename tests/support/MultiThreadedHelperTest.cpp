/*
 * Checks a helper that applies a function to each value of a map on a limited number of threads
 * and gathers the results under the same keys. An item whose call throws is logged with its key
 * and value and left out, while the others still finish.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "fakes/LogCapture.h"
#include "support/MultiThreadedHelper.h"

namespace kora {
namespace {

TEST(MultiThreadedHelperTest, RunsEveryItemAndLeavesOutTheFailingOnes) {
  test::LogCapture log;
  std::map<std::string, int> args;
  for (int i = 0; i < 20; ++i) {
    args[fmt::format("k{}", i)] = i;
  }
  std::mutex seenMutex;
  std::set<std::thread::id> threads;
  auto results = MultiThreadedHelper(
      3,
      [&](int value) {
        {
          // The callback runs on several threads at once, so the shared set needs the lock.
          std::lock_guard lock(seenMutex);
          threads.insert(std::this_thread::get_id());
        }
        if (value == 7) {
          throw std::runtime_error("bad item");
        }
        return value * 2;
      },
      args);
  // Twenty items less the failing "k7" leave 19.
  EXPECT_EQ(results.size(), 19u);
  EXPECT_FALSE(results.contains("k7"));
  EXPECT_EQ(results.at("k19"), 38);
  // This is an upper bound because a quick thread may take several items and leave none for
  // another.
  EXPECT_LE(threads.size(), 3u);
  EXPECT_THAT(log.texts(),
              ::testing::ElementsAre(
                  "MultiThreadedWrapper caught exceptionwith params: 'k7', 7\nbad item"));
}

TEST(MultiThreadedHelperTest, UsesItsThreadsAtOnce) {
  // Each call waits until three are running together; run one after another they never would.
  std::atomic<int> running{0};
  std::map<int, int> args = {{1, 1}, {2, 2}, {3, 3}};
  auto results = MultiThreadedHelper(
      3,
      [&](int value) {
        ++running;
        // With fewer than three threads this loop would never end, so a regression shows up as a
        // hang.
        while (running.load() < 3) {
          std::this_thread::yield();
        }
        return value;
      },
      args);
  EXPECT_EQ(results.size(), 3u);
}

TEST(MultiThreadedHelperTest, NoItemsGiveNoResults) {
  std::map<int, int> none;
  EXPECT_TRUE(MultiThreadedHelper(
                  4, [](int v) { return v; }, none)
                  .empty());
}

}  // namespace
}  // namespace kora
