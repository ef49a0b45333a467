#pragma once

#include <string>

#include "app/verdicts/HostOutcome.h"

namespace kora {

/// The "yes" or "no" badge.
std::string RenderStatus(bool status);

/// The "waived" badge of a controller that counts as qualified by a waiver.
std::string RenderWaived();

/// The outcome as a word for class names and the overview's filter: "qualified",
/// "notqualified", "failed", "notchecked".
const char* OutcomeWord(HostOutcome outcome);

}  // namespace kora
