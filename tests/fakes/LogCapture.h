#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "support/Log.h"

namespace kora::test {

/// Sends the process logger's records to a string for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    sink->set_pattern("%v");
    previous_ = logger().sinks();
    logger().sinks() = {sink};
  }
  ~LogCapture() { logger().sinks() = previous_; }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Every message so far, one per line, without the time stamp.
  std::string text() const { return stream_.str(); }
  bool contains(const std::string& message) const {
    return stream_.str().find(message) != std::string::npos;
  }

 private:
  std::ostringstream stream_;
  std::vector<spdlog::sink_ptr> previous_;
};

}  // namespace kora::test
