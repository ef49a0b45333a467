#include <malloc.h>

#include "app/RunSequence.h"
#include "support/Log.h"

int main(int argc, char** argv) {
  // The version queries, visits and the list's writer run on threads of their own; an arena
  // for each would keep what one thread freed away from the others, and a fleet's run would
  // hold a few MB more.
  mallopt(M_ARENA_MAX, 16);
  kora::setupLogging();
  kora::TerminalConsole console;
  return kora::RunMain(std::vector<std::string>(argv, argv + argc), console);
}
