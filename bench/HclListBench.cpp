// Installing a large list in a fresh process, against two references on the same file: a bare
// simdjson parse, and Python's json doing the same load, normalisation and dump. Each iteration
// runs one child process; the time is its wall time, peak_MB its peak resident memory.
//
// The list is KORA_HCL_BENCH_LIST, by default the shared 20 MB feed, unpacked to a temporary
// file first.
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

#include "BenchListFile.h"

namespace {

using kora::bench::kDefaultList;
using kora::bench::unpack;

std::filesystem::path workDir;
std::string listFile;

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
