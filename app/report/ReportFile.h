#pragma once

#include <functional>
#include <string>

#include "support/FileUtil.h"

namespace kora {

/// "report_<seconds since 1970>.html" for the current time.
std::string ReportFileName();

/// Writes the page that `write` writes piece by piece, never held whole, to a new file
/// ReportFileName() in `directory`, never through a link or over an existing file: a taken name
/// gets a suffix ("report_<seconds>-1.html"), which is logged. Logs where the report went and
/// returns the path. Throws KoraError when it cannot be written; what `write` throws leaves no
/// report behind and is thrown on.
std::string WriteReportOutput(const std::function<void(const TextSink&)>& write,
                              const std::string& directory = ".");

}  // namespace kora
