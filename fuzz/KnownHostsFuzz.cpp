// A known hosts file from any bytes: either hosts, each line of which writes and reads back as
// itself, or an error naming the file and a line.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "support/KnownHosts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  try {
    const std::vector<kora::KnownHost> hosts = kora::ParseKnownHosts(text, "kh");
    std::set<std::string> endpoints;
    std::string written;
    std::size_t previous = 0;
    for (const kora::KnownHost& host : hosts) {
      if (host.line <= previous || host.line > lines || !endpoints.insert(host.endpoint).second ||
          host.fingerprint.size() != 95) {
        __builtin_trap();
      }
      // Host names are kept in lower case, fingerprints in upper case.
      for (char c : host.endpoint) {
        if ((c >= 'A' && c <= 'Z') || c == ' ' || c == '\t' || c == '\r' || c == '#')
          __builtin_trap();
      }
      for (char c : host.fingerprint) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == ':')) __builtin_trap();
      }
      previous = host.line;
      written += kora::FormatKnownHost(host) + "\n";
    }
    // What the file writes back reads as the same hosts.
    const std::vector<kora::KnownHost> again = kora::ParseKnownHosts(written, "kh");
    if (again.size() != hosts.size()) __builtin_trap();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      if (again[i].endpoint != hosts[i].endpoint || again[i].fingerprint != hosts[i].fingerprint ||
          again[i].recorded != hosts[i].recorded) {
        __builtin_trap();
      }
    }
  } catch (const kora::KnownHostsError& e) {
    if (std::string_view(e.what()).rfind("kh, line ", 0) != 0) __builtin_trap();
  }
  return 0;
}
