#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace kora::test {

/// One record as written: its level and its text without time stamp.
struct LoggedLine {
  spdlog::level::level_enum level;
  std::string text;
};

/// Records every record of the process logger, one entry per record with its level, while it
/// lives; the logger's own sinks are put back afterwards.
class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  /// The recorded texts, oldest first.
  std::vector<std::string> texts() const;
  std::vector<LoggedLine> lines() const;
  /// Forgets what has been recorded so far.
  void clear();

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
  std::vector<spdlog::sink_ptr> previous_;
};

}  // namespace kora::test
