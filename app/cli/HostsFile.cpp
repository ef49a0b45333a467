#include "app/cli/HostsFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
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

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The host one line names, empty for a blank or comment line.
std::string_view hostOnLine(std::string_view line, std::size_t number) {
  if (line.size() > kMaxHostsFileLine) {
    throw badLine(number, fmt::format("longer than {} characters", kMaxHostsFileLine));
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (auto odd = std::find_if(line.begin(), line.end(), isControl); odd != line.end()) {
    throw badLine(number, fmt::format("not text (byte 0x{:02x})",
                                      static_cast<unsigned>(static_cast<unsigned char>(*odd))));
  }
  std::string_view host = trimmed(line.substr(0, line.find('#')));
  if (host.find_first_of(" \t") != std::string_view::npos) {
    throw badLine(number, fmt::format("more than one host: '{}'", host));
  }
  return host;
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
    const std::string_view host = hostOnLine(text.substr(0, end), ++number);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (host.empty()) continue;
    try {
      ParseHostAddress(std::string(host));
    } catch (const KoraError& e) {
      throw badLine(number, e.what());
    }
    hosts.push_back({std::string(host), number});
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
  std::set<std::pair<std::string, int>> named;
  for (const std::string& hostname : hostnames) {
    try {
      named.insert(HostKey(hostname));
    } catch (const KoraError&) {
      // A bad --hostname is refused with its own message once the names are checked.
    }
  }
  for (const HostsFileEntry& entry : entries) {
    if (!named.insert(HostKey(entry.hostname)).second) {
      logger().warn("Host {} on line {} of hosts file {} is named already; it is checked once",
                    entry.hostname, entry.line, *args.hosts_file);
      continue;
    }
    hostnames.push_back(entry.hostname);
  }
  args.hostname = std::move(hostnames);
}

}  // namespace kora
