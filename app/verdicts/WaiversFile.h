#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/verdicts/Waivers.h"
#include "support/Errors.h"

namespace kora {

/// A waivers file that cannot serve: "<file>, line <n>: <problem>".
class WaiversError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// The largest waivers file read.
inline constexpr std::size_t kMaxWaiversFileBytes = 1024 * 1024;

/// Reads a waivers file's text, named `source` in messages: a YAML list of entries with `host`,
/// `controller`, `reason` and `expires` (YYYY-MM-DD), nothing else. Throws WaiversError naming
/// the line for anything else, a missing or empty field, a date that is not one, PCI ids not of
/// the form vvvv:dddd:ssss:ssss, or a host pattern that matches every name.
std::vector<Waiver> ReadWaivers(std::string_view text, const std::string& source);

/// Reads the waivers file at `path` (at most kMaxWaiversFileBytes). Throws WaiversError.
std::vector<Waiver> LoadWaiversFile(const std::string& path);

}  // namespace kora
