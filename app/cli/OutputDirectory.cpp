/*
 * Checks the output directory up front and places relative result paths inside it.
 */
#include "app/cli/OutputDirectory.h"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>

#include "support/Errors.h"

namespace kora {

void CheckOutputDirectory(const std::string& directory) {
  std::error_code ec;
  const auto status = std::filesystem::status(directory, ec);
  if (!std::filesystem::exists(status)) {
    throw KoraError(fmt::format("Output directory {} does not exist", directory));
  }
  if (!std::filesystem::is_directory(status)) {
    throw KoraError(fmt::format("Output directory {} is not a directory", directory));
  }
  // Creating a file in a directory takes search permission as well as write permission.
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    throw KoraError(fmt::format("Output directory {} is not writable", directory));
  }
}

std::string PathInOutputDirectory(const std::string& directory, const std::string& path) {
  // With "reports", "a.csv" becomes "reports/a.csv"; with ".", it stays "a.csv", without a leading
  // "./".
  if (directory == "." || std::filesystem::path(path).is_absolute()) return path;
  return (std::filesystem::path(directory) / path).string();
}

}  // namespace kora
