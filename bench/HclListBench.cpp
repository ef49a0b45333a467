// Installing a large list in a fresh process, against two references on the same file in the
// same iteration: a bare simdjson parse, and Python's json doing the same load, normalisation and
// dump. Each contestant runs as a child process; its time is its wall time, its memory its peak
// resident set. The benchmark's time is the install's; the counters give the references and the
// ratios, so that a loaded machine slows all three alike.
//
// Lists: the shared 20 MB feed (or KORA_HCL_BENCH_LIST), plus every file of KORA_HCL_BENCH_LISTS
// (colon-separated), each unpacked to a temporary file first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BenchListFile.h"
#include "ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using kora::bench::runChild;

fs::path workDir;

struct Totals {
  double seconds = 0;
  double peakMB = 0;
  void add(const kora::bench::Child::Outcome& run) {
    seconds += run.seconds;
    peakMB = std::max(peakMB, run.peakMB);
  }
};

void BM_Install(benchmark::State& state, const fs::path& list) {
  Totals install, simdjson, python;
  double worstVsSimdjson = 0, worstVsPython = 1e9;
  int iteration = 0;
  for (auto _ : state) {
    try {
      // The order turns each iteration: a process that starts right after Python's has freed
      // 200 MB finds few free huge pages and pays for compacting memory, so no contestant always
      // follows the same one.
      kora::bench::Child::Outcome ours, parse, script;
      for (int turn = 0; turn < 3; ++turn) {
        switch ((iteration + turn) % 3) {
          case 0:
            ours = runChild({KORA_BENCH_DIR "/hcl-install-once", list, workDir / "korahwg.db"});
            break;
          case 1:
            parse = runChild({KORA_BENCH_DIR "/simdjson-parse-once", list});
            break;
          default:
            script = runChild({"python3", KORA_SOURCE_DIR "/bench/hcl_reference.py", list,
                               workDir / "python-korahwg.db"});
        }
      }
      ++iteration;
      state.SetIterationTime(ours.seconds);
      install.add(ours);
      simdjson.add(parse);
      python.add(script);
      worstVsSimdjson = std::max(worstVsSimdjson, ours.seconds / parse.seconds);
      worstVsPython = std::min(worstVsPython, script.seconds / ours.seconds);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["list_MB"] = static_cast<double>(fs::file_size(list)) / 1e6;
  state.counters["peak_MB"] = install.peakMB;
  state.counters["simdjson_ms"] = simdjson.seconds / n * 1e3;
  state.counters["simdjson_peak_MB"] = simdjson.peakMB;
  state.counters["python_ms"] = python.seconds / n * 1e3;
  state.counters["python_peak_MB"] = python.peakMB;
  // Targets: at most as long as the simdjson parse, at least 5 times faster than Python.
  state.counters["x_simdjson"] = install.seconds / simdjson.seconds;
  state.counters["x_simdjson_worst"] = worstVsSimdjson;
  state.counters["python_over_ours"] = python.seconds / install.seconds;
  state.counters["python_over_ours_worst"] = worstVsPython;
}

}  // namespace

int main(int argc, char** argv) try {
  kora::bench::ScratchDir scratch("kora-hcl-bench");
  workDir = scratch.path();
  std::vector<std::string> sources{kora::bench::benchList()};
  if (const char* more = std::getenv("KORA_HCL_BENCH_LISTS")) {
    std::istringstream names(more);
    for (std::string name; std::getline(names, name, ':');) {
      if (!name.empty()) sources.push_back(name);
    }
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    fs::path list = workDir / ("list" + std::to_string(i) + ".json");
    kora::bench::unpack(sources[i], list);
    std::string name = "FreshInstall/" + fs::path(sources[i]).filename().string();
    benchmark::RegisterBenchmark(name.c_str(), BM_Install, list)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  kora::bench::runBenchmarks(argc, argv);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
