/*
 * Turns a run's notes into an HTML list and a one-line link that leads to it; the link's target is
 * the section's id "run-notes", so the two must change together, and both come out empty when
 * there are no notes.
 */
#include "app/report/RunNotesPanel.h"

#include <fmt/format.h>

#include "support/Html.h"

namespace kora {

std::string RenderRunNotes(const std::vector<RunNote>& notes) {
  if (notes.empty()) return {};
  std::string out =
      "<section id=\"run-notes\" class=\"run-notes\" aria-labelledby=\"run-notes-title\">\n"
      "<h2 id=\"run-notes-title\">Notes on this run</h2>\n<ul>\n";
  for (const RunNote& note : notes)
    out += fmt::format("<li class=\"note-{}\">{}</li>\n", escapeHtml(note.kind),
                       escapeHtml(note.text));
  return out + "</ul>\n</section>\n";
}

std::string RenderRunNotesLink(const std::vector<RunNote>& notes) {
  if (notes.empty()) return {};
  return fmt::format(
      "<p class=\"run-notes-link\" role=\"note\"><a href=\"#run-notes\">{} note{} on this "
      "run</a></p>\n",
      notes.size(), notes.size() == 1 ? "" : "s");
}

}  // namespace kora
