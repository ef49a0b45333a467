#pragma once

#include <string>
#include <string_view>

#include "app/cli/Console.h"

namespace kora::fuzz {

// A console for targets that run the program's own steps: it shows nothing, and a prompt ends
// the input as a closed terminal would.
class SilentConsole : public Console {
 public:
  void write(std::string_view) override {}
  std::string readLine() override { throw EndOfInput(); }
  std::string readSecret() override { throw EndOfInput(); }
};

}  // namespace kora::fuzz
