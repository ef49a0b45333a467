/*
 * Checks a cache bounded by entry count and, if wanted, by entry age. Entries are ordered by when
 * they were last written, and the oldest goes first when the bound is passed. An expired entry is
 * hidden from normal reads but keeps its place until it is purged or replaced. Each live cache has
 * its figures in a process-wide table under its name, so two caches cannot share a name at the
 * same time. The tests move a fake clock instead of waiting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/FakeClock.h"
#include "fakes/LogCapture.h"
#include "support/ObjectCache.h"

namespace kora {
namespace {

using test::FakeClock;
using ::testing::ElementsAre;
using ::testing::Pair;

using Cache = ObjectCache<std::string, int>;

// Returns a copy taken at the time of the call, so a test has to ask again after changing the
// cache. It throws if no live cache has the name.
ObjectCacheStats statsOf(const std::string& name) { return ObjectCacheBase::GetStats().at(name); }

TEST(ObjectCacheTest, WritingPastTheBoundEvictsTheOldestAndCountsIt) {
  Cache cache("evict", 2);
  cache.set("a", 1);
  cache.set("b", 2);
  cache.set("c", 3);
  EXPECT_FALSE(cache.contains("a"));
  EXPECT_THAT(cache.items(), ElementsAre(Pair("b", 2), Pair("c", 3)));
  auto stats = statsOf("evict");
  EXPECT_EQ(stats.evicts, 1);
  EXPECT_EQ(stats.current, 2);
  // The peak stays at the bound: the third write does not count as three entries held at once.
  EXPECT_EQ(stats.peak, 2);
}

TEST(ObjectCacheTest, RewritingMovesAKeyToTheNewEndButReadingDoesNot) {
  Cache cache("order", 2);
  cache.set("a", 1);
  cache.set("b", 2);
  EXPECT_EQ(cache.at("a"), 1);
  EXPECT_EQ(cache.get("a"), 1);
  cache.set("c", 3);  // "a" was only read, so it is still the oldest
  EXPECT_THAT(cache.items(), ElementsAre(Pair("b", 2), Pair("c", 3)));

  cache.set("b", 20);  // rewritten: now the newest, and nothing is evicted
  EXPECT_EQ(statsOf("order").evicts, 1);
  // Rewriting "b" left "c" as the oldest, so "c" is the one that makes room for "d".
  cache.set("d", 4);
  EXPECT_THAT(cache.items(), ElementsAre(Pair("b", 20), Pair("d", 4)));
  // The two hits are the at() and the get() of "a".
  EXPECT_EQ(statsOf("order").hits, 2);
}

TEST(ObjectCacheTest, ExpiredEntriesAreHiddenButCountedUntilPurged) {
  auto clock = std::make_shared<FakeClock>();
  Cache cache("ttl", 10, 10.0, clock);
  cache.set("old", 1);
  clock->advance(5);
  cache.set("new", 2);
  clock->advance(5);  // "old" expires exactly now

  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.contains("old"));
  EXPECT_THAT(cache.items(), ElementsAre(Pair("new", 2)));
  EXPECT_EQ(cache.get("old"), std::nullopt);
  // The type of the second argument matters: -1 is a value to return instead, while true asks for
  // the entry even if it has expired.
  EXPECT_EQ(cache.get("old", -1), -1);
  EXPECT_EQ(cache.get("old", true), 1);  // read with its age
  EXPECT_THROW(cache.at("old"), LookupError);
  EXPECT_EQ(cache.get("missing"), std::nullopt);
  // The one hit is the read with true. Misses exceed expired reads by one because "missing" was
  // never stored and so cannot have expired.
  auto stats = statsOf("ttl");
  EXPECT_EQ(stats.hits, 1);
  EXPECT_EQ(stats.misses, 4);
  EXPECT_EQ(stats.expired, 3);

  // With true, valid entries stay: "old" goes, while "new" has five seconds left. Without the
  // argument everything goes, whatever its age.
  cache.purge(true);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(statsOf("ttl").current, 1);
  cache.purge(true);  // the oldest entry left is valid: nothing goes
  EXPECT_EQ(cache.size(), 1u);
  cache.purge();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(statsOf("ttl").peak, 2);
}

TEST(ObjectCacheTest, MissingKeyFailsTheIndexReadWithoutCounting) {
  Cache cache("missing", 2);
  test::expectThrowMessage<LookupError>([&] { cache.at("nope"); }, "'nope'");
  EXPECT_EQ(statsOf("missing").misses, 0);
}

TEST(ObjectCacheTest, RejectsBadSettingsAndNamesInUse) {
  // This cache must stay alive through the loop, as the last row depends on its name being in use.
  Cache existing("taken");
  struct Row {
    const char* what;  // what the row catches
    std::string name;
    std::int64_t maxSize;
    std::optional<double> ttl;
    std::string message;
  };
  const Row rows[] = {
      {"empty name", "", 1, std::nullopt, "ObjectCache needs a name"},
      {"zero size", "z", 0, std::nullopt, "ObjectCache 'z': maxSize must be greater than 0"},
      {"negative size", "z", -1, std::nullopt, "ObjectCache 'z': maxSize must be greater than 0"},
      {"zero lifetime", "z", 1, 0.0, "ObjectCache 'z': ttl must be greater than 0"},
      {"negative lifetime", "z", 1, -2.0, "ObjectCache 'z': ttl must be greater than 0"},
      {"name of a live cache", "taken", 1, std::nullopt, "ObjectCache 'taken' already exists"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::expectThrowMessage<KoraError>([&] { Cache bad(row.name, row.maxSize, row.ttl); },
                                        row.message);
  }
  // The failed attempt to reuse "taken" must not remove the live cache's figures, and the rejected
  // "z" must not leave any.
  EXPECT_TRUE(ObjectCacheBase::GetStats().contains("taken"));
  EXPECT_FALSE(ObjectCacheBase::GetStats().contains("z"));
}

TEST(ObjectCacheTest, LifetimeOfTheStatisticsEntryFollowsTheCache) {
  test::LogCapture log;
  {
    ObjectCache<std::string, int> first("reused", 3, 1.5);
    EXPECT_EQ(statsOf("reused").current, 0);
  }
  EXPECT_FALSE(ObjectCacheBase::GetStats().contains("reused"));
  // The name is free again because the first cache was destroyed at the end of the block.
  ObjectCache<std::string, int> second("reused");
  EXPECT_THAT(log.texts(), ElementsAre("Initialized ObjectCache: 'reused', maxSize=3, ttl=1.5",
                                       "Destroyed ObjectCache: 'reused'",
                                       "Initialized ObjectCache: 'reused', maxSize=128, ttl=None"));
}

TEST(ObjectCacheTest, SetdefaultUpdateDiscardAndTextForm) {
  auto clock = std::make_shared<FakeClock>(100.0);
  Cache cache("misc", 5, 10.0, clock);
  EXPECT_EQ(cache.setdefault("a", 1), 1);
  EXPECT_EQ(cache.setdefault("a", 2), 1);
  cache.update({{"b", 2}, {"c", 3}});
  cache.discard("b");
  cache.discard("never there");
  // Entries are printed with their value and expiry time: written at 100 with a lifetime of 10
  // gives 110.
  EXPECT_EQ(cache.toString(), "<OC:'misc', ttl=10, v={'a': (1, 110), 'c': (3, 110)}>");
  clock->advance(10);
  EXPECT_EQ(cache.setdefault("a", 7), 7);  // expired: replaced
  auto stats = statsOf("misc");
  // "c" has expired too, but it has not been purged and still counts beside the new "a".
  EXPECT_EQ(stats.current, 2);
  EXPECT_EQ(stats.hits + stats.misses, 0);
}

TEST(ObjectCacheTest, WalkingThreadCanUseTheCacheWhileOthersWait) {
  Cache cache("walk", 4);
  cache.update({{"a", 1}, {"b", 2}});
  std::vector<std::string> seen;
  cache.iteritems([&](const std::string& key, const int& value) {
    seen.push_back(key);
    // The bound of four leaves room for "ax" and "bx", so nothing is evicted, and the walk does
    // not visit the keys added during it.
    cache.set(key + "x", value);  // re-entrant: must not deadlock or disturb the walk
  });
  EXPECT_THAT(seen, ElementsAre("a", "b"));
  EXPECT_EQ(cache.size(), 4u);

  std::atomic<bool> walking{false};
  std::atomic<bool> writerDone{false};
  std::jthread writer;
  cache.iterkeys([&](const std::string&) {
    // Only the first key starts the writer; the calls for the other keys return here.
    if (walking.exchange(true)) {
      return;
    }
    writer = std::jthread([&] {
      cache.set("late", 9);
      writerDone = true;
    });
    // The wait is bounded because the writer cannot finish while the walk holds the cache.
    for (int i = 0; i < 100 && !writerDone; ++i) {
      std::this_thread::yield();
    }
    EXPECT_FALSE(writerDone);  // blocked until the walk ends
  });
  // Joining has to wait until the walk is over. Inside the callback it would wait for a thread
  // that is itself waiting for the walk.
  writer.join();
  EXPECT_TRUE(cache.contains("late"));
}

}  // namespace
}  // namespace kora
