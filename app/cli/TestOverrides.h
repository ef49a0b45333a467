#pragma once

#include <string>
#include <vector>

namespace kora {

/// The test overrides (stress options, loaded from "stress.json" when "debug" is set) that a
/// console run applies to what it reads from a host and that are set now: their keys, in a fixed
/// order. Empty in a run without overrides.
std::vector<std::string> TestOverridesInEffect();

/// The keys joined for a log line or the report: "a, b".
std::string JoinTestOverrides(const std::vector<std::string>& keys);

/// The report's banner saying that what it shows was made with these overrides; empty when there
/// are none. The keys are escaped.
std::string RenderTestOverridesBanner(const std::vector<std::string>& keys);

}  // namespace kora
