#pragma once

#include <optional>
#include <string>

namespace kora {

/// An exclusive advisory lock (flock) on a file, held from creation until the object goes. A
/// file being written is held this way so that a cleaner can tell it from one a killed run left.
class FileLock {
 public:
  /// Creates `path`, which must not exist yet, and locks it. Throws std::system_error.
  static FileLock createLocked(const std::string& path);
  /// Locks an existing file without waiting; nullopt when it cannot be opened or another open
  /// file holds its lock.
  static std::optional<FileLock> tryLock(const std::string& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  /// True while `path` still names the locked file (it was neither renamed nor removed).
  bool names(const std::string& path) const;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kora
