#include "support/Log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "support/Errors.h"

namespace kora {

namespace {

// Gives each line of a record's text its own log line with the record's time, so that a reader
// of the log, or a filter of its lines, never meets a line without one.
class LineByLineFormatter : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::string_view text(msg.payload.data(), msg.payload.size());
    do {
      const std::size_t end = text.find('\n');
      spdlog::details::log_msg line = msg;
      line.payload = text.substr(0, end);
      lines_.format(line, dest);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    } while (!text.empty());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineByLineFormatter>();
  }

 private:
  spdlog::pattern_formatter lines_{kLogPattern};
};

}  // namespace

std::unique_ptr<spdlog::formatter> makeLogFormatter() {
  return std::make_unique<LineByLineFormatter>();
}

void setupLogging() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  auto log = std::make_shared<spdlog::logger>("kora", sink);
  log->set_formatter(makeLogFormatter());
  log->set_level(spdlog::level::debug);
  log->flush_on(spdlog::level::debug);
  spdlog::set_default_logger(log);
}

spdlog::logger& logger() { return *spdlog::default_logger_raw(); }

void logWithTrace(spdlog::logger& log, spdlog::level::level_enum level, std::string_view message) {
  log.log(level, "{}\n{}", message, describeCurrentException());
}

}  // namespace kora
