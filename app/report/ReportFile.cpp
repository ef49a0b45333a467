#include "app/report/ReportFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "app/cli/OutputDirectory.h"
#include "hcl/TempFiles.h"
#include "support/Errors.h"
#include "support/Log.h"
#include "support/ProgressLog.h"

namespace kora {

std::string ReportFileName() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return fmt::format("report_{}.html", seconds.count());
}

std::string WriteReportOutput(const std::function<void(const TextSink&)>& write,
                              const std::string& directory) {
  // The page is written beside its name, under a locked temporary one that a later run removes if
  // this one is killed, and takes its name only once whole. The name is taken by a hard link,
  // which never goes through a link or over another file: the directory may be one other users
  // can write, and two runs of one second share a name. A taken name gets a suffix
  // ("report_<seconds>-1.html").
  constexpr int kSuffixes = 1000;
  const std::string tempBase = PathInOutputDirectory(directory, "report.html");
  removeStaleTempFiles(tempBase);
  std::string temp;
  std::optional<LockedTempFile> created;
  try {
    created.emplace(createLockedTempFile(tempBase));
    temp = created->path.string();
    rewriteFileWith(temp, write);
  } catch (const std::system_error& e) {
    if (!temp.empty()) unlink(temp.c_str());
    throw KoraError(fmt::format("Cannot write report: {}", e.what()));
  } catch (...) {
    if (!temp.empty()) unlink(temp.c_str());
    throw;
  }
  const std::string name = ReportFileName();
  const std::string stem = name.substr(0, name.size() - std::string_view(".html").size());
  const std::string wanted = PathInOutputDirectory(directory, name);
  std::string path = wanted;
  for (int suffix = 1;; ++suffix) {
    if (link(temp.c_str(), path.c_str()) == 0) break;
    int error = errno;
    // A file system without hard links may still rename without replacing.
    if (error != EEXIST) {
      if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) break;
      error = errno;
    }
    if (error != EEXIST || suffix == kSuffixes) {
      unlink(temp.c_str());
      throw KoraError(fmt::format("Cannot write report: {}: {}", path, std::strerror(error)));
    }
    path = PathInOutputDirectory(directory, fmt::format("{}-{}.html", stem, suffix));
  }
  unlink(temp.c_str());
  if (path != wanted) logger().warn("{} exists already; wrote the report to {}", wanted, path);
  progressLogger().info("Wrote report to {}", path);
  logger().info("Please use a browser to view report output file {}", path);
  return path;
}

}  // namespace kora
