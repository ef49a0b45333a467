#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kora::test {

/// Records the messages (without time stamps) that the process logger writes while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Every message so far as one text, each message followed by a line end.
  std::string text() const { return stream_.str(); }
  /// Every message so far, one per element, in order.
  std::vector<std::string> lines() const;
  /// True when some message equals `message` exactly.
  bool contains(const std::string& message) const;
  /// True when some message contains `part`.
  bool containsPart(const std::string& part) const;

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace kora::test
