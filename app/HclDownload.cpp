#include "app/HclDownload.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "hcl/HclDocument.h"
#include "hcl/KoraHclUtil.h"
#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/ProgressLog.h"

namespace kora {

namespace {

// Creating a file in a directory takes both write and search permission, so both are asked for.
bool writableDirectory(const std::filesystem::path& dir) {
  return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// A variable set to an empty text counts as unset. With neither usable the result is an empty
// path, which the caller tests for.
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
  const std::filesystem::path programDir = ProgramDirectory();
  if (writableDirectory(programDir)) return programDir / "korahwg.db";
  std::filesystem::path dataDir = userDataDirectory();
  if (!dataDir.empty()) {
    std::error_code ec;
    // An error here is not looked at, because the check on the next line decides whether the
    // directory can be used.
    std::filesystem::create_directories(dataDir, ec);
    if (writableDirectory(dataDir)) return dataDir / "korahwg.db";
  }
  // Nowhere writable: the install reports the failed write.
  return programDir / "korahwg.db";
}

void UpdateHclUntilSuccessful(std::string urlOrPath, Console& console, bool askAgain) {
  while (true) {
    if (IsLocalPath(urlOrPath)) {
      KoraHclUtil::updateHclDb(readHclDocumentFile(urlOrPath, HclParseMode::install));
      return;
    }
    progressLogger().info("Downloading latest HCL DB ...");
    try {
      KoraHclUtil::updateHclDbFromUrl(urlOrPath, false);
      return;
    } catch (const std::exception& e) {
      logger().debug("Exception message: {}", describeException(e));
      logger().error("Problem with getting HCL DB by url: {}", urlOrPath);
      if (!askAgain) {
        std::throw_with_nested(
            KoraError(fmt::format("Problem with getting HCL DB by url: {}", urlOrPath)));
      }
    }
    console.write(
        "Enter a valid URL for the HCL (http://path/to/hcl.db or absolute local file path) or "
        "Ctrl-C to exit: ");
    urlOrPath = console.readLine();
  }
}

HclTime DownloadHclUpdates(const std::string& urlOrPath, Console& console,
                           const std::filesystem::path& dbFile, bool askAgain) {
  KoraHclUtil::setFilenameOverride(dbFile);
  UpdateHclUntilSuccessful(urlOrPath, console, askAgain);
  const HclTime updated = KoraHclUtil::getHclDbUpdateTime();
  logger().info("HCL current as of: {}", formatHclTime(updated));
  if (auto warning = StaleHclWarning(updated, currentUtcTime())) logger().warn("{}", *warning);
  return updated;
}

std::int64_t HclAgeInDays(HclTime updated, HclTime now) {
  // Rounds down, also below zero: 36 hours give 1 day, and a list dated 12 hours after `now` gives
  // -1.
  return std::chrono::floor<std::chrono::days>(now - updated).count();
}

std::optional<std::string> StaleHclWarning(HclTime updated, HclTime now) {
  const std::int64_t age = HclAgeInDays(updated, now);
  // 90 days and 23 hours still count as 90 and give no warning; the warning starts at 91 full
  // days.
  if (age <= kHclStaleDays) return std::nullopt;
  return fmt::format("The HCL is {} days old (older than {} days); its verdicts may be out of date",
                     age, kHclStaleDays);
}

}  // namespace kora
