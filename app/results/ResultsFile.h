#pragma once

#include <string>
#include <string_view>

namespace kora {

/// Writes `content` to a file beside `path` and renames it into place, so that `path` is either
/// whole or untouched; first removes the temporary files a killed run left beside it. Throws
/// KoraError "Cannot write <what> to <path>: <reason>".
void WriteResultsFile(const std::string& path, std::string_view content, std::string_view what);

}  // namespace kora
