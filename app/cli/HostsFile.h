#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli/CommandLine.h"
#include "app/verdicts/HostPlacement.h"
#include "app/visits/HostAddress.h"

namespace kora {

/// The largest hosts file read (about a hundred thousand hosts); a larger one is refused.
inline constexpr std::size_t kMaxHostsFileBytes = 4u << 20;
/// The longest line of a hosts file, comment included.
inline constexpr std::size_t kMaxHostsFileLine = 1024;

/// One host named by a hosts file, the line (from 1) that names it, and where the line places
/// it (absent when it names no cluster; the central server is always empty).
struct HostsFileEntry {
  std::string hostname;
  std::size_t line = 0;
  std::optional<HostPlacement> placement;
};

/// Parses a hosts file: one host a line ("name", "name:port", "[v6 address]:port"), then
/// optionally "cluster=NAME" and "datacenter=NAME" in either order (a name with blanks or a "#"
/// in double quotes: cluster="Prod A"; a datacenter only with a cluster), blank lines and
/// everything from a "#" outside quotes on ignored, CR LF line ends accepted. Throws KoraError
/// naming the first bad line ("line 3: ...").
std::vector<HostsFileEntry> ParseHostsFile(std::string_view text);

/// Reads and parses the hosts file `path` (a pipe too). Throws KoraError naming the file when
/// it cannot be read, is larger than kMaxHostsFileBytes, has a bad line or names no host.
std::vector<HostsFileEntry> ReadHostsFile(const std::string& path);

/// Adds the hosts of `args.hosts_file`, when given, after those of --hostname. A host named
/// already (same name, letters in any case, and port) is left out with a warning, so it is
/// checked once. A line's cluster goes into `args.placements` unless the host is placed there
/// already. Throws ReadHostsFile's KoraError.
void AddHostsFromFile(RunArguments& args);

}  // namespace kora
