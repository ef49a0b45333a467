// Installing a large list in a fresh process, against two references on the same file: a bare
// simdjson parse, and Python's json doing the same load, normalisation and dump. Each iteration
// runs one child process; the time is its wall time, peak_MB its peak resident memory.
//
// The list is KORA_HCL_BENCH_LIST, by default the shared 20 MB feed, unpacked to a temporary
// file first.
#include <archive.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kDefaultList = "/work/shared/data/hcl-feed-20mb.json.gz";

std::filesystem::path workDir;
std::string listFile;

// Unpacks a gzip file (or copies a plain one) with libarchive's raw reader.
void unpack(const std::string& from, const std::string& to) {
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

struct ChildRun {
  double seconds;
  double peakMB;
};

ChildRun runChild(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed");
  }
  return {std::chrono::duration<double>(elapsed).count(),
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

void runFresh(benchmark::State& state, const std::vector<std::string>& command) {
  double peak = 0;
  for (auto _ : state) {
    try {
      ChildRun run = runChild(command);
      state.SetIterationTime(run.seconds);
      peak = std::max(peak, run.peakMB);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  state.counters["peak_MB"] = peak;
}

void BM_FreshInstall(benchmark::State& state) {
  runFresh(state, {KORA_BENCH_DIR "/hcl-install-once", listFile, (workDir / "korahwg.db")});
}

void BM_SimdjsonParse(benchmark::State& state) {
  runFresh(state, {KORA_BENCH_DIR "/simdjson-parse-once", listFile});
}

void BM_PythonJson(benchmark::State& state) {
  runFresh(state, {"python3", KORA_SOURCE_DIR "/bench/hcl_reference.py", listFile,
                   (workDir / "python-korahwg.db")});
}

}  // namespace

int main(int argc, char** argv) {
  const char* source = std::getenv("KORA_HCL_BENCH_LIST");
  char pattern[] = "/tmp/kora-hcl-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  workDir = pattern;
  listFile = workDir / "list.json";
  try {
    unpack(source && *source ? source : kDefaultList, listFile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::filesystem::remove_all(workDir);
    return 1;
  }

  for (auto* bench : {benchmark::RegisterBenchmark("FreshInstall", BM_FreshInstall),
                      benchmark::RegisterBenchmark("SimdjsonParse", BM_SimdjsonParse),
                      benchmark::RegisterBenchmark("PythonJson", BM_PythonJson)}) {
    bench->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(workDir);
  return 0;
}
