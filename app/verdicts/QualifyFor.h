#pragma once

#include <optional>
#include <string_view>

namespace kora {

/// Which cluster kind makes a host count as qualified (--qualify-for): Kora LOR, Kora PEX (only
/// releases that allow PEX can), or at least one of the kinds its release allows.
enum class QualifyFor { lor, pex, any };

/// "lor", "pex" or "any".
std::string_view QualifyForKey(QualifyFor qualifyFor);

/// The value QualifyForKey names; nullopt for any other text.
std::optional<QualifyFor> QualifyForOfKey(std::string_view key);

}  // namespace kora
