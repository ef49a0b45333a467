// An earlier run's results file, from any bytes: a snapshot or a PreviousResultsError, and the
// snapshot compared with itself and with an empty run.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/ResultsComparison.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kora::kMaxPreviousResultsBytes) return 0;
  try {
    const kora::ResultsSnapshot previous =
        kora::ReadPreviousResults(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> hostnames;
    for (const auto& [name, host] : previous.hosts) hostnames.push_back(name);
    kora::RenderChangesPanel(kora::CompareResults(previous, previous), hostnames);
    kora::RenderChangesPanel(kora::CompareResults(previous, kora::ResultsSnapshot{}), hostnames);
  } catch (const kora::PreviousResultsError&) {
  }
  return 0;
}
