/*
 * Takes over the process logger for a while: the constructor saves the sink list and replaces it
 * with a recording sink, and the destructor puts the saved list back. Meanwhile the former sinks
 * receive nothing.
 */
#include "fakes/LogRecorder.h"

#include <spdlog/sinks/base_sink.h>

#include <mutex>

#include "support/Log.h"

namespace kora::test {

struct LogRecorder::Sink : spdlog::sinks::base_sink<std::mutex> {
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

LogRecorder::LogRecorder() : sink_(std::make_shared<Sink>()), previous_(logger().sinks()) {
  // The old list was copied in the initialiser above; replacing it first would lose it.
  logger().sinks() = {sink_};
}

// Restores the whole list, so sinks added meanwhile are dropped and nested recorders must end in
// reverse order.
LogRecorder::~LogRecorder() { logger().sinks() = previous_; }

std::vector<LoggedLine> LogRecorder::lines() const { return sink_->snapshot(); }

std::vector<std::string> LogRecorder::texts() const {
  std::vector<std::string> out;
  for (auto& line : sink_->snapshot()) {
    out.push_back(line.text);
  }
  return out;
}

void LogRecorder::clear() { sink_->reset(); }

}  // namespace kora::test
