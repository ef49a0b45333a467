#include "fakes/ScriptedConsole.h"

namespace kora::testing {

std::string ScriptedConsole::readLine() {
  if (answers_.empty()) throw EndOfInput();
  std::string line = std::move(answers_.front());
  answers_.pop_front();
  return line;
}

}  // namespace kora::testing
