/*
 * Reads and writes files in pieces over POSIX descriptors, turning a failed system call into a
 * std::system_error that carries errno and the path. Readers open through openForReading, which
 * also fills the stat data, and then share one read loop; whole-file reads are callbacks that
 * collect its pieces. Writers share writeAll, and those for new or existing files put a 64 KiB
 * buffer before it. FileDescriptor owns the descriptors, so an exception thrown by a callback
 * still closes them.
 */
#include "support/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kora {

namespace {

// Takes the reason from errno, so it has to come right after the failing call, before anything
// else can overwrite the number.
[[noreturn]] void fail(const std::string& path) {
  throw std::system_error(errno, std::generic_category(), path);
}

using Fd = FileDescriptor;

void writeAll(const Fd& fd, const std::string& path, std::string_view piece) {
  // write may take only part of the piece: if it accepts 60 of 100 bytes, the other 40 go round
  // again. After EINTR nothing was taken, so the same piece is retried.
  while (!piece.empty()) {
    ssize_t n = write(fd.get(), piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path);
    }
    piece.remove_prefix(static_cast<size_t>(n));
  }
}

// Writes what `produce` returns, until an empty piece, to the open file and closes it.
void writeAndClose(Fd& fd, const std::string& path,
                   const std::function<std::string_view()>& produce) {
  for (std::string_view piece = produce(); !piece.empty(); piece = produce())
    writeAll(fd, path, piece);
  // Closed by hand because close can report a late write error, which the destructor would drop.
  // release() gives up ownership first, so the descriptor is not closed twice.
  if (close(fd.release()) != 0) fail(path);
}

void readOpenFile(const Fd& fd, const std::string& path, const struct stat& info,
                  const std::function<void(std::size_t)>& onSize,
                  const std::function<void(std::string_view)>& consume);

// Opens `path` to read with `flags` and fills `info`; a directory fails with EISDIR.
Fd openForReading(const std::string& path, int flags, struct stat& info) {
  Fd fd(open(path.c_str(), flags));
  if (fd.get() < 0) fail(path);
  if (fstat(fd.get(), &info) != 0) fail(path);
  if (S_ISDIR(info.st_mode)) {
    // Opening a directory read-only succeeds, so errno is set by hand for fail to pick up.
    errno = EISDIR;
    fail(path);
  }
  return fd;
}

constexpr int kNotRegular = 1;
constexpr int kNotRegularOrPipe = 2;

class InputFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "input file"; }
  std::string message(int code) const override {
    return code == kNotRegularOrPipe ? "not a regular file or a pipe" : "not a regular file";
  }
};

}  // namespace

std::string readFile(const std::string& path) {
  std::string content;
  // The size only reserves memory; the content's length comes from the pieces that arrive.
  readFilePieces(
      path, [&](std::size_t size) { content.reserve(size); },
      [&](std::string_view piece) { content.append(piece); });
  return content;
}

void writeFile(const std::string& path, std::string_view content) {
  // The first call hands over the content and leaves an empty view behind, which ends the loop on
  // the second call. Empty content ends it at once and leaves an empty file.
  writeFilePieces(path, [&] { return std::exchange(content, std::string_view()); });
}

void readFilePieces(const std::string& path, const std::function<void(std::size_t)>& onSize,
                    const std::function<void(std::string_view)>& consume) {
  struct stat info {};
  Fd fd = openForReading(path, O_RDONLY | O_CLOEXEC, info);
  readOpenFile(fd, path, info, onSize, consume);
}

std::optional<std::string> readInputFileUpTo(const std::string& path, InputFile kind,
                                             std::size_t maxBytes) {
  // Thrown out of the reader to stop it once the text is too large.
  struct TooLarge {};
  std::string text;
  try {
    readInputFilePieces(
        path, kind,
        [&](std::size_t size) {
          // A regular file that is too large is given up here, before a byte of it is read.
          if (size > maxBytes) throw TooLarge{};
        },
        [&](std::string_view piece) {
          // Needed besides the size check because a pipe tells no size and a file may grow while
          // it is read. It is tested before appending, so the text never exceeds maxBytes.
          if (text.size() + piece.size() > maxBytes) throw TooLarge{};
          text.append(piece);
        });
  } catch (const TooLarge&) {
    return std::nullopt;
  }
  return text;
}

const std::error_category& inputFileCategory() {
  // Error categories are compared by address, so there must be a single instance for callers to
  // compare against.
  static const InputFileCategory category;
  return category;
}

void readInputFilePieces(const std::string& path, InputFile kind,
                         const std::function<void(std::size_t)>& onSize,
                         const std::function<void(std::string_view)>& consume) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer, perhaps for ever.
  struct stat info {};
  // O_NOCTTY keeps a terminal named by the path from becoming the controlling terminal. The type
  // is judged on the open descriptor, so the file checked is the one read.
  Fd fd = openForReading(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, info);
  const bool pipe = S_ISFIFO(info.st_mode) && kind == InputFile::regularOrPipe;
  if (!S_ISREG(info.st_mode) && !pipe)
    throw std::system_error(kind == InputFile::regularOrPipe ? kNotRegularOrPipe : kNotRegular,
                            inputFileCategory(), path);
  // A pipe's writer, when there is one, is waited for as a reader of its output would; a pipe
  // without one reads as empty.
  const int flags = fcntl(fd.get(), F_GETFL);
  // Clearing O_NONBLOCK makes read wait for a slow writer; otherwise an empty pipe would fail with
  // EAGAIN.
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail(path);
  readOpenFile(fd, path, info, onSize, consume);
}

namespace {

void readOpenFile(const Fd& fd, const std::string& path, const struct stat& info,
                  const std::function<void(std::size_t)>& onSize,
                  const std::function<void(std::string_view)>& consume) {
  // Called once before the first piece, with 0 when no size is known. The loop ignores the size
  // and reads until end of input.
  onSize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
  char buffer[1 << 16];
  while (true) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path);
    }
    if (n == 0) break;
    consume(std::string_view(buffer, static_cast<size_t>(n)));
  }
}

}  // namespace

void writeFilePieces(const std::string& path, const std::function<std::string_view()>& produce) {
  Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) fail(path);
  writeAndClose(fd, path, produce);
}

void writeNewFile(const std::string& path, std::string_view content) {
  writeNewFileWith(path, [&](const TextSink& sink) { sink(content); });
}

namespace {

// Writes what `write` gives, buffered, to the file `path` opened with `flags`; on failure the
// file is removed when `removeOnFailure`.
void writeOpenedWith(const std::string& path, int flags, bool removeOnFailure,
                     const std::function<void(const TextSink&)>& write) {
  Fd fd(open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644));
  // This fails before the try block, so a file that was already there (EEXIST) is not removed by
  // the cleanup below.
  if (fd.get() < 0) fail(path);
  try {
    // Small pieces are gathered so that a page of many pieces costs few system calls.
    constexpr std::size_t kBuffer = 1 << 16;
    std::string buffer;
    buffer.reserve(kBuffer);
    auto flush = [&] {
      writeAll(fd, path, buffer);
      buffer.clear();
    };
    write([&](std::string_view piece) {
      // Flushing first keeps the pieces in order. With 65,000 bytes buffered, a piece of 1,000
      // would pass 65,536, so the buffer is written and the piece starts a new one; a piece of
      // 70,000 then goes straight to the file.
      if (buffer.size() + piece.size() > kBuffer) flush();
      if (piece.size() >= kBuffer) {
        writeAll(fd, path, piece);
      } else {
        buffer.append(piece);
      }
    });
    // The remainder is written and the file closed inside the try block, so a failure here also
    // leads to the cleanup.
    flush();
    if (close(fd.release()) != 0) fail(path);
  } catch (...) {
    if (removeOnFailure) unlink(path.c_str());
    throw;
  }
}

}  // namespace

void writeNewFileWith(const std::string& path, const std::function<void(const TextSink&)>& write) {
  // O_EXCL proves that this call made the file, which is why removing it on failure cannot hit
  // someone else's.
  writeOpenedWith(path, O_CREAT | O_EXCL, true, write);
}

void rewriteFileWith(const std::string& path, const std::function<void(const TextSink&)>& write) {
  // Without O_CREAT a missing file fails with ENOENT instead of being made.
  writeOpenedWith(path, O_TRUNC, false, write);
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) close(fd_);
}

std::filesystem::path ProgramDirectory() {
  std::error_code ec;
  std::filesystem::path directory =
      std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) directory = std::filesystem::current_path(ec);
  return directory;
}

}  // namespace kora
