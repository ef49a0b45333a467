#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/report/ChangesPanel.h"
#include "app/results/ResultsComparison.h"
#include "model/KoraHclHostTypes.h"
#include "support/Log.h"

// An earlier run's results file, from any bytes: its host results or a PreviousResultsError; the
// results compared with themselves and with an empty run, and written again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kora::kMaxPreviousResultsBytes) return 0;
  static const bool ready = [] {
    kora::RegisterKoraHclHostTypes();
    kora::logger().set_level(spdlog::level::off);
    return true;
  }();
  (void)ready;
  try {
    const kora::StoredResults previous = kora::ReadResults(
        std::string_view(reinterpret_cast<const char*>(data), size), /*requireRecords=*/false);
    std::vector<std::string> hostnames;
    kora::HostResults current;
    for (const auto& host : previous.hosts) {
      hostnames.push_back(host.hostname);
      current.emplace(host.hostname, host);
    }
    kora::RenderChangesPanel(
        kora::CompareResults(previous, hostnames, current, previous.run.hclPublished), hostnames);
    kora::RenderChangesPanel(kora::CompareResults(previous, {}, {}, previous.run.hclPublished), {});
    kora::ResultsToJson(hostnames, current, previous.run);
  } catch (const kora::PreviousResultsError&) {
  }
  return 0;
}
