/*
 * Finds the passwords that the command line left out, for the hosts and for the central server.
 * Each is taken from its password file first and from its environment variable only if still
 * absent, so a value already present is never replaced. A file is opened, checked through its
 * descriptor, and then read only as far as its first line end.
 */
#include "app/cli/PasswordSource.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/SecretMemory.h"

namespace kora {

namespace {

KoraError cannotRead(const std::string& path, int error) {
  return KoraError(fmt::format("Cannot read password file {}: {}", path, std::strerror(error)));
}

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
  // Without O_NONBLOCK a named pipe would be waited on before the check below could refuse it.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) throw cannotRead(path, errno);
  // The checks look at the file that was opened, so a swap after them changes nothing.
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw cannotRead(path, errno);
  if (!S_ISREG(status.st_mode)) {
    throw KoraError(fmt::format("Password file {} is not a regular file", path));
  }
  // Any group or other bit refuses the file: 0640 leaves 0040 and fails, 0600 leaves 0 and passes.
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw KoraError(fmt::format(
        "Password file {} is accessible by group or others (mode {:04o}); restrict it with "
        "chmod 600",
        path, status.st_mode & 07777));
  }
  GuardHeldSecrets();
  // What was read beside the password is wiped too, however this ends.
  struct ReadBuffers {
    std::array<char, 4096> piece;
    std::string text;
    ~ReadBuffers() {
      OPENSSL_cleanse(piece.data(), piece.size());
      WipeSecret(text);
    }
  } buffers;
  std::string& text = buffers.text;
  char* buffer = buffers.piece.data();
  // Room for a whole first piece, so appending it does not move the text and leave an unwiped copy
  // behind.
  text.reserve(buffers.piece.size());
  while (text.find('\n') == std::string::npos) {
    ssize_t n = ::read(file.get(), buffer, buffers.piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw cannotRead(path, errno);
    // A last line without a line end is accepted: the search below then finds nothing and the
    // whole text is taken.
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // A separate copy, which outlives the wiping of the buffers on return.
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void ResolvePassword(RunArguments& args) {
  if (args.password_file && !args.password) args.password = ReadPasswordFile(*args.password_file);
  // A variable that is set but empty still counts as a password, so no prompt follows.
  if (const char* fromEnvironment = args.password ? nullptr : std::getenv(kPasswordVariable)) {
    args.password = fromEnvironment;
  }
  if (args.orvel && args.orvel_password_file && !args.orvel_password)
    args.orvel_password = ReadPasswordFile(*args.orvel_password_file);
  if (const char* fromEnvironment =
          args.orvel && !args.orvel_password ? std::getenv(kOrvelPasswordVariable) : nullptr)
    args.orvel_password = fromEnvironment;
  // Covers passwords from the command line or environment too, which did not pass through the file
  // reader.
  if (args.password || args.orvel_password) GuardHeldSecrets();
}

}  // namespace kora
