#include "app/RunSequence.h"
#include "support/Log.h"

int main(int argc, char** argv) {
  kora::setupLogging();
  kora::TerminalConsole console;
  return kora::RunMain(std::vector<std::string>(argv, argv + argc), console);
}
