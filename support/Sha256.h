#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace kora {

/// A SHA-256 digest of bytes that arrive in pieces.
class Sha256 {
 public:
  using Digest = std::array<unsigned char, 32>;

  /// Throws KoraError when the digest cannot be set up.
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  /// The digest of everything given; the object starts afresh afterwards.
  Digest finish();

  /// The digest of `bytes` as 64 lower-case hexadecimal digits.
  static std::string Hex(std::string_view bytes);
  /// A digest as 64 lower-case hexadecimal digits.
  static std::string ToHex(const Digest& digest);
  /// A digest as 32 upper-case hexadecimal pairs joined by ':', as consoles show a fingerprint.
  static std::string ToColonHex(const Digest& digest);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace kora
