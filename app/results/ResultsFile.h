#pragma once

#include <string>
#include <string_view>

namespace kora {

/// Writes `content` to a file beside `path` and renames it into place, so that `path` is either
/// whole or untouched; first removes the temporary files a killed run left beside it. Throws
/// KoraError "Cannot write <what> to <path>: <reason>".
void WriteResultsFile(const std::string& path, std::string_view content, std::string_view what);

/// As WriteResultsFile, but a `path` that is a symbolic link is refused (KoraError "Cannot write
/// <what> to <path>: it is a symbolic link") rather than replaced by the file (a collector's
/// directory may link a name elsewhere, and which was meant cannot be told), and a directory is
/// told as such.
void WriteResultsFileNoLink(const std::string& path, std::string_view content,
                            std::string_view what);

}  // namespace kora
