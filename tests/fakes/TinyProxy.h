#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "fakes/TempDir.h"

namespace kora::test {

/// A real HTTP proxy (Debian's tinyproxy) on a free loopback port, running from construction
/// until destruction; with `user`, it asks for that user and password (basic authentication).
class TinyProxy {
 public:
  explicit TinyProxy(std::optional<std::string> user = std::nullopt,
                     std::optional<std::string> password = std::nullopt);
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  int port() const { return port_; }
  /// What the proxy logged so far (one line per request, among others).
  std::string log() const;

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace kora::test
