#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kora {

/// Reads a whole file. Throws std::system_error carrying the operating system's error number
/// (ENOENT, EISDIR, EACCES, ...) when the file cannot be opened or read.
std::string readFile(const std::string& path);

/// Writes a whole file, replacing it. Throws std::system_error on failure.
void writeFile(const std::string& path, std::string_view content);

/// Creates `path`, which must not exist yet, not even as a link, and writes `content` to it; a
/// failed write removes what was created. Throws std::system_error (EEXIST when the name is
/// taken).
void writeNewFile(const std::string& path, std::string_view content);

/// Where a writer puts its text, piece by piece.
using TextSink = std::function<void(std::string_view)>;

/// writeNewFile for text too large to hold: `write` gets a sink that writes, buffered, to the
/// new file. What `write` throws, or a failed write, removes what was created and is thrown on.
void writeNewFileWith(const std::string& path, const std::function<void(const TextSink&)>& write);

/// writeNewFileWith for a file that exists already (a temporary one its caller made): it is
/// emptied and written, never through a link. Throws std::system_error; the file stays.
void rewriteFileWith(const std::string& path, const std::function<void(const TextSink&)>& write);

/// Reads a whole file piece by piece, without holding it: `onSize` first gets the file's size,
/// then `consume` every piece (at most 64 KiB) in order. Throws std::system_error like readFile.
void readFilePieces(const std::string& path, const std::function<void(std::size_t)>& onSize,
                    const std::function<void(std::string_view)>& consume);

/// What an input file named on the command line may be.
enum class InputFile { regular, regularOrPipe };

/// readFilePieces for a file named on the command line: opened without waiting (a named pipe
/// without a writer would hold the run for ever), and refused, with a std::system_error of
/// inputFileCategory() ("not a regular file"), unless it is a regular file, or a pipe where
/// `kind` takes one (a pipe without a writer then reads as empty).
void readInputFilePieces(const std::string& path, InputFile kind,
                         const std::function<void(std::size_t)>& onSize,
                         const std::function<void(std::string_view)>& consume);

/// The whole text of an input file, read as readInputFilePieces reads it; nullopt when it holds
/// more than `maxBytes` (told by its size, or for a pipe as the text arrives). Throws
/// std::system_error as readInputFilePieces does.
std::optional<std::string> readInputFileUpTo(const std::string& path, InputFile kind,
                                             std::size_t maxBytes);

/// The error category of readInputFilePieces's refusals.
const std::error_category& inputFileCategory();

/// Writes a file, replacing it, from the pieces `produce` returns until it returns an empty one.
/// Throws std::system_error like writeFile.
void writeFilePieces(const std::string& path, const std::function<std::string_view()>& produce);

/// A file descriptor closed when it goes out of scope, however the scope ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  /// The descriptor; negative when the open failed.
  int get() const { return fd_; }
  /// Gives the descriptor up, unclosed, to the caller.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

/// The directory that holds the running program; the working directory when it cannot be told.
std::filesystem::path ProgramDirectory();

}  // namespace kora
