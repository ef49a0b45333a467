/*
 * Makes a standard error logger spdlog's default and hands that default to callers.
 */
#include "support/Log.h"

#include <spdlog/sinks/stdout_sinks.h>

#include "support/Errors.h"

namespace kora {

void setupLogging() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  auto log = std::make_shared<spdlog::logger>("kora", sink);
  log->set_pattern(kLogPattern);
  log->set_level(spdlog::level::debug);
  // Each record is flushed at once, so none is left in a buffer if the program crashes.
  log->flush_on(spdlog::level::debug);
  spdlog::set_default_logger(log);
}

spdlog::logger& logger() { return *spdlog::default_logger_raw(); }

void logWithTrace(spdlog::logger& log, spdlog::level::level_enum level, std::string_view message) {
  log.log(level, "{}\n{}", message, describeCurrentException());
}

}  // namespace kora
