/*
 * Hands out the scripted answers front to back, one per call, secrets included.
 */
#include "fakes/ScriptedConsole.h"

namespace kora::test {

std::string ScriptedConsole::readLine() {
  if (answers_.empty()) throw EndOfInput();
  std::string line = std::move(answers_.front());
  answers_.pop_front();
  return line;
}

}  // namespace kora::test
