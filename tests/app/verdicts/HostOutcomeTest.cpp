/*
 * Host results are put into words: the verdict text and the reasons beside it. Each row is handed
 * over as a pointer, where null means a host that was never visited, and the outcome is checked
 * along with the texts.
 */
#include <gtest/gtest.h>

#include "app/verdicts/HostOutcome.h"
#include "fakes/HostResults.h"

namespace kora {
namespace {

// An empty pex means that the release has no PEX, so the text leaves PEX out; false means that it
// has PEX and the host falls short.
HostResult checked(const std::string& release, bool lor, std::optional<bool> pex,
                   int notQualified) {
  return test::checkedResult(release, lor, pex, notQualified);
}

HostResult notQualified(const std::string& release, std::vector<std::string> whyNot) {
  return test::checkedResult(release, false, std::nullopt, 1, std::move(whyNot));
}

TEST(HostOutcomeTest, VerdictsAndReasonsInWords) {
  HostResult lorOnly = checked("Tovra 8.0", true, false, 0);
  // A qualified host can still carry a reason, here why it lacks PEX.
  lorOnly.verdicts->whyNot = {"memory below 32 GB"};
  // Five reasons, so three are written out and the other two counted.
  HostResult many = notQualified("Tovra 7.0", {"a", "b", "c", "d", "e"});
  HostResult interrupted;
  interrupted.interrupted = true;
  struct Row {
    const char* catches;
    std::optional<HostResult> summary;
    std::string verdict;
    std::string whyNot;
  } rows[] = {
      {"both verdicts", checked("Tovra 8.0 U1", true, true, 0),
       "qualified for Kora LOR and Kora PEX", ""},
      {"LOR on a release with PEX", lorOnly, "qualified for Kora LOR, not for Kora PEX",
       "memory below 32 GB"},
      {"LOR on a release without PEX", checked("Tovra 7.0", true, std::nullopt, 0),
       "qualified for Kora LOR", ""},
      {"PEX alone", checked("Tovra 8.0", false, true, 1),
       "qualified for Kora PEX, not for Kora LOR", ""},
      {"the first three reasons and how many more", many, "not qualified", "a; b; c; and 2 more"},
      {"a failed host's first line", test::failedResult("refused\r\nretry later"), "failed",
       "refused"},
      {"a host never visited", std::nullopt, "not checked", ""},
      {"a host the interrupt left out", interrupted, "not checked", "interrupted"},
  };
  for (const auto& row : rows) {
    // The pointer refers into the row, which outlives the three calls.
    const HostResult* summary = row.summary ? &*row.summary : nullptr;
    EXPECT_EQ(OutcomeOf(summary) == HostOutcome::notChecked, row.verdict == "not checked");
    EXPECT_EQ(VerdictText(summary), row.verdict) << row.catches;
    EXPECT_EQ(WhyNotText(summary), row.whyNot) << row.catches;
  }
}

}  // namespace
}  // namespace kora
