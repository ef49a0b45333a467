#include "app/HclDownload.h"

#include <unistd.h>

#include <cstdlib>

#include "hcl/HclDocument.h"
#include "hcl/KoraHclUtil.h"
#include "support/Errors.h"
#include "support/Log.h"

namespace kora {

namespace {

bool writableDirectory(const std::filesystem::path& dir) {
  return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path userDataDirectory() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "kora-hcl-check";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share" / "kora-hcl-check";
  }
  return {};
}

}  // namespace

bool IsLocalPath(const std::string& value) { return value.rfind("http", 0) != 0; }

std::filesystem::path HclDbFileForProgram() {
  std::error_code ec;
  std::filesystem::path programDir =
      std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) programDir = std::filesystem::current_path(ec);
  if (writableDirectory(programDir)) return programDir / "korahwg.db";
  std::filesystem::path dataDir = userDataDirectory();
  if (!dataDir.empty()) {
    std::filesystem::create_directories(dataDir, ec);
    if (writableDirectory(dataDir)) return dataDir / "korahwg.db";
  }
  // Nowhere writable: the install reports the failed write.
  return programDir / "korahwg.db";
}

void UpdateHclUntilSuccessful(std::string urlOrPath, Console& console) {
  while (true) {
    if (IsLocalPath(urlOrPath)) {
      KoraHclUtil::updateHclDb(readHclDocumentFile(urlOrPath));
      return;
    }
    logger().info("Downloading latest HCL DB ...");
    try {
      KoraHclUtil::updateHclDbFromUrl(urlOrPath, false);
      return;
    } catch (const std::exception& e) {
      logger().debug("Exception message: {}", describeException(e));
      logger().error("Problem with getting HCL DB by url: {}", urlOrPath);
    }
    console.write(
        "Enter a valid URL for the HCL (http://path/to/hcl.db or absolute local file path) or "
        "Ctrl-C to exit: ");
    urlOrPath = console.readLine();
  }
}

void DownloadHclUpdates(const std::string& urlOrPath, Console& console,
                        const std::filesystem::path& dbFile) {
  KoraHclUtil::setFilenameOverride(dbFile);
  UpdateHclUntilSuccessful(urlOrPath, console);
  logger().info("HCL current as of: {}", formatHclTime(KoraHclUtil::getHclDbUpdateTime()));
}

}  // namespace kora
