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

/// Records every message (without time stamp) that the process logger writes while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Every record so far with its level, oldest first.
  std::vector<LoggedLine> records() const;
  /// The text of every record so far, oldest first; a record may span several lines.
  std::vector<std::string> texts() const;
  /// Every message so far as one text, each message followed by a line end.
  std::string text() const;
  /// Every line written so far, in order: a record of several lines gives several.
  std::vector<std::string> lines() const;
  /// True when some line equals `message` exactly.
  bool contains(const std::string& message) const;
  /// True when some line contains `part`.
  bool containsPart(const std::string& part) const;
  /// Forgets what has been recorded so far.
  void clear();

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace kora::test
