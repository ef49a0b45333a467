#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Errors.h"

namespace kora {

/// A known hosts file that cannot be used: unreadable, a symbolic link, writable by others, too
/// large, or with a line that does not read. The message names the file (and the line).
class KnownHostsError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// One line of a known hosts file: a host and port, the SHA-256 fingerprint of its certificate
/// (upper-case hexadecimal pairs joined by ':') and when it was recorded (UTC, ISO 8601).
struct KnownHost {
  std::string endpoint;
  std::string fingerprint;
  std::string recorded;
  std::size_t line = 0;
};

/// Reads the text of a known hosts file: one host a line, blank lines and '#' comments ignored.
/// Host names are compared in lower case; a fingerprint may be given in either case. Throws
/// KnownHostsError naming `fileName` and the line for a line that does not read, and for a host
/// given twice with two fingerprints.
std::vector<KnownHost> ParseKnownHosts(std::string_view text, const std::string& fileName);

/// The file line of a host (without the line end).
std::string FormatKnownHost(const KnownHost& host);

/// The hosts whose certificates are trusted by their fingerprints, kept in one file. Safe to use
/// from several threads; every change re-reads the file under a lock (the file with ".lock"
/// appended) and replaces it through a temporary file and a rename, so that parallel visits and
/// other runs at once never lose a line.
class KnownHosts {
 public:
  /// Files larger than this are refused rather than read.
  static constexpr std::size_t kMaxFileBytes = 4u << 20;

  explicit KnownHosts(std::filesystem::path file);

  /// The file of a run that names none: $XDG_CONFIG_HOME/kora-hcl-check/known_hosts, or
  /// ~/.config/... without it.
  static std::filesystem::path DefaultFile();
  /// "host:port" as the file names a host: the host in lower case, an IPv6 address in brackets.
  static std::string EndpointOf(const std::string& host, int port);
  /// The time of now as the file records it ("2027-01-03T21:05:00Z").
  static std::string Now();

  /// Reads the file; one that does not exist holds no host. Throws KnownHostsError.
  void Load();
  const std::filesystem::path& file() const { return file_; }

  /// The line of a host, when the file has one.
  std::optional<KnownHost> Find(const std::string& endpoint) const;

  /// Adds a line for the host unless the file (as it is now, under the lock) has one already,
  /// and returns the host's line in force afterwards. Throws KnownHostsError when the file
  /// cannot be read or written; then nothing is written.
  KnownHost Record(const std::string& endpoint, const std::string& fingerprint);

  /// Removes the lines of the host; returns how many there were. Throws like Record.
  std::size_t Forget(const std::string& endpoint);

 private:
  struct Contents {
    std::string text;
    std::vector<KnownHost> hosts;
  };
  Contents read() const;
  void replace(const std::string& text) const;
  template <typename Change>
  void change(Change&& change);
  void keep(const std::vector<KnownHost>& hosts);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, KnownHost> hosts_;
};

}  // namespace kora
