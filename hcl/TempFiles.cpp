/*
 * Creates temporary files that stay locked while they are written, and clears away those whose
 * lock is free. The lock is what separates a file in use from a leftover, so both functions, once
 * they hold it, check that the path still names the locked file.
 */
#include "hcl/TempFiles.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <system_error>

#include "hcl/KoraHclUtil.h"
#include "support/Log.h"

namespace kora {

namespace {

// True for "<base>-<seconds>.<6 digits>-<6 letters>.tmp", the names getTempFilenameFromFilename
// makes for `base`.
bool isTempNameFor(std::string_view name, std::string_view base) {
  // Consumes at most `most` digits from the front of `name`. digits(6, 6) stops after six, so a
  // seventh digit makes the "-" that must follow fail.
  auto digits = [&](std::size_t least, std::size_t most) {
    std::size_t n = 0;
    while (n < name.size() && n < most && std::isdigit(static_cast<unsigned char>(name[n]))) ++n;
    name.remove_prefix(n);
    return n >= least;
  };
  auto literal = [&](std::string_view text) {
    if (name.substr(0, text.size()) != text) return false;
    name.remove_prefix(text.size());
    return true;
  };
  // For base "a.json", the name "a.json-17.123456-abcdef.tmp" is cut down step by step to
  // "abcdef.tmp", the ten characters left to test.
  if (!literal(base) || !literal("-") || !digits(1, 20) || !literal(".") || !digits(6, 6) ||
      !literal("-") || name.size() != 10) {
    return false;
  }
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'a' && c <= 'z'; }) &&
         name.substr(6) == ".tmp";
}

}  // namespace

LockedTempFile createLockedTempFile(const std::filesystem::path& file) {
  // A cleaner that removed the new file before the lock was taken makes a fresh one necessary.
  for (int attempt = 0;; ++attempt) {
    std::string temp = KoraHclUtil::getTempFilenameFromFilename(file.string());
    FileLock lock = FileLock::createLocked(temp);
    if (lock.names(temp) || attempt == 2) return {temp, std::move(lock)};
  }
}

void removeStaleTempFiles(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
  const std::string base = file.filename().string();
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    if (!isTempNameFor(it->path().filename().string(), base)) continue;
    auto lock = FileLock::tryLock(path);
    if (!lock || !lock->names(path)) continue;
    // Kept apart from `ec`, so that a failed removal does not end the scan. The lock is still held
    // during the removal.
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError)) {
      logger().info("Removed the temporary file {} a stopped run left", path);
    }
  }
}

}  // namespace kora
