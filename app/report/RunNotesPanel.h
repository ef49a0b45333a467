#pragma once

#include <string>
#include <vector>

#include "app/results/ResultsCodec.h"

namespace kora {

/// The page's panel of the run's notes ("run-notes"), one item per note in its order, each text
/// escaped; empty when there are none. Print shows it as the screen does.
std::string RenderRunNotes(const std::vector<RunNote>& notes);

/// A line that leads to the notes' panel, for the top of the page; empty when there are none.
std::string RenderRunNotesLink(const std::vector<RunNote>& notes);

}  // namespace kora
