/*
 * Wraps an open descriptor whose flock lasts until the object closes it, with moves handing the
 * descriptor over.
 */
#include "support/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace kora {

FileLock FileLock::createLocked(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  // Owns the descriptor before locking, so that a failed flock still closes it.
  FileLock lock(fd);
  if (flock(fd, LOCK_EX) != 0) throw std::system_error(errno, std::generic_category(), path);
  return lock;
}

std::optional<FileLock> FileLock::tryLock(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  FileLock lock(fd);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

bool FileLock::names(const std::string& path) const {
  struct stat held {};
  struct stat named {};
  // Device and inode together identify a file. lstat looks at a link itself, so a link put at the
  // path does not match.
  return fd_ >= 0 && fstat(fd_, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace kora
