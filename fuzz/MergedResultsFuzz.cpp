// A results file to merge, from any bytes: its hosts read back or a MergeError, then merged with
// themselves and every tab rendered again from what was read, with the waivers the file recorded.
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/report/HostReport.h"
#include "app/report/ReportNotices.h"
#include "app/results/MergedResults.h"
#include "app/results/ResultsCodec.h"
#include "model/KoraHclHostTypes.h"
#include "support/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kora::kMaxPreviousResultsBytes) return 0;
  static const bool ready = [] {
    kora::RegisterKoraHclHostTypes();
    kora::logger().set_level(spdlog::level::off);
    return true;
  }();
  (void)ready;
  try {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kora::MergedResults merged = kora::MergeResults(
        {kora::ReadResultsToMerge(text, "a.json"), kora::ReadResultsToMerge(text, "b.json")});
    kora::RenderMergedListsNote(merged);
    for (const kora::HostResult& host : merged.hosts) kora::RenderHostReport(host);
  } catch (const kora::MergeError&) {
  }
  return 0;
}
