// The command line, from any bytes: a zero byte separates the words; a lookup's query is read
// as well.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/CommandLine.h"
#include "hcl/HclCatalogQuery.h"
#include "support/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words = {"kora-hcl-check"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  std::ostringstream out, err;
  kora::ParseOutcome outcome = kora::ParseArguments(words, out, err);
  // A refused line always explains itself with the usage.
  if (!outcome.args && outcome.exitStatus == 2 && err.str().rfind("usage:", 0) != 0) {
    __builtin_trap();
  }
  // A lookup's query is read before the list is loaded: ids, words, or a clear refusal.
  if (outcome.args && outcome.args->lookup_query) {
    try {
      kora::ParseHclCatalogQuery(*outcome.args->lookup_query);
    } catch (const kora::KoraError&) {
    }
  }
  return 0;
}
