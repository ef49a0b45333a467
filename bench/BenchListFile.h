#pragma once

#include <archive.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kora::bench {

/// The list every list benchmark reads unless KORA_HCL_BENCH_LIST names another.
inline constexpr const char* kDefaultList = "/work/shared/data/hcl-feed-20mb.json.gz";

/// Unpacks a gzip file (or copies a plain one) with libarchive's raw reader.
inline void unpack(const std::string& from, const std::string& to) {
  archive* in = archive_read_new();
  archive_read_support_filter_all(in);
  archive_read_support_format_raw(in);
  archive_entry* entry = nullptr;
  if (archive_read_open_filename(in, from.c_str(), 1 << 16) != ARCHIVE_OK ||
      archive_read_next_header(in, &entry) != ARCHIVE_OK) {
    std::string reason = archive_error_string(in) ? archive_error_string(in) : "unreadable";
    archive_read_free(in);
    throw std::runtime_error("cannot unpack " + from + ": " + reason);
  }
  std::ofstream out(to, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  la_ssize_t got;
  while ((got = archive_read_data(in, buffer.data(), buffer.size())) > 0) {
    out.write(buffer.data(), got);
  }
  archive_read_free(in);
  if (got < 0 || !out.flush()) throw std::runtime_error("cannot unpack " + from);
}

/// The list the benchmarks read: KORA_HCL_BENCH_LIST when set, else the default.
inline std::string benchList() {
  const char* source = std::getenv("KORA_HCL_BENCH_LIST");
  return source && *source ? source : kDefaultList;
}

/// A benchmark program's scratch directory under /tmp, removed with everything in it at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Runs the benchmarks registered so far with the command line's options.
inline void runBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

}  // namespace kora::bench
