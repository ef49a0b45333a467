#pragma once

#include <spdlog/spdlog.h>

#include <string_view>

namespace kora {

/// The logger of the lines a quiet run still shows: the run's progress and its closing summary.
/// Its records go to the process logger's sinks at whatever level that logger is set.
spdlog::logger& progressLogger();

/// Logs, at debug level, "Exception message: <description>", the failure that explains the error
/// logged next; a quiet run shows it too, as it shows the error.
void logExceptionMessage(std::string_view description);

/// Quiet: from now on the process logger writes only warnings and errors (also what components
/// log while the process ends); the records of progressLogger() are written as before. Not quiet:
/// every record from debug level up, as setupLogging() leaves it.
void setQuietLogging(bool quiet);

}  // namespace kora
