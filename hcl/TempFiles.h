#pragma once

#include <filesystem>

#include "support/FileLock.h"

namespace kora {

/// A file being written under a temporary name beside the file it will replace
/// (KoraHclUtil::getTempFilenameFromFilename), locked for as long as this lives so that a cleaner
/// can tell it from one a killed run left.
struct LockedTempFile {
  std::filesystem::path path;
  FileLock lock;
};

/// Creates and locks a new temporary file beside `file`. Throws std::system_error.
LockedTempFile createLockedTempFile(const std::filesystem::path& file);

/// Removes the temporary files beside `file` that a killed run left; a file whose lock another
/// run holds is being written and stays, as does every file of another name.
void removeStaleTempFiles(const std::filesystem::path& file);

}  // namespace kora
