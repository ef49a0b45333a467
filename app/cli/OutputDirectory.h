#pragma once

#include <string>

namespace kora {

/// Checks that the report and the results can be written into `directory`, before any host is
/// contacted. Throws KoraError naming the directory when it does not exist, is no directory or
/// is not writable.
void CheckOutputDirectory(const std::string& directory);

/// `path` when it is absolute, else `path` inside `directory`.
std::string PathInOutputDirectory(const std::string& directory, const std::string& path);

}  // namespace kora
