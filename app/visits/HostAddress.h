#pragma once

#include <string>
#include <utility>

namespace kora {

/// Where a host name given by the user points: "name", "name:port", "[v6]:port" or a bare IPv6
/// address; without a port, 443.
struct HostAddress {
  std::string host;
  int port = 443;
};

/// Splits a host name as given. Throws KoraError when the name can never be a host's: empty, a
/// port that is not a number from 1 to 65535, or a character outside letters, digits, '.', '-',
/// '_' (and ':', '%' of an IPv6 address).
HostAddress ParseHostAddress(const std::string& hostname);

/// An address as hosts are compared by: an IPv6 address (lower case) in its canonical spelling,
/// anything else as it is.
std::string CanonicalAddress(std::string host);

/// What makes two host names one host: the name in lower case, an IPv6 address in its canonical
/// spelling, and the port (443 when none is given). Throws ParseHostAddress's KoraError for a
/// name that can never be a host's.
std::pair<std::string, int> HostKey(const std::string& hostname);

}  // namespace kora
