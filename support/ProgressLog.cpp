#include "support/ProgressLog.h"

#include <spdlog/sinks/sink.h>

#include <memory>
#include <string>

#include "support/Log.h"

namespace kora {

namespace {

// Hands each record to the sinks the process logger has at that moment, so that the progress
// lines take every route its records take (held back during a visit, captured in tests).
class ProcessLoggerSinks : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    for (auto& target : logger().sinks()) {
      if (target->should_log(msg.level)) target->log(msg);
    }
    flush();
  }
  void flush() override {
    for (auto& target : logger().sinks()) target->flush();
  }
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

}  // namespace

spdlog::logger& progressLogger() {
  static spdlog::logger progress = [] {
    spdlog::logger log("kora.progress", std::make_shared<ProcessLoggerSinks>());
    log.set_level(spdlog::level::debug);
    return log;
  }();
  return progress;
}

void logExceptionMessage(std::string_view description) {
  progressLogger().debug("Exception message: {}", description);
}

void setQuietLogging(bool quiet) {
  logger().set_level(quiet ? spdlog::level::warn : spdlog::level::debug);
}

}  // namespace kora
