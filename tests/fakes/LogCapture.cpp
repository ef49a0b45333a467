#include "fakes/LogCapture.h"

#include <spdlog/sinks/base_sink.h>

#include <mutex>

namespace kora::testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<LoggedLine> recorded;

  std::vector<LoggedLine> snapshot() {
    std::lock_guard lock(mutex_);
    return recorded;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    recorded.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    recorded.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture()
    : sink_(std::make_shared<Sink>()),
      logger_(std::make_shared<spdlog::logger>("capture", sink_)),
      previous_(spdlog::default_logger()) {
  logger_->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger_);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::vector<LoggedLine> LogCapture::lines() const { return sink_->snapshot(); }

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (auto& line : sink_->snapshot()) {
    out.push_back(line.text);
  }
  return out;
}

void LogCapture::clear() { sink_->reset(); }

}  // namespace kora::testing
