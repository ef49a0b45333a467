#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/cli/Console.h"

namespace kora::test {

/// A console that answers from a script and records what was shown and which reads were secret.
class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::vector<std::string> answers = {})
      : answers_(answers.begin(), answers.end()) {}

  void write(std::string_view text) override {
    shown.emplace_back(text);
    written += text;
  }
  std::string readLine() override { return next(false); }
  std::string readSecret() override { return next(true); }

  std::vector<std::string> shown;  ///< each write on its own
  std::string written;             ///< all writes in one text
  std::vector<bool> secretReads;

 private:
  std::string next(bool secret) {
    secretReads.push_back(secret);
    if (answers_.empty()) throw EndOfInput();
    std::string answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  std::deque<std::string> answers_;
};

}  // namespace kora::test
