// Release names from the list and from --target-release, from any bytes: the first line is the
// name asked for, the others the list's releases. Their order must be a strict weak order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hcl/UpgradePlan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const std::string name = lines.front();
  const std::vector<std::string> listed(lines.begin() + 1, lines.end());
  if (auto found = kora::FindListedRelease(name, listed)) {
    if (std::find(listed.begin(), listed.end(), *found) == listed.end()) std::abort();
  }
  const std::vector<std::string> newest = kora::ReleasesNewestFirst(listed);
  for (std::size_t i = 1; i < newest.size(); ++i) {
    if (kora::CompareReleases(newest[i - 1], newest[i]) < 0) std::abort();
  }
  for (const auto& a : listed) {
    for (const auto& b : listed) {
      const int ab = kora::CompareReleases(a, b);
      const int ba = kora::CompareReleases(b, a);
      if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
    }
  }
  return 0;
}
