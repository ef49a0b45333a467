#include "app/results/ResultsFile.h"

#include <fmt/format.h>

#include <filesystem>

#include "hcl/TempFiles.h"
#include "support/Errors.h"
#include "support/FileUtil.h"

namespace kora {

void WriteResultsFile(const std::string& path, std::string_view content, std::string_view what) {
  // The temporary file is written as the list's file is: locked while it is written, so that the
  // ones a killed run left can be told apart and removed.
  removeStaleTempFiles(path);
  std::filesystem::path temp;
  try {
    LockedTempFile created = createLockedTempFile(path);
    temp = created.path;
    writeFile(temp.string(), content);
    std::filesystem::rename(temp, path);
  } catch (const std::exception& e) {
    std::error_code ignored;
    if (!temp.empty()) std::filesystem::remove(temp, ignored);
    throw KoraError(fmt::format("Cannot write {} to {}: {}", what, path, e.what()));
  }
}

void WriteResultsFileNoLink(const std::string& path, std::string_view content,
                            std::string_view what) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (std::filesystem::is_symlink(status))
    throw KoraError(fmt::format("Cannot write {} to {}: it is a symbolic link", what, path));
  if (std::filesystem::is_directory(status))
    throw KoraError(fmt::format("Cannot write {} to {}: it is a directory", what, path));
  WriteResultsFile(path, content, what);
}

}  // namespace kora
