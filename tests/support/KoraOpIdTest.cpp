/*
 * Checks the operation ids that are kept in a request context while work runs. An OpId joins a
 * prefix, the id already in the context (or an override) and a suffix with dashes; Set stores the
 * result and Restore brings back what was there before. OpIdScope does this for a block and
 * OperationId for a wrapped callable. Without a given suffix, the scope draws one from a counter.
 * Tests on one thread share a context, so they have to leave it without an id.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "support/KoraOpId.h"

namespace kora {
namespace {

std::optional<std::string> currentOpId() { return GetRequestContext().find(OPID_FIELD_NAME); }

TEST(KoraOpIdTest, NestedScopesBuildOnTheOuterIdAndUnwindInOrder) {
  ASSERT_EQ(currentOpId(), std::nullopt);
  {
    OpIdScope outer;
    const std::string outerId = outer.opId().id();
    ASSERT_EQ(outerId.rfind("kora-", 0), 0u);
    // The text after "kora-" is the counter in hex. It predicts the inner suffix as the next
    // value: an outer "kora-1f" gives "kora-kora-1f-20".
    const auto outerCount = std::stoull(outerId.substr(5), nullptr, 16);
    {
      OpIdScope inner;
      EXPECT_EQ(inner.opId().id(), fmt::format("kora-{}-{:x}", outerId, outerCount + 1));
      EXPECT_EQ(currentOpId(), inner.opId().id());
    }
    EXPECT_EQ(currentOpId(), outerId);
  }
  EXPECT_EQ(currentOpId(), std::nullopt);
}

TEST(KoraOpIdTest, PartsOfTheId) {
  struct Row {
    const char* what;  // what the row catches
    std::optional<std::string> previous;
    std::string suffix, prefix, opIdOverride, expected;
  };
  const Row rows[] = {
      {"override wins over the previous id", "outer", "x", "kora", "req7", "kora-req7-x"},
      {"override without previous", std::nullopt, "x", "kora", "req7", "kora-req7-x"},
      {"previous id nests", "outer", "x", "kora", "", "kora-outer-x"},
      {"empty prefix adds no dash", "outer", "x", "", "", "outer-x"},
      {"no parts but the suffix", std::nullopt, "x", "", "", "x"},
  };
  for (const auto& row : rows) {
    auto& context = GetRequestContext();
    // The previous id has to be in place before the OpId is built, since it is picked up at
    // creation.
    context.entries.erase(OPID_FIELD_NAME);
    if (row.previous) {
      context.entries[OPID_FIELD_NAME] = *row.previous;
    }
    OpId opId(row.suffix, row.prefix, row.opIdOverride);
    EXPECT_EQ(opId.id(), row.expected) << row.what;
    opId.Set();
    EXPECT_EQ(currentOpId(), row.expected) << row.what;
    opId.Restore();
    // Restore has to remove the entry again when there was no previous id, not leave an empty one.
    EXPECT_EQ(currentOpId(), row.previous) << row.what;
  }
}

TEST(KoraOpIdTest, ResetStoresANewIdStillNestedInTheOneFoundAtCreation) {
  GetRequestContext().entries[OPID_FIELD_NAME] = "outer";
  OpId opId("first");
  opId.Set();
  // The new id nests in "outer", the id found at creation. Building on the stored id instead would
  // repeat the "first" part.
  opId.Reset("upd", "second");
  EXPECT_EQ(currentOpId(), "upd-outer-second");
  opId.Restore();
  EXPECT_EQ(currentOpId(), "outer");
  GetRequestContext().entries.clear();
}

TEST(KoraOpIdTest, WrappedOperationRunsInsideItsOwnId) {
  auto wrapped = OperationId{.prefix = "upd", .suffix = "job"}(
      [](int n) { return std::to_string(n) + ":" + currentOpId().value_or("none"); });
  EXPECT_EQ(wrapped(3), "3:upd-job");
  EXPECT_EQ(currentOpId(), std::nullopt);
}

TEST(KoraOpIdTest, CounterStartsAtTheLocalTimeAndHandsOutEachValueOnce) {
  const auto first = IdGenerator::next();
  // The tolerance is one hour in microseconds.
  EXPECT_LT(std::llabs(static_cast<long long>(first) - GetCurMicroSeconds()), 3'600'000'000LL);

  std::vector<std::vector<std::uint64_t>> drawn(2);
  {
    std::vector<std::jthread> threads;
    // Each thread fills its own vector, so no lock is needed. Leaving the block joins both threads
    // before the vectors are read.
    for (auto& ids : drawn) {
      threads.emplace_back([&ids] {
        for (int i = 0; i < 2000; ++i) {
          ids.push_back(IdGenerator::next());
        }
      });
    }
  }
  std::set<std::uint64_t> unique(drawn[0].begin(), drawn[0].end());
  unique.insert(drawn[1].begin(), drawn[1].end());
  EXPECT_EQ(unique.size(), 4000u);
}

TEST(KoraOpIdTest, ScopesOnOtherThreadsDoNotInterfere) {
  OpIdScope mine("main");
  std::optional<std::string> seenThere;
  // The join makes seenThere ready to read. A new thread starts with a context of its own, so
  // "main" is not visible there.
  std::jthread([&] { seenThere = currentOpId(); }).join();
  EXPECT_EQ(seenThere, std::nullopt);
  EXPECT_EQ(currentOpId(), "kora-main");
}

}  // namespace
}  // namespace kora
