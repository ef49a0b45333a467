#include "app/visits/HostAddress.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "support/Errors.h"

namespace kora {

namespace {

// Host and port of a host name as given, the host's characters not yet checked.
HostAddress splitHostAddress(const std::string& hostname) {
  std::string_view portText;
  HostAddress address;
  if (!hostname.empty() && hostname.front() == '[') {
    size_t close = hostname.find(']');
    if (close == std::string::npos) {
      throw KoraError(fmt::format("Host name {} lacks its closing ']'", hostname));
    }
    address.host = hostname.substr(1, close - 1);
    std::string_view rest = std::string_view(hostname).substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      throw KoraError(fmt::format("Host name {} has text after ']'", hostname));
    }
    if (!rest.empty())
      portText = rest.substr(1);
    else
      return address;
  } else if (std::count(hostname.begin(), hostname.end(), ':') == 1) {
    size_t colon = hostname.find(':');
    address.host = hostname.substr(0, colon);
    portText = std::string_view(hostname).substr(colon + 1);
  } else {
    address.host = hostname;  // a name, or an IPv6 address without a port
    return address;
  }
  int port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) {
    throw KoraError(fmt::format("Host name {} has an invalid port", hostname));
  }
  address.port = port;
  return address;
}

}  // namespace

HostAddress ParseHostAddress(const std::string& hostname) {
  HostAddress address = splitHostAddress(hostname);
  if (address.host.empty()) throw KoraError("A host name is empty");
  // Letters, digits, '.', '-' and '_' make a name; ':' and a zone's '%' an IPv6 address.
  auto odd = std::find_if(address.host.begin(), address.host.end(), [](char c) {
    return !std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' &&
           c != ':' && c != '%';
  });
  if (odd != address.host.end()) {
    // A byte that is no printable character is told in hex: raw, it would garble the terminal.
    const auto shown = [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte >= 0x20 && byte < 0x7f ? fmt::format("'{}'", c)
                                         : fmt::format("byte 0x{:02x}", byte);
    };
    std::string name;
    for (char c : hostname)
      name += std::isprint(static_cast<unsigned char>(c))
                  ? std::string(1, c)
                  : fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
    throw KoraError(
        fmt::format("Host name {} has a character no host name can have: {}", name, shown(*odd)));
  }
  return address;
}

std::string CanonicalAddress(std::string host) {
  // "::1", "0:0:0:0:0:0:0:1" and "::0001" are one address; a zone after '%' is kept as given.
  if (host.find(':') == std::string::npos) return host;
  const std::size_t zone = host.find('%');
  in6_addr address{};
  if (inet_pton(AF_INET6, host.substr(0, zone).c_str(), &address) != 1) return host;
  char text[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, &address, text, sizeof text)) return host;
  return std::string(text) + (zone == std::string::npos ? "" : host.substr(zone));
}

std::pair<std::string, int> HostKey(const std::string& hostname) {
  HostAddress address = ParseHostAddress(hostname);
  std::transform(address.host.begin(), address.host.end(), address.host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return {CanonicalAddress(std::move(address.host)), address.port};
}

}  // namespace kora
