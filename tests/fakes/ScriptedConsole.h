#pragma once

#include <deque>
#include <string>

#include "app/Console.h"

namespace kora::test {

/// A console that answers from a list of lines and keeps what was written; when the lines run
/// out it reports the end of input.
class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::deque<std::string> answers = {}) : answers_(std::move(answers)) {}
  void write(std::string_view text) override { written += text; }
  std::string readLine() override;
  std::string readSecret() override { return readLine(); }

  std::string written;

 private:
  std::deque<std::string> answers_;
};

}  // namespace kora::test
