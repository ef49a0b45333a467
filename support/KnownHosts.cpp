/*
 * Keeps certificate fingerprints by endpoint in a text file and mirrors them in a map that lookups
 * use. Load fills the map from the file; Find reads only the map. Record and Forget go through
 * change, which takes the mutex and then a file lock, reads the file afresh, lets a callback
 * return the new text or nothing, replaces the file if needed and refills the map. Reading always
 * parses the whole text, so one bad line stops a change before anything is written.
 */
#include "support/KnownHosts.h"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/FileUtil.h"

namespace kora {

namespace {

// The carriage return counts as a blank so that files with CRLF line ends read the same.
constexpr std::string_view kBlanks = " \t\r";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The views point into `line`, so the text behind it must outlive the result.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t start = line.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return out;
    line.remove_prefix(start);
    // Without a further blank the search gives npos, and min turns that into the rest of the line.
    const std::size_t end = std::min(line.find_first_of(kBlanks), line.size());
    out.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
}

bool hostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
         c == ':' || c == '%';
}

// "name:port" or "[v6 address]:port", the port from 1 to 65535.
bool validEndpoint(std::string_view text) {
  // The last colon splits off the port, so an address keeps its own: "[::1]:443" gives "[::1]" and
  // 443, while "::1:443" gives "::1", which is refused below for want of brackets.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  int port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The parse must reach the end of the text, or "443x" would pass as 443.
  if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
    return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return false;  // an IPv6 address goes in brackets
  }
  return std::all_of(host.begin(), host.end(), hostCharacter);
}

std::optional<std::string> fingerprintOf(std::string_view text) {
  // 32 pairs and the 31 colons between them make 95 characters.
  if (text.size() != 32 * 3 - 1) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Positions 2, 5, 8 and so on hold the colons, the others hexadecimal digits. Upper-casing
    // lets fingerprints be compared as plain strings: "0a:ff" becomes "0A:FF".
    if (i % 3 == 2) {
      if (c != ':') return std::nullopt;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// "YYYY-MM-DDTHH:MM:SSZ", each part in its range.
bool validTime(std::string_view text) {
  static constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // A '0' in the shape stands for any digit; other characters must match exactly. This has to
    // pass before the numbers below are read at fixed positions.
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    std::from_chars(text.data() + at, text.data() + at + length, value);
    return value;
  };
  using namespace std::chrono;
  // ok() knows the length of the months and leap years, so 2027-02-30 is refused though its shape
  // is right.
  const year_month_day date{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                            day(static_cast<unsigned>(number(8, 2)))};
  return date.ok() && number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

[[noreturn]] void failSystem(const std::string& what, const std::filesystem::path& file) {
  // The reason comes from errno, so call this directly after the system call that failed.
  throw KnownHostsError(fmt::format("Cannot {} the known hosts file {}: {}", what, file.string(),
                                    std::strerror(errno)));
}

}  // namespace

std::vector<KnownHost> ParseKnownHosts(std::string_view text, const std::string& fileName) {
  std::vector<KnownHost> hosts;
  std::map<std::string, std::size_t> byEndpoint;
  std::size_t number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so that the number in a message matches what an editor
    // shows.
    ++number;
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // The last line may lack its line end; min then keeps the removal within the text. For "a\nb"
    // the first round removes two characters and the second one.
    text.remove_prefix(std::min(end + 1, text.size()));
    auto fail = [&](const std::string& why) {
      return KnownHostsError(fmt::format("{}, line {}: {}", fileName, number, why));
    };
    const std::vector<std::string_view> parts = fields(line);
    if (parts.empty() || parts.front().front() == '#') continue;
    if (parts.size() != 3) {
      throw fail(
          "expected a host and port, the SHA-256 fingerprint of its certificate and when it was "
          "recorded");
    }
    if (!validEndpoint(parts[0]))
      throw fail(
          fmt::format("'{}' is not a host and port (name:port or [address]:port)", parts[0]));
    std::optional<std::string> fingerprint = fingerprintOf(parts[1]);
    if (!fingerprint) {
      throw fail(fmt::format(
          "'{}' is not a SHA-256 fingerprint (32 hexadecimal pairs joined by ':')", parts[1]));
    }
    if (!validTime(parts[2]))
      throw fail(fmt::format("'{}' is not a time such as 2027-01-03T21:05:00Z", parts[2]));
    KnownHost host{lower(parts[0]), std::move(*fingerprint), std::string(parts[2]), number};
    // The stored index is the place the host takes if it is pushed below. For a repeated endpoint
    // the entry stays as it was and leads to the first line.
    auto [it, added] = byEndpoint.try_emplace(host.endpoint, hosts.size());
    if (!added) {
      const KnownHost& first = hosts[it->second];
      if (first.fingerprint != host.fingerprint) {
        throw fail(fmt::format("{} has a second, different fingerprint (the first is on line {})",
                               host.endpoint, first.line));
      }
      // A repeat with the same fingerprint is harmless: the first line is kept, with its time and
      // line number.
      continue;
    }
    hosts.push_back(std::move(host));
  }
  return hosts;
}

std::string FormatKnownHost(const KnownHost& host) {
  return fmt::format("{} {} {}", host.endpoint, host.fingerprint, host.recorded);
}

KnownHosts::KnownHosts(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path KnownHosts::DefaultFile() {
  std::filesystem::path config;
  // A variable that is set but empty counts as unset. With neither variable usable, the path is
  // relative to the working directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  }
  return config / "kora-hcl-check" / "known_hosts";
}

std::string KnownHosts::EndpointOf(const std::string& host, int port) {
  const std::string name = lower(host);
  // A colon in the name marks an IPv6 address: "::1" with 443 gives "[::1]:443". The host is
  // therefore passed without brackets.
  return name.find(':') != std::string::npos ? fmt::format("[{}]:{}", name, port)
                                             : fmt::format("{}:{}", name, port);
}

std::string KnownHosts::Now() {
  // Rounded down to whole seconds, since finer time points would print a fraction that validTime
  // refuses.
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                     std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

KnownHosts::Contents KnownHosts::read() const {
  const std::string name = file_.string();
  // O_NONBLOCK keeps the open from waiting on a named pipe, which the type check below then
  // refuses. With O_NOFOLLOW a link as the last path component fails with ELOOP.
  FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return {};
    if (errno == ELOOP)
      throw KnownHostsError(
          fmt::format("The known hosts file {} is a symbolic link; refused", name));
    failSystem("read", file_);
  }
  struct stat info {};
  // The checks use the open descriptor, not the path, so they hold for the very file that is read
  // even if the name is replaced meanwhile.
  if (fstat(fd.get(), &info) != 0) failSystem("read", file_);
  if (!S_ISREG(info.st_mode))
    throw KnownHostsError(fmt::format("The known hosts file {} is not a regular file", name));
  // Whoever may write the file may make any host trusted.
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    throw KnownHostsError(fmt::format(
        "The known hosts file {} is writable by group or others; refused (chmod go-w {})", name,
        name));
  }
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) {
    throw KnownHostsError(fmt::format("The known hosts file {} is larger than {} bytes; refused",
                                      name, kMaxFileBytes));
  }
  Contents contents;
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failSystem("read", file_);
    }
    if (n == 0) break;
    contents.text.append(buffer, static_cast<std::size_t>(n));
    // It may have grown since it was measured.
    if (contents.text.size() > kMaxFileBytes) {
      throw KnownHostsError(fmt::format("The known hosts file {} is larger than {} bytes; refused",
                                        name, kMaxFileBytes));
    }
  }
  contents.hosts = ParseKnownHosts(contents.text, name);
  return contents;
}

void KnownHosts::replace(const std::string& text) const {
  // The temporary file lies beside the real one because rename is atomic only within one file
  // system; a reader sees the old text or the new, never half of it.
  std::string temp = file_.string() + ".XXXXXX";
  // mkstemp creates the file with O_EXCL, mode 0600: never through a link, never another's file.
  FileDescriptor fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) failSystem("write", file_);
  try {
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        failSystem("write", file_);
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The data is synced before the rename, so the name does not come to stand for text that has
    // not reached the disk. close is last and gives up ownership, so an earlier failure leaves the
    // descriptor to the destructor.
    if (fchmod(fd.get(), 0600) != 0 || fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
      failSystem("write", file_);
    if (std::rename(temp.c_str(), file_.c_str()) != 0) failSystem("write", file_);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

// `change` gets the current contents and returns the whole new text, or nullopt to leave the file
// alone. It runs with mutex_ held, and the mutex is not recursive, so it must not call Find, Load
// or other methods that lock.
template <typename Change>
void KnownHosts::change(Change&& change) {
  std::lock_guard guard(mutex_);
  std::error_code ec;
  if (file_.has_parent_path() && !std::filesystem::exists(file_.parent_path(), ec)) {
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec)
      throw KnownHostsError(
          fmt::format("Cannot create the directory of the known hosts file {}: {}", file_.string(),
                      ec.message()));
    // Only a directory made here is narrowed to its owner; one that existed keeps its permissions.
    // The result is not looked at.
    std::filesystem::permissions(file_.parent_path(), std::filesystem::perms::owner_all, ec);
  }
  // The file itself is replaced by a rename, so the lock is held on a file beside it; other
  // threads of this process take mutex_ first, other runs wait here.
  const std::string lockName = file_.string() + ".lock";
  // The lock lasts until this descriptor closes at the end of the function, so it covers the read,
  // the change and the rename. The lock file stays in place for later runs.
  FileDescriptor lock(::open(lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) failSystem("lock", file_);
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) failSystem("lock", file_);
  }
  // Read only once the lock is held; text read earlier could miss a line another run has just
  // added, and replacing the file would lose it.
  Contents contents = read();
  if (std::optional<std::string> text = change(contents)) {
    replace(*text);
    // Parsed again so that the line numbers and hosts in the map fit the new text.
    contents.hosts = ParseKnownHosts(*text, file_.string());
  }
  // Done even when nothing was written, so the map also picks up what other runs changed.
  keep(contents.hosts);
}

// The caller must hold mutex_. Endpoints are unique here because ParseKnownHosts drops repeats.
void KnownHosts::keep(const std::vector<KnownHost>& hosts) {
  hosts_.clear();
  for (const KnownHost& host : hosts) hosts_.emplace(host.endpoint, host);
}

void KnownHosts::Load() {
  // Read without the mutex, so a slow disk does not hold up lookups; if reading throws, the map
  // keeps its former hosts.
  Contents contents = read();
  std::lock_guard guard(mutex_);
  keep(contents.hosts);
}

std::optional<KnownHost> KnownHosts::Find(const std::string& endpoint) const {
  std::lock_guard guard(mutex_);
  auto it = hosts_.find(lower(endpoint));
  if (it == hosts_.end()) return std::nullopt;
  return it->second;
}

KnownHost KnownHosts::Record(const std::string& endpoint, const std::string& fingerprint) {
  const std::string key = lower(endpoint);
  change([&](const Contents& contents) -> std::optional<std::string> {
    for (const KnownHost& host : contents.hosts) {
      // An existing line wins even if its fingerprint differs from the one given, so a caller has
      // to compare the line it gets back.
      if (host.endpoint == key) return std::nullopt;
    }
    std::string text = contents.text;
    // A last line without its end would otherwise run together with the new one.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += FormatKnownHost({key, fingerprint, Now()}) + "\n";
    return text;
  });
  std::lock_guard guard(mutex_);
  return hosts_.at(key);
}

std::size_t KnownHosts::Forget(const std::string& endpoint) {
  const std::string key = lower(endpoint);
  std::size_t removed = 0;
  change([&](const Contents& contents) -> std::optional<std::string> {
    std::string_view text = contents.text;
    std::string kept;
    // Every line of the host goes; the others, comments included, stay as they were.
    while (!text.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      // The line is taken with its line end, so kept lines are copied byte for byte; the fields
      // are split from the part before it.
      const std::string_view line = text.substr(0, std::min(end + 1, text.size()));
      text.remove_prefix(line.size());
      const std::vector<std::string_view> parts = fields(line.substr(0, end));
      // Compared in lower case, as the file may spell the host otherwise. A repeated host can have
      // several lines, and each is counted.
      const bool ofHost = !parts.empty() && lower(parts.front()) == key;
      if (ofHost) {
        ++removed;
      } else {
        kept.append(line);
      }
    }
    // With no line of the host the file is not rewritten, and Forget returns 0.
    if (!removed) return std::nullopt;
    return kept;
  });
  return removed;
}

}  // namespace kora
