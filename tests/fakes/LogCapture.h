#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace kora::testing {

/// One record as written: its level and its text without time stamp.
struct LoggedLine {
  spdlog::level::level_enum level;
  std::string text;
};

/// Records every line written to the program's log (and to its own logger()) while it lives;
/// the previous program log is put back afterwards.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// The recorded texts, oldest first.
  std::vector<std::string> texts() const;
  std::vector<LoggedLine> lines() const;
  /// Forgets what has been recorded so far.
  void clear();
  /// A logger of its own that records into the same place (for components given a logger).
  spdlog::logger& logger() { return *logger_; }

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace kora::testing
