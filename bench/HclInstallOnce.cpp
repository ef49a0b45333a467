// Installs a list from a file the way the console program does with a local path, then exits:
// read in pieces, check, normalise and index in one pass, write "korahwg.db".
// Usage: hcl-install-once LIST DB
#include <cstdio>
#include <cstdlib>

#include "hcl/KoraHclUtil.h"
#include "support/Errors.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIST DB\n", argv[0]);
    return 2;
  }
  setenv("KORA_TOVRA_MODE", "True", 1);
  try {
    kora::KoraHclUtil::setFilenameOverride(argv[2]);
    kora::KoraHclUtil::setWriteInBackground(true);
    kora::KoraHclUtil::installHclFile(argv[1]);
    kora::KoraHclUtil::finishHclDbWrite();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", kora::describeException(e).c_str());
    return 1;
  }
  return 0;
}
