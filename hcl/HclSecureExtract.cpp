#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

#include "hcl/KoraHclUtil.h"
#include "support/Log.h"

namespace kora {

namespace {

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The path with every existing link and every ".." resolved.
std::filesystem::path resolved(const std::filesystem::path& path) {
  return std::filesystem::weakly_canonical(path).lexically_normal();
}

// Inside means equal to the directory or below it, compared by whole components, so that a
// sibling whose name merely begins with the directory's name is outside.
bool inside(const std::filesystem::path& path, const std::filesystem::path& directory) {
  auto [stop, unused] = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
  return stop == directory.end() || (std::next(stop) == directory.end() && stop->empty());
}

void check(int status, archive* a, const std::filesystem::path& file) {
  if (status < ARCHIVE_WARN) {
    const char* reason = archive_error_string(a);
    throw KoraError("Cannot extract " + file.string() + ": " + (reason ? reason : "unknown error"));
  }
}

void copyData(archive* in, archive* out, const std::filesystem::path& file) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int status = archive_read_data_block(in, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return;
    check(status, in, file);
    check(static_cast<int>(archive_write_data_block(out, block, size, offset)), out, file);
  }
}

}  // namespace

void secureExtract(const std::filesystem::path& archivePath,
                   const std::filesystem::path& destination) {
  const std::filesystem::path root = resolved(std::filesystem::absolute(destination));
  std::unique_ptr<archive, ReaderDeleter> in(archive_read_new());
  archive_read_support_format_tar(in.get());
  archive_read_support_filter_all(in.get());
  check(archive_read_open_filename(in.get(), archivePath.c_str(), 64 * 1024), in.get(),
        archivePath);
  std::unique_ptr<archive, WriterDeleter> out(archive_write_disk_new());
  // Belt and braces: the disk writer also refuses to write through links or up with "..".
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  archive_entry* entry = nullptr;
  while (true) {
    int status = archive_read_next_header(in.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    check(status, in.get(), archivePath);
    // A header may carry no path at all; such a member has nowhere to go.
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    if (name.empty()) {
      logger().warn("unsecured path met when untar {}: {}, skip", archivePath.string(), name);
      continue;
    }
    const std::filesystem::path target = resolved(root / name);
    // A hard link would give the archive a second name for a file outside the destination.
    const char* linkName = archive_entry_hardlink(entry);
    std::filesystem::path linkTarget = linkName ? resolved(root / linkName) : root;
    if (!inside(target, root) || !inside(linkTarget, root)) {
      logger().warn("unsecured path met when untar {}: {}, skip", archivePath.string(), name);
      continue;
    }
    archive_entry_set_pathname(entry, target.c_str());
    if (linkName) archive_entry_set_hardlink(entry, linkTarget.c_str());
    check(archive_write_header(out.get(), entry), out.get(), archivePath);
    if (archive_entry_size(entry) > 0) copyData(in.get(), out.get(), archivePath);
    check(archive_write_finish_entry(out.get()), out.get(), archivePath);
  }
}

}  // namespace kora
