#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hcl/HttpClient.h"

namespace kora::test {

/// One canned answer of the fake client.
struct FakeAnswer {
  std::string body;
  std::map<std::string, std::string> headers;
};

/// Installs itself as the store's HTTP client factory while it lives; answers every URL from a
/// table (an unknown URL fails with HttpError) and records the proxy table of each client made.
class FakeHttpClients {
 public:
  FakeHttpClients();
  ~FakeHttpClients();
  FakeHttpClients(const FakeHttpClients&) = delete;
  FakeHttpClients& operator=(const FakeHttpClients&) = delete;

  std::map<std::string, FakeAnswer> answers;
  /// The proxy table each client was made with, in order (nullopt: direct).
  std::vector<std::optional<ProxyHandler>> proxiesUsed;
};

}  // namespace kora::test
