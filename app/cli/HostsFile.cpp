#include "app/cli/HostsFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "app/visits/HostVisit.h"
#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/Log.h"

namespace kora {

namespace {

KoraError badLine(std::size_t number, std::string_view what) {
  return KoraError(fmt::format("line {}: {}", number, what));
}

// Tab is the only control character a text line may hold (the line end is cut off already).
bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// What one line names: no host for a blank or comment line.
struct LineHost {
  std::string_view host;
  std::optional<HostPlacement> placement;
};

// The value of a "key=" word at the start of `rest`, which it leaves after the value: a bare
// name up to the next blank or "#", or a name in double quotes.
std::string_view settingValue(std::string_view& rest, std::string_view key, std::size_t number) {
  std::string_view value;
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos)
      throw badLine(number, fmt::format("{}= has no closing '\"'", key));
    value = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty() && !isBlank(rest.front()) && rest.front() != '#')
      throw badLine(number, fmt::format("{}= has more after its closing '\"'", key));
  } else {
    const std::size_t end = std::min(rest.find_first_of(" \t#"), rest.size());
    value = rest.substr(0, end);
    rest.remove_prefix(end);
    if (value.find('"') != std::string_view::npos)
      throw badLine(number,
                    fmt::format("{}= has a '\"' inside its name: quote the whole name", key));
  }
  const auto notBlank = [](char c) { return !isBlank(c); };
  if (std::find_if(value.begin(), value.end(), notBlank) == value.end())
    throw badLine(number, fmt::format("{}= needs a name", key));
  return value;
}

// The host one line names and its placement. The host comes first; "cluster=" and
// "datacenter=" may follow in either order, and a "#" outside quotes starts a comment.
LineHost hostOnLine(std::string_view line, std::size_t number) {
  if (line.size() > kMaxHostsFileLine) {
    throw badLine(number, fmt::format("longer than {} characters", kMaxHostsFileLine));
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (auto odd = std::find_if(line.begin(), line.end(), isControl); odd != line.end()) {
    throw badLine(number, fmt::format("not text (byte 0x{:02x})",
                                      static_cast<unsigned>(static_cast<unsigned char>(*odd))));
  }
  LineHost found;
  std::optional<std::string_view> cluster;
  std::optional<std::string_view> datacenter;
  std::string_view rest = line;
  const char* hostStart = nullptr;
  while (true) {
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '#') break;
    const std::size_t wordEnd = std::min(rest.find_first_of(" \t#"), rest.size());
    const std::string_view word = rest.substr(0, wordEnd);
    const std::size_t equals = word.find('=');
    if (found.host.empty()) {
      if (equals != std::string_view::npos)
        throw badLine(number,
                      fmt::format("'{}' comes before any host: the host comes first", word));
      found.host = word;
      hostStart = word.data();
      rest.remove_prefix(wordEnd);
      continue;
    }
    if (equals == std::string_view::npos) {
      const std::string_view names(hostStart,
                                   static_cast<std::size_t>(word.data() + word.size() - hostStart));
      throw badLine(number, fmt::format("more than one host: '{}'", names));
    }
    const std::string_view key = word.substr(0, equals);
    std::optional<std::string_view>* slot = key == "cluster"      ? &cluster
                                            : key == "datacenter" ? &datacenter
                                                                  : nullptr;
    if (!slot)
      throw badLine(number,
                    fmt::format("unknown setting '{}=': a host may be followed by cluster= and "
                                "datacenter=",
                                key));
    if (slot->has_value()) throw badLine(number, fmt::format("{}= given twice", key));
    rest.remove_prefix(equals + 1);
    *slot = settingValue(rest, key, number);
  }
  if (datacenter && !cluster)
    throw badLine(number, "datacenter= without cluster=: name the host's cluster too");
  if (cluster) {
    found.placement.emplace();
    found.placement->cluster = std::string(*cluster);
    if (datacenter) found.placement->datacenter = std::string(*datacenter);
  }
  return found;
}

}  // namespace

std::vector<HostsFileEntry> ParseHostsFile(std::string_view text) {
  // Some editors start a UTF-8 file with a byte-order mark; it is no part of the first line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  std::vector<HostsFileEntry> hosts;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    LineHost found = hostOnLine(text.substr(0, end), ++number);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (found.host.empty()) continue;
    try {
      ParseHostAddress(std::string(found.host));
    } catch (const KoraError& e) {
      throw badLine(number, e.what());
    }
    hosts.push_back({std::string(found.host), number, std::move(found.placement)});
  }
  return hosts;
}

std::vector<HostsFileEntry> ReadHostsFile(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = readInputFileUpTo(path, InputFile::regularOrPipe, kMaxHostsFileBytes);
  } catch (const std::system_error& e) {
    throw KoraError(fmt::format("Hosts file {} cannot be read: {}", path, e.code().message()));
  }
  if (!text)
    throw KoraError(fmt::format("Hosts file {} is larger than {} bytes", path, kMaxHostsFileBytes));
  std::vector<HostsFileEntry> hosts;
  try {
    hosts = ParseHostsFile(*text);
  } catch (const KoraError& e) {
    throw KoraError(fmt::format("Hosts file {}, {}", path, e.what()));
  }
  if (hosts.empty()) throw KoraError(fmt::format("Hosts file {} names no host", path));
  return hosts;
}

void AddHostsFromFile(RunArguments& args) {
  if (!args.hosts_file) return;
  const std::vector<HostsFileEntry> entries = ReadHostsFile(*args.hosts_file);
  std::vector<std::string> hostnames = args.hostname.value_or(std::vector<std::string>{});
  // Each host's key and the name the run gives it (its first).
  std::map<std::pair<std::string, int>, std::string> named;
  for (const std::string& hostname : hostnames) {
    try {
      named.emplace(HostKey(hostname), hostname);
    } catch (const KoraError&) {
      // A bad --hostname is refused with its own message once the names are checked.
    }
  }
  for (const HostsFileEntry& entry : entries) {
    auto [at, added] = named.emplace(HostKey(entry.hostname), entry.hostname);
    // A host placed twice keeps its first placement, under the name the run gives it.
    if (entry.placement) args.placements.emplace(at->second, *entry.placement);
    if (!added) {
      logger().warn("Host {} on line {} of hosts file {} is named already; it is checked once",
                    entry.hostname, entry.line, *args.hosts_file);
      continue;
    }
    hostnames.push_back(entry.hostname);
  }
  args.hostname = std::move(hostnames);
}

}  // namespace kora
