// The whole program over a fleet of simulated hosts that one tovra-hostsim process serves, with
// the large list served by the same process, against a bare client that sends the very requests
// the program sent (recorded by the simulator) and does nothing with the answers. The bare
// client's time is what the hosts and the transport (TLS, HTTP) cost; the rest is ours.
//
// Each iteration: start the simulator, run kora-hcl-check as a user would (its console log to a
// file, ENTER at the final pause), replay the simulator's record, stop it. The benchmark's time is
// the program's wall time; the counters split it and give the program's peak memory against a
// bare simdjson parse of the same list.
//
// Arguments: the number of hosts and how many the program visits at once (--parallel). The list
// is the shared 20 MB feed (or KORA_HCL_BENCH_LIST).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchListFile.h"
#include "ChildProcess.h"
#include "support/FileUtil.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace kora::bench;
using Clock = std::chrono::steady_clock;

fs::path workDir;
fs::path listFile;
// The peak memory of the one-host run, which the larger runs are compared with; 0 until it ran.
double oneHostPeakMB = 0;

std::string readText(const fs::path& file) { return kora::readFile(file.string()); }

// The simulator serving `count` hosts; the addresses once all of them serve.
std::vector<std::string> startFleet(std::unique_ptr<Child>& sim, int count) {
  const fs::path out = workDir / "sim.out";
  sim = std::make_unique<Child>(
      std::vector<std::string>{
          KORA_BINARY_DIR "/tovra-hostsim", "--write-cert", workDir / "sim-cert.pem", "--hcl-feed",
          listFile, "--record", workDir / "requests.jsonl", "--hosts", std::to_string(count),
          "--listen", "127.0.0.1:0", "--fixture", KORA_SOURCE_DIR "/fixtures/hosts/nvme-80.json"},
      ChildSetup{.outputFile = out});
  const std::regex serving(R"(serving .* on https://(.*)/sdk)");
  for (auto deadline = Clock::now() + std::chrono::seconds(60); Clock::now() < deadline;) {
    std::vector<std::string> names;
    std::istringstream lines(readText(out));
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_match(line, match, serving)) names.push_back(match[1]);
    }
    if (static_cast<int>(names.size()) == count) return names;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the simulator did not start: " + readText(out));
}

// Local time of a console log line ("2024-01-31 18:30:05,123 - ...") in seconds of the day.
double logSeconds(const std::string& line) {
  int h = 0, m = 0, s = 0, ms = 0;
  if (std::sscanf(line.c_str(), "%*d-%*d-%*d %d:%d:%d,%d", &h, &m, &s, &ms) != 4) return -1;
  return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

struct ProgramLog {
  double listSeconds = 0;  ///< from the first line to the list's "HCL current as of" line
  int failedHosts = 0;
};

ProgramLog readProgramLog(const fs::path& file) {
  ProgramLog log;
  std::istringstream lines(readText(file));
  double first = -1;
  for (std::string line; std::getline(lines, line);) {
    if (first < 0) first = logSeconds(line);
    if (line.find("HCL current as of") != std::string::npos) {
      log.listSeconds = logSeconds(line) - first;
    }
    // A failed host logs the connection line, or the certificate line after a TLS failure.
    if (line.find("Error. Please check host connection") != std::string::npos ||
        line.find("The server SSL certificate might be self-signed") != std::string::npos ||
        line.find("Unknown Error") != std::string::npos) {
      ++log.failedHosts;
    }
  }
  return log;
}

struct Recorded {
  int port;
  int client;
  std::string method;
  std::string target;
  std::string action;
  std::string body;
};

std::vector<Recorded> readRecord(const fs::path& file) {
  std::vector<Recorded> requests;
  std::istringstream lines(readText(file));
  for (std::string line; std::getline(lines, line);) {
    json::object item = json::parse(line).as_object();
    requests.push_back({static_cast<int>(item.at("port").as_int64()),
                        static_cast<int>(item.at("client").as_int64()),
                        json::value_to<std::string>(item.at("method")),
                        json::value_to<std::string>(item.at("target")),
                        json::value_to<std::string>(item.at("action")),
                        json::value_to<std::string>(item.at("body"))});
  }
  return requests;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

struct ReplayTimes {
  double listSeconds = 0;  ///< the list's GET requests
  double hostSeconds = 0;  ///< the management API requests
  int failures = 0;        ///< transfers that failed or answered with a status above 299
};

// Sends the recorded requests again in their order, one connection per recorded connection,
// with the same TLS settings as the program, the session cookie kept per connection and, as the
// program does, a host's later connections resuming its first one's TLS session. A connection is
// closed after its last request, as the program closes its own when it is done with them.
ReplayTimes replay(const std::vector<Recorded>& requests, const std::string& certFile) {
  std::map<std::pair<int, int>, CURL*> connections;
  std::map<std::pair<int, int>, std::size_t> lastRequest;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    lastRequest[{requests[i].port, requests[i].client}] = i;
  }
  std::map<int, CURLSH*> sessions;
  ReplayTimes times;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Recorded& request = requests[i];
    CURL*& curl = connections[{request.port, request.client}];
    if (!curl) {
      CURLSH*& share = sessions[request.port];
      if (!share) {
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      }
      curl = curl_easy_init();
      curl_easy_setopt(curl, CURLOPT_SHARE, share);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
      curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
      curl_easy_setopt(curl, CURLOPT_CAINFO, certFile.c_str());
      curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(request.port) + request.target;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_slist* headers = nullptr;
    const bool post = request.method == "POST";
    if (post) {
      headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
      headers = curl_slist_append(headers, ("SOAPAction: " + request.action).c_str());
      headers = curl_slist_append(headers, "Expect:");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    auto start = Clock::now();
    CURLcode code = curl_easy_perform(curl);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status > 299) ++times.failures;
    (post ? times.hostSeconds : times.listSeconds) += seconds;
    if (lastRequest[{request.port, request.client}] == i) {
      curl_easy_cleanup(curl);
      connections.erase({request.port, request.client});
    }
  }
  for (auto& [key, curl] : connections) curl_easy_cleanup(curl);
  for (auto& [port, share] : sessions) curl_share_cleanup(share);
  return times;
}

void BM_Fleet(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int parallel = static_cast<int>(state.range(1));
  const std::string certFile = workDir / "sim-cert.pem";
  // The program trusts the simulator's certificate, so its connections are verified as usual.
  setenv("SSL_CERT_FILE", certFile.c_str(), 1);
  std::ofstream(workDir / "enter.txt") << "\n";
  fs::copy_file(KORA_SOURCE_DIR "/reportTemplate.html", workDir / "reportTemplate.html",
                fs::copy_options::overwrite_existing);

  double program = 0, listPhase = 0, bareList = 0, bareHosts = 0, peak = 0, simdjsonPeak = 0;
  double bound = 0, worstOverBound = 0;
  std::size_t requests = 0;
  for (auto _ : state) {
    try {
      std::unique_ptr<Child> sim;
      std::vector<std::string> names = startFleet(sim, count);
      std::vector<std::string> args{KORA_BINARY_DIR "/kora-hcl-check",
                                    "--hcl-url",
                                    "https://" + names[0] + "/service/kora/all.json",
                                    "--password",
                                    "demo",
                                    "--hostname"};
      args.insert(args.end(), names.begin(), names.end());
      if (parallel > 1) args.insert(args.end(), {"--parallel", std::to_string(parallel)});
      auto run = runChild(args, {.stdinFile = workDir / "enter.txt",
                                 .outputFile = workDir / "console.log",
                                 .workDir = workDir});
      ProgramLog log = readProgramLog(workDir / "console.log");
      if (log.failedHosts > 0) throw std::runtime_error("the program failed on a host");
      // The same hosts answer the bare client; what it sends is recorded too, after the
      // program's requests, and not read.
      auto recorded = readRecord(workDir / "requests.jsonl");
      ReplayTimes bare = replay(recorded, certFile);
      sim->terminate();
      if (bare.failures > 0) throw std::runtime_error("the bare client had failed requests");

      state.SetIterationTime(run.seconds);
      program += run.seconds;
      listPhase += log.listSeconds;
      bareList += bare.listSeconds;
      bareHosts += bare.hostSeconds;
      peak = std::max(peak, run.peakMB);
      auto parse = runChild({KORA_BENCH_DIR "/simdjson-parse-once", listFile});
      simdjsonPeak = std::max(simdjsonPeak, parse.peakMB);
      // What a run visiting `parallel` hosts at once cannot beat: the list fetched and parsed,
      // or the hosts' own time shared among the visits, whichever is longer.
      const double limit = std::max(bare.listSeconds + parse.seconds, bare.hostSeconds / parallel);
      bound += limit;
      worstOverBound = std::max(worstOverBound, run.seconds / limit);
      requests = recorded.size();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  const double bare = bareList + bareHosts;
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["bare_client_ms"] = bare / n * 1e3;
  state.counters["ours_ms"] = (program - bare) / n * 1e3;
  // Target: the whole run within 20 % of what the hosts take to answer.
  state.counters["ours_pct"] = (program - bare) / bare * 100;
  // The same without the list: from the list's log line to the end, against the host requests.
  state.counters["hosts_ours_pct"] = (program - listPhase - bareHosts) / bareHosts * 100;
  state.counters["list_phase_ms"] = listPhase / n * 1e3;
  state.counters["bare_list_ms"] = bareList / n * 1e3;
  state.counters["bare_per_host_ms"] = bareHosts / n / count * 1e3;
  state.counters["ours_per_host_ms"] = (program - listPhase - bareHosts) / n / count * 1e3;
  // Target: peak memory at most 1.2 times the simdjson parse's peak plus 20 MB.
  state.counters["peak_MB"] = peak;
  state.counters["simdjson_peak_MB"] = simdjsonPeak;
  state.counters["peak_limit_MB"] = 1.2 * simdjsonPeak + 20;
  if (count == 1 && parallel == 1) oneHostPeakMB = peak;
  // Target: a larger fleet's peak within 10 % of the one-host run's.
  if (oneHostPeakMB > 0) state.counters["peak_over_1host"] = peak / oneHostPeakMB;
  // Target for --parallel 8: the whole run within 1.25 times the longer of the list's fetch and
  // parse and the hosts' time over 8.
  state.counters["bound_ms"] = bound / n * 1e3;
  state.counters["x_bound"] = program / bound;
  state.counters["x_bound_worst"] = worstOverBound;
}

}  // namespace

int main(int argc, char** argv) try {
  ScratchDir scratch("kora-fleet-bench");
  workDir = scratch.path();
  listFile = workDir / "list.json";
  unpack(benchList(), listFile);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::RegisterBenchmark("WholeProgram", BM_Fleet)
      ->ArgNames({"hosts", "parallel"})
      ->Args({1, 1})
      ->Args({50, 1})
      ->Args({200, 1})
      ->Args({50, 8})
      ->Args({200, 8})
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  runBenchmarks(argc, argv);
  curl_global_cleanup();
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
