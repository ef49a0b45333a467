/*
 * Shows prompts on standard output and reads answers from standard input, with echo switched off
 * while a secret is typed. The settings to put back sit in one file-wide variable, shared by the
 * guard object and the interrupt handler, so only one guard may be alive at a time.
 */
#include "app/cli/Console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace kora {

namespace {

termios savedTerminal{};

// An interrupt while echo is off must not leave the user's terminal silent.
extern "C" void restoreTerminalAndDie(int signal) {
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  ::signal(signal, SIG_DFL);
  // SIGINT stays blocked while its handler runs, so this one arrives on return and ends the
  // process by the default action.
  raise(signal);
}

/// Turns terminal echo off for its lifetime when standard input is a terminal.
class EchoOff {
 public:
  EchoOff() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
      struct sigaction onInterrupt {};
      onInterrupt.sa_handler = restoreTerminalAndDie;
      // Installed before echo goes off, so no interrupt can fall between the two.
      sigaction(SIGINT, &onInterrupt, &previous_);
      termios quiet = savedTerminal;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
      if (!active_) sigaction(SIGINT, &previous_, nullptr);
    }
  }
  ~EchoOff() {
    if (active_) {
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
      sigaction(SIGINT, &previous_, nullptr);
      // The user's own Enter was not echoed.
      std::cout << '\n' << std::flush;
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct sigaction previous_ {};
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
  EchoOff quiet;
  return readLine();
}

}  // namespace kora
