#pragma once

#include <string>
#include <system_error>

namespace kora {

/// Reads a whole file. Throws std::system_error carrying the operating system's error number
/// (ENOENT, EISDIR, EACCES, ...) when the file cannot be opened or read.
std::string readFile(const std::string& path);

/// Writes a whole file, replacing it. Throws std::system_error on failure.
void writeFile(const std::string& path, std::string_view content);

}  // namespace kora
