// A hosts file from any bytes: either hosts, each a checked name on a line of its own, or an
// error naming a line; a line's cluster is a name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/cli/HostsFile.h"
#include "app/visits/HostVisit.h"
#include "support/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  try {
    std::size_t previous = 0;
    for (const kora::HostsFileEntry& entry : kora::ParseHostsFile(text)) {
      if (entry.hostname.empty() || entry.line <= previous || entry.line > lines ||
          entry.hostname.find_first_of(" \t\r\n#") != std::string::npos) {
        __builtin_trap();
      }
      // A placement names a cluster that is more than blanks; a datacenter only with one.
      if (entry.placement &&
          (entry.placement->cluster.find_first_not_of(" \t") == std::string::npos ||
           !entry.placement->orvel.empty()))
        __builtin_trap();
      previous = entry.line;
      kora::ParseHostAddress(entry.hostname);  // a host it lets through is a host
    }
  } catch (const kora::KoraError& e) {
    if (std::string_view(e.what()).rfind("line ", 0) != 0) __builtin_trap();
  }
  return 0;
}
