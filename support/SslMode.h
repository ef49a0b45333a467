#pragma once

namespace kora {

/// Process-wide TLS certificate policy that every HTTPS connection consults when it is opened.
/// Verification is on unless the user asked to skip it.
class SslMode {
 public:
  static void disableVerification();
  static bool verificationEnabled();
  /// Back to the default (verification on); for tests.
  static void reset();
};

}  // namespace kora
