/*
 * Fills the local list database from a web address or a local file and judges how old the list is.
 * The database file is chosen first, because the filling and the later reads of update time and
 * checksum go through KoraHclUtil, which holds that choice. Each address, whether given at the
 * start or typed after a failed download, is sorted into local or web anew. The age functions
 * depend only on the two times passed to them.
 */
#include "app/list/HclDownload.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "hcl/HclDocument.h"
#include "hcl/KoraHclUtil.h"
#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/ProgressLog.h"

namespace kora {

namespace {

bool writableDirectory(const std::filesystem::path& dir) {
  // Creating a file in a directory takes both write and search permission, hence the two flags.
  return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path userDataDirectory() {
  // A variable that is set but empty counts as unset, so the next choice is tried; with neither
  // variable usable the result is an empty path, which the caller must test for.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "kora-hcl-check";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share" / "kora-hcl-check";
  }
  return {};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // The casts matter: std::tolower is undefined for a negative char, which a non-ASCII
           // byte can be.
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::filesystem::path LocalPathOf(const std::string& value) {
  constexpr std::string_view kScheme = "file://";
  if (!startsWithNoCase(value, kScheme)) return value;
  std::string_view rest = std::string_view(value).substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  if (slash == std::string_view::npos || !(authority.empty() || authority == "localhost")) {
    throw KoraError(fmt::format("{} does not name a file on this machine", value));
  }
  // The slash itself stays, so the decoded path is absolute.
  rest.remove_prefix(slash);
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // The bound is checked before either digit is read, so a value ending in "%" or "%2" gives -1
    // here and the second digit is never touched.
    const int high = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
    const int low = high < 0 ? -1 : hexDigit(rest[i + 2]);
    // "%00" is refused as well: a NUL byte would end the path early in the system calls that take
    // C strings.
    if (low < 0 || (high == 0 && low == 0)) {
      throw KoraError(fmt::format("{} has an invalid escape", value));
    }
    // For "%20" this is 2 * 16 + 0 = 32, a blank; the two digits are then skipped, and the loop's
    // own step passes the percent sign.
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

bool IsLocalPath(const std::string& value) { return value.rfind("http", 0) != 0; }

std::filesystem::path HclDbFileForProgram() {
  const std::filesystem::path programDir = ProgramDirectory();
  if (writableDirectory(programDir)) return programDir / "korahwg.db";
  std::filesystem::path dataDir = userDataDirectory();
  if (!dataDir.empty()) {
    // The error code keeps a failed creation from throwing; the check that follows decides whether
    // the directory is usable.
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (writableDirectory(dataDir)) return dataDir / "korahwg.db";
  }
  // Nowhere writable: the install reports the failed write.
  return programDir / "korahwg.db";
}

void UpdateHclUntilSuccessful(std::string urlOrPath, Console& console, bool askAgain) {
  while (true) {
    // The list's file may still be written in the background: the list is in place only once it
    // is written, before any host is visited.
    if (IsLocalPath(urlOrPath)) {
      // This branch stands outside the try block, so a bad local file ends the run even when its
      // path was typed at the prompt below.
      KoraHclUtil::installHclFile(LocalPathOf(urlOrPath));
      KoraHclUtil::joinHclDbWrite();
      return;
    }
    progressLogger().info("Downloading latest HCL DB ...");
    try {
      KoraHclUtil::updateHclDbFromUrl(urlOrPath, false);
      KoraHclUtil::joinHclDbWrite();
      return;
    } catch (const std::exception& e) {
      // Unattended, the failure ends the run, which tells it, and its cause, once.
      if (!askAgain) {
        // Must be thrown inside the handler: throw_with_nested attaches the exception being
        // handled, which carries the cause.
        std::throw_with_nested(
            KoraError(fmt::format("Problem with getting HCL DB by url: {}", urlOrPath)));
      }
      logExceptionMessage(describeException(e));
      logger().error("Problem with getting HCL DB by url: {}", urlOrPath);
    }
    console.write(
        "Enter a valid URL for the HCL (http://path/to/hcl.db or absolute local file path) or "
        "Ctrl-C to exit: ");
    // The answer replaces the value and goes through the whole loop again, so a path is accepted
    // after a failed URL.
    urlOrPath = console.readLine();
  }
}

HclTime DownloadHclUpdates(const std::string& urlOrPath, Console& console,
                           const std::filesystem::path& dbFile, bool askAgain) {
  KoraHclUtil::setFilenameOverride(dbFile);
  UpdateHclUntilSuccessful(urlOrPath, console, askAgain);
  const HclTime updated = KoraHclUtil::getHclDbUpdateTime();
  logger().info("HCL current as of: {}", formatHclTime(updated));
  if (auto sha256 = KoraHclUtil::getHclDbSha256()) logger().info("HCL SHA-256: {}", *sha256);
  if (auto warning = StaleHclWarning(updated, currentUtcTime())) logger().warn("{}", *warning);
  return updated;
}

std::int64_t HclAgeInDays(HclTime updated, HclTime now) {
  // Rounds down, so 90 days and 23 hours count as 90 and give no warning, while a full 91 days do.
  // An update time later than now gives a negative age, which never warns.
  return std::chrono::floor<std::chrono::days>(now - updated).count();
}

std::optional<std::string> StaleHclWarning(HclTime updated, HclTime now) {
  const std::int64_t age = HclAgeInDays(updated, now);
  if (age <= kHclStaleDays) return std::nullopt;
  return fmt::format("The HCL is {} days old (older than {} days); its verdicts may be out of date",
                     age, kHclStaleDays);
}

}  // namespace kora
