/*
 * Holds the exact HTML that a run's notes render to, in the section and in the link that leads to
 * it, and the rule by which an interrupted run becomes one more note.
 */
#include <gtest/gtest.h>

#include "app/report/ReportNotices.h"
#include "app/report/RunNotesPanel.h"

namespace kora {
namespace {

TEST(RunNotesPanelTest, TheNotesAreListedEscapedWithALinkToThem) {
  EXPECT_EQ(RenderRunNotes({}), "");
  EXPECT_EQ(RenderRunNotesLink({}), "");
  const std::vector<RunNote> notes = {
      {"waiverExpired", "The waiver of line 1 (host \"<b>\", controller \"x\") expired"},
      {"mergedFrom", "Merged from 1 results file: a&b.json"}};
  EXPECT_EQ(RenderRunNotes(notes),
            "<section id=\"run-notes\" class=\"run-notes\" aria-labelledby=\"run-notes-title\">\n"
            "<h2 id=\"run-notes-title\">Notes on this run</h2>\n<ul>\n"
            "<li class=\"note-waiverExpired\">The waiver of line 1 (host &quot;&lt;b&gt;&quot;, "
            "controller &quot;x&quot;) expired</li>\n"
            "<li class=\"note-mergedFrom\">Merged from 1 results file: a&amp;b.json</li>\n"
            "</ul>\n</section>\n");
  EXPECT_EQ(RenderRunNotesLink(notes),
            "<p class=\"run-notes-link\" role=\"note\"><a href=\"#run-notes\">2 notes on this "
            "run</a></p>\n");
  // The count picks the word: two notes gave "2 notes" above, one gives the singular.
  EXPECT_NE(RenderRunNotesLink({notes[0]}).find(">1 note on this run<"), std::string::npos);
}

TEST(RunNotesPanelTest, AnInterruptedRunIsANote) {
  HostResult interrupted;
  interrupted.interrupted = true;
  HostResult done;
  done.verdicts.emplace();
  // No host here was interrupted, so the result is empty; a caller must test it before reading
  // kind or text.
  EXPECT_FALSE(InterruptedNote({"a"}, {{"a", done}}));
  // One of the two hosts named carries the flag, which gives "1 of 2" in the text.
  const auto note = InterruptedNote({"a", "b"}, {{"a", done}, {"b", interrupted}});
  ASSERT_TRUE(note);
  EXPECT_EQ(note->kind, "interrupted");
  EXPECT_EQ(note->text, "The run was interrupted: 1 of 2 hosts were not checked.");
}

}  // namespace
}  // namespace kora
