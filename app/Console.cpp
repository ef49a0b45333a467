#include "app/Console.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace kora {

namespace {

/// Turns terminal echo off for its lifetime when standard input is a terminal.
class EchoOff {
 public:
  EchoOff() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_) {
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
      std::cout << '\n' << std::flush;
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

void TerminalConsole::write(std::string_view text) { std::cout << text << std::flush; }

std::string TerminalConsole::readLine() {
  std::string line;
  if (!std::getline(std::cin, line)) throw EndOfInput();
  return line;
}

std::string TerminalConsole::readSecret() {
  // Echo comes back even when readLine throws.
  EchoOff quiet;
  return readLine();
}

}  // namespace kora
