#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>

namespace kora {

/// An HTTP answer as the transport received it, whatever its status.
struct HttpAnswer {
  long status = 0;
  std::string reason;
  std::string contentType;
  std::string body;
};

/// Limits of one management connection.
struct TransportOptions {
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
  /// For a whole call, from connecting to the last byte of the answer.
  std::chrono::milliseconds timeout{std::chrono::seconds(180)};
  /// Answers beyond this size fail instead of filling memory.
  std::size_t maxAnswerBytes = 64u << 20;
  /// When set, no call runs past this point: one that would is cut there (TimeoutError), so that
  /// all calls to a host together take no longer than the caller allows.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  /// When stopped, a call under way is cut within about a second and later ones fail at once
  /// (TransportError): the run no longer needs what the host would answer.
  std::stop_token stop;
};

/// One kept-alive HTTPS connection to a host's management endpoint, with its session cookie.
class Transport {
 public:
  virtual ~Transport() = default;
  /// POSTs a SOAP envelope with the given SOAPAction and the session cookie, and returns the
  /// answer. Throws TransportError (or a subtype) when no answer arrives.
  virtual HttpAnswer post(const std::string& soapAction, const std::string& envelope) = 0;
  /// The session cookie ("name=value") the host last set; empty before any.
  virtual std::string cookie() const = 0;
  /// Drops the connection; a later post opens a new one and keeps the cookie.
  virtual void close() = 0;
  /// "host:port", for messages.
  virtual std::string endpoint() const = 0;
};

}  // namespace kora
