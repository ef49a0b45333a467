#include "app/report/ReportFile.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "app/cli/OutputDirectory.h"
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
  // The report is created, never opened through a link or over another file: the directory may
  // be one other users can write, and two runs of one second share a name. A taken name gets a
  // suffix ("report_<seconds>-1.html").
  constexpr int kSuffixes = 1000;
  const std::string name = ReportFileName();
  const std::string stem = name.substr(0, name.size() - std::string_view(".html").size());
  const std::string wanted = PathInOutputDirectory(directory, name);
  std::string path = wanted;
  for (int suffix = 1;; ++suffix) {
    try {
      writeNewFileWith(path, write);
      break;
    } catch (const std::system_error& e) {
      if (e.code() != std::errc::file_exists || suffix == kSuffixes) {
        throw KoraError(fmt::format("Cannot write report: {}", e.what()));
      }
    }
    path = PathInOutputDirectory(directory, fmt::format("{}-{}.html", stem, suffix));
  }
  if (path != wanted) logger().warn("{} exists already; wrote the report to {}", wanted, path);
  progressLogger().info("Wrote report to {}", path);
  logger().info("Please use a browser to view report output file {}", path);
  return path;
}

}  // namespace kora
