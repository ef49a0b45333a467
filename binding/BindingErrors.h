#pragma once

#include <string>

#include "support/Errors.h"

namespace kora {

/// Any failure of a call to a host's management API.
class BindingError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// The call did not get an HTTP answer: refused or dropped connection, unknown host, bad address.
class TransportError : public BindingError {
 public:
  using BindingError::BindingError;
};

/// The host did not answer within the connection's time-out. The text contains "timed out".
class TimeoutError : public TransportError {
 public:
  using TransportError::TransportError;
};

/// The TLS layer failed (handshake, protocol, trust store).
class TlsError : public TransportError {
 public:
  using TransportError::TransportError;
};

/// The host's certificate or host name did not verify against the trusted roots.
class CertificateVerificationError : public TlsError {
 public:
  using TlsError::TlsError;
};

/// The host presented a certificate other than the one the known hosts file holds for it; the
/// connection was refused in the handshake, before anything was sent.
class CertificateChangedError : public TlsError {
 public:
  using TlsError::TlsError;
};

/// The host answered with an HTTP status other than 200 or a SOAP fault's 500.
class HttpStatusError : public TransportError {
 public:
  HttpStatusError(long status, const std::string& message)
      : TransportError(message), status_(status) {}
  long status() const { return status_; }

 private:
  long status_;
};

/// The host answered the call with a SOAP fault. The text is the fault's own text.
class SoapFault : public BindingError {
 public:
  SoapFault(std::string faultType, const std::string& faultString)
      : BindingError(faultString), faultType_(std::move(faultType)) {}
  /// The fault's type name on the wire (such as "InvalidLogin"), empty when the host gave none.
  const std::string& faultType() const { return faultType_; }

 private:
  std::string faultType_;
};

/// The answer is not what the management API sends: not XML, not an envelope, a value of the
/// wrong kind, too large, or of the wrong content type.
class MalformedAnswerError : public BindingError {
 public:
  using BindingError::BindingError;
};

}  // namespace kora
