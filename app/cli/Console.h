#pragma once

#include <string>
#include <string_view>

#include "support/Errors.h"

namespace kora {

/// Raised when standard input ends while the program waits for an answer.
class EndOfInput : public KoraError {
 public:
  EndOfInput() : KoraError("EOF when reading a line") {}
};

/// Where prompts are shown and answers are read. Answers come without the line end and are
/// otherwise exactly as typed.
class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;
  /// Throws EndOfInput when the input has ended.
  virtual std::string readLine() = 0;
  /// Like readLine, without echo where the input is a terminal.
  virtual std::string readSecret() = 0;
};

/// The process's standard input and output.
class TerminalConsole : public Console {
 public:
  void write(std::string_view text) override;
  std::string readLine() override;
  std::string readSecret() override;
};

}  // namespace kora
