// The whole program over a fleet of simulated hosts that one tovra-hostsim process serves, with
// the large list served by the same process, against a bare client that sends the very requests
// the program sent (recorded by the simulator) and does nothing with the answers. The bare
// client's time is what the hosts and the transport (TLS, HTTP) cost; the rest is ours.
//
// The simulated hosts answer as real ones do, after a wait: every answer is held back 20 ms and
// every TLS handshake 5 ms (KORA_FLEET_LATENCY_MS, KORA_FLEET_HANDSHAKE_MS), on sleeping threads,
// so a run measures what a user waits for rather than two processes sharing the processors.
//
// Each iteration: start the simulator, run kora-hcl-check as a user would (hosts from a
// --hosts-file, its console log to a file, ENTER at the final pause, where its open descriptors
// are counted), replay the simulator's record with as many hosts at once as the program visited,
// stop it. The benchmark's time is the program's wall time; the counters give it against the
// bound, its processor time per host against the bare client's, its peak memory and descriptors
// against a one-host run and the report's size.
//
// Arguments: the number of hosts and how many the program visits at once (--parallel). The list
// is the shared 20 MB feed (or KORA_HCL_BENCH_LIST).
//
// ThroughOrvel: the same hosts in 20 clusters behind one simulated central server, found in its
// inventory and visited through its one session (--orvel), against the bare client replaying
// each of the program's connections to the server in its order, as many at once as the program
// had, in the one session the replay logs in to.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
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
// What the one-host run gave, which the larger runs are compared with; 0 until it ran.
double oneHostPeakMB = 0;
double oneHostCpuSeconds = 0;
int oneHostDescriptors = 0;

int latencyFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::stoi(text) : fallback;
}

const int answerLatencyMs = latencyFromEnvironment("KORA_FLEET_LATENCY_MS", 20);
const int handshakeLatencyMs = latencyFromEnvironment("KORA_FLEET_HANDSHAKE_MS", 5);

std::string readText(const fs::path& file) { return kora::readFile(file.string()); }

// The simulator serving `count` hosts; the addresses once all of them serve.
std::vector<std::string> startFleet(std::unique_ptr<Child>& sim, int count) {
  const fs::path out = workDir / "sim.out";
  sim = std::make_unique<Child>(
      std::vector<std::string>{KORA_BINARY_DIR "/tovra-hostsim", "--write-cert",
                               workDir / "sim-cert.pem", "--hcl-feed", listFile, "--record",
                               workDir / "requests.jsonl", "--hosts", std::to_string(count),
                               "--latency-ms", std::to_string(answerLatencyMs), "--handshake-ms",
                               std::to_string(handshakeLatencyMs), "--listen", "127.0.0.1:0",
                               "--fixture", KORA_SOURCE_DIR "/fixtures/hosts/nvme-80.json"},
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

// The central server serving `count` hosts in `clusters` clusters of one datacenter; its address.
std::string startOrvel(std::unique_ptr<Child>& sim, int count, int clusters) {
  const fs::path inventory = workDir / "inventory.json";
  {
    json::array members;
    for (int c = 0; c < clusters; ++c) {
      json::array hosts;
      for (int h = c; h < count; h += clusters)
        hosts.push_back({{"host", "host" + std::to_string(h) + ".example.com"},
                         {"fixture", KORA_SOURCE_DIR "/fixtures/hosts/nvme-80.json"}});
      members.push_back({{"cluster", "Cluster-" + std::to_string(c)}, {"hosts", hosts}});
    }
    json::object top{{"login", {{"userName", "bench"}, {"password", "bench-secret"}}},
                     {"datacenters", json::array{{{"name", "Bench"}, {"hostFolder", members}}}}};
    std::ofstream(inventory) << json::serialize(top);
  }
  const fs::path out = workDir / "sim.out";
  sim = std::make_unique<Child>(
      std::vector<std::string>{
          KORA_BINARY_DIR "/tovra-hostsim", "--write-cert", workDir / "sim-cert.pem", "--hcl-feed",
          listFile, "--record", workDir / "requests.jsonl", "--latency-ms",
          std::to_string(answerLatencyMs), "--handshake-ms", std::to_string(handshakeLatencyMs),
          "--listen", "127.0.0.1:0", "--orvel", inventory},
      ChildSetup{.outputFile = out});
  const std::regex serving(R"(serving .* on https://(.*)/sdk)");
  for (auto deadline = Clock::now() + std::chrono::seconds(60); Clock::now() < deadline;) {
    std::istringstream lines(readText(out));
    std::smatch match;
    for (std::string line; std::getline(lines, line);)
      if (std::regex_match(line, match, serving)) return match[1];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the simulator did not start: " + readText(out));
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

double cpuSecondsOfProcess() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct ReplayTimes {
  double listSeconds = 0;      ///< the list's GET requests
  double hostSeconds = 0;      ///< the management API requests, one after another
  double hostWallSeconds = 0;  ///< the same, as many hosts at once as the program visited
  double hostCpuSeconds = 0;   ///< the bare client's processor time for them
  int failures = 0;            ///< transfers that failed or answered with a status above 299
};

// One host's requests (or the list's) sent again in their order, one connection per recorded
// connection, with the same TLS settings as the program, the session cookie kept per connection
// and, as the program does, a host's later connections resuming its first one's TLS session. A
// connection is closed after its last request, as the program closes its own.
struct HostReplay {
  double seconds = 0;
  int failures = 0;
};

HostReplay replayOne(const std::vector<const Recorded*>& requests, const std::string& certFile,
                     const std::string& cookie = "") {
  std::map<int, CURL*> connections;
  std::map<int, std::size_t> lastRequest;
  for (std::size_t i = 0; i < requests.size(); ++i) lastRequest[requests[i]->client] = i;
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  HostReplay times;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Recorded& request = *requests[i];
    CURL*& curl = connections[request.client];
    if (!curl) {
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
      if (!cookie.empty()) headers = curl_slist_append(headers, ("Cookie: " + cookie).c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    auto start = Clock::now();
    CURLcode code = curl_easy_perform(curl);
    times.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status > 299) ++times.failures;
    if (lastRequest[request.client] == i) {
      curl_easy_cleanup(curl);
      connections.erase(request.client);
    }
  }
  for (auto& [client, curl] : connections) curl_easy_cleanup(curl);
  curl_share_cleanup(share);
  return times;
}

// Replays each group of requests on connections of its own, `parallel` groups at once on as many
// threads, adding their times and failures, the wall time and the process's processor time to
// `times`.
void replayGroups(const std::vector<std::vector<const Recorded*>>& groups,
                  const std::string& certFile, int parallel, const std::string& cookie,
                  ReplayTimes& times) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  const double cpuBefore = cpuSecondsOfProcess();
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < parallel; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < groups.size(); i = next++) {
        HostReplay one = replayOne(groups[i], certFile, cookie);
        std::lock_guard lock(mutex);
        times.hostSeconds += one.seconds;
        times.failures += one.failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  times.hostWallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  times.hostCpuSeconds = cpuSecondsOfProcess() - cpuBefore;
}

// The list's requests first, then every host's, `parallel` hosts at once on as many threads.
ReplayTimes replay(const std::vector<Recorded>& requests, const std::string& certFile,
                   int parallel) {
  std::vector<const Recorded*> list;
  std::vector<std::vector<const Recorded*>> hosts;
  std::map<int, std::size_t> hostOfPort;
  for (const Recorded& request : requests) {
    if (request.method != "POST") {
      list.push_back(&request);
      continue;
    }
    auto [it, added] = hostOfPort.emplace(request.port, hosts.size());
    if (added) hosts.emplace_back();
    hosts[it->second].push_back(&request);
  }
  ReplayTimes times;
  HostReplay listTimes = replayOne(list, certFile);
  times.listSeconds = listTimes.seconds;
  times.failures = listTimes.failures;
  replayGroups(hosts, certFile, parallel, "", times);
  return times;
}

// Logs in to the central server with the recorded Login request; the session cookie.
std::string replayLogin(const Recorded& login, const std::string& certFile) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CAINFO, certFile.c_str());
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  const std::string url = "https://127.0.0.1:" + std::to_string(login.port) + login.target;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
  headers = curl_slist_append(headers, ("SOAPAction: " + login.action).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, login.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(login.body.size()));
  std::string cookie;
  curl_slist* cookies = nullptr;
  if (curl_easy_perform(curl) == CURLE_OK &&
      curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
    // Netscape form: the name and the value are the last two of seven tab-separated fields.
    for (curl_slist* item = cookies; item; item = item->next) {
      std::vector<std::string> fields;
      std::istringstream line(item->data);
      for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
      if (fields.size() == 7) cookie = fields[5] + "=" + fields[6];
    }
  }
  curl_slist_free_all(cookies);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (cookie.empty()) throw std::runtime_error("the bare client could not log in to Orvel");
  return cookie;
}

// A central server's record: the list's requests first, then every connection the program had
// to the server, `parallel` at once, in one session the replay logs in to (the program's own
// Login and Logout are not sent again).
ReplayTimes replayOrvel(const std::vector<Recorded>& requests, const std::string& certFile,
                        int parallel) {
  std::vector<const Recorded*> list;
  std::vector<std::vector<const Recorded*>> connections;
  std::map<int, std::size_t> connectionOfClient;
  const Recorded* login = nullptr;
  for (const Recorded& request : requests) {
    if (request.method != "POST") {
      list.push_back(&request);
      continue;
    }
    if (request.body.find("<Login ") != std::string::npos) {
      login = &request;
      continue;
    }
    if (request.body.find("<Logout ") != std::string::npos) continue;
    auto [it, added] = connectionOfClient.emplace(request.client, connections.size());
    if (added) connections.emplace_back();
    connections[it->second].push_back(&request);
  }
  if (!login) throw std::runtime_error("the program did not log in to Orvel");
  ReplayTimes times;
  HostReplay listTimes = replayOne(list, certFile);
  times.listSeconds = listTimes.seconds;
  times.failures = listTimes.failures;
  replayGroups(connections, certFile, parallel, replayLogin(*login, certFile), times);
  return times;
}

int openDescriptors(pid_t pid) {
  std::error_code ec;
  int count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++count;
  }
  return ec ? -1 : count;
}

struct ProgramRun {
  Child::Outcome outcome;
  int descriptorsAtEnd = -1;  ///< open at the final pause, once the report is written
};

// Runs the program with a pipe for its standard input, answers each pause with ENTER and counts
// its open descriptors at the last one ("Exiting program."), when everything is written.
ProgramRun runProgram(const std::vector<std::string>& args) {
  const fs::path console = workDir / "console.log";
  int enter[2];
  // Both ends close on exec: the program gets the read end as its standard input only.
  if (pipe2(enter, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  std::optional<Child> program;
  try {
    program.emplace(args,
                    ChildSetup{.stdinFd = enter[0], .outputFile = console, .workDir = workDir});
  } catch (...) {
    close(enter[0]);
    close(enter[1]);
    throw;
  }
  close(enter[0]);
  ProgramRun run;
  std::string tail;
  std::ifstream log(console, std::ios::binary);
  const std::string pause = "Press ENTER", last = "Exiting program. ";
  for (;;) {
    if (auto outcome = program->poll()) {
      run.outcome = *outcome;
      break;
    }
    // Only what was written since the last look is read, so a long log costs little here.
    log.clear();
    tail.append(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    for (auto at = tail.find(pause); at != std::string::npos; at = tail.find(pause)) {
      if (at >= last.size() && tail.compare(at - last.size(), last.size(), last) == 0)
        run.descriptorsAtEnd = openDescriptors(program->pid());
      if (write(enter[1], "\n", 1) != 1) break;
      tail.erase(0, at + pause.size());
    }
    // A pause's text may arrive in two pieces: keep what its start could be in.
    if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    // Looked at often: the wait for ENTER at the last pause is the user's, not the program's,
    // and counts in its wall time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(enter[1]);
  return run;
}

// The report the last run wrote, moved out of the way of the next; its size in bytes.
std::uintmax_t takeReport(int count) {
  for (const auto& entry : fs::directory_iterator(workDir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("report_", 0) != 0 || entry.path().extension() != ".html") continue;
    const std::uintmax_t size = fs::file_size(entry.path());
    fs::rename(entry.path(), fs::path(KORA_BINARY_DIR) /
                                 ("fleet-report-" + std::to_string(count) + "-hosts.html"));
    return size;
  }
  throw std::runtime_error("the program wrote no report");
}

void BM_Fleet(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int parallel = static_cast<int>(state.range(1));
  const std::string certFile = workDir / "sim-cert.pem";
  // The program trusts the simulator's certificate, so its connections are verified as usual.
  setenv("SSL_CERT_FILE", certFile.c_str(), 1);
  fs::copy_file(KORA_SOURCE_DIR "/reportTemplate.html", workDir / "reportTemplate.html",
                fs::copy_options::overwrite_existing);

  double program = 0, programCpu = 0, listPhase = 0, bareList = 0, bareHosts = 0;
  double bareHostsWall = 0, bareCpu = 0, peak = 0, bound = 0, worstOverBound = 0;
  // The processor time of a further host over the bare client's, iteration by iteration.
  double cpuBeyondWorst = 0, cpuBeyondBest = 0;
  int descriptors = 0;
  std::uintmax_t reportBytes = 0;
  std::size_t requests = 0;
  for (auto _ : state) {
    try {
      std::unique_ptr<Child> sim;
      std::vector<std::string> names = startFleet(sim, count);
      std::ofstream hostsFile(workDir / "hosts.txt", std::ios::trunc);
      for (const auto& name : names) hostsFile << name << "\n";
      hostsFile.close();
      std::vector<std::string> args{KORA_BINARY_DIR "/kora-hcl-check",
                                    "--hcl-url",
                                    "https://" + names[0] + "/service/kora/all.json",
                                    "--password",
                                    "demo",
                                    "--hosts-file",
                                    workDir / "hosts.txt"};
      if (parallel > 1) args.insert(args.end(), {"--parallel", std::to_string(parallel)});
      ProgramRun run = runProgram(args);
      ProgramLog log = readProgramLog(workDir / "console.log");
      if (log.failedHosts > 0) throw std::runtime_error("the program failed on a host");
      reportBytes = takeReport(count);
      // The same hosts answer the bare client; what it sends is recorded too, after the
      // program's requests, and not read.
      auto recorded = readRecord(workDir / "requests.jsonl");
      ReplayTimes bare = replay(recorded, certFile, parallel);
      sim->terminate();
      if (bare.failures > 0) throw std::runtime_error("the bare client had failed requests");

      state.SetIterationTime(run.outcome.seconds);
      program += run.outcome.seconds;
      programCpu += run.outcome.cpuSeconds;
      listPhase += log.listSeconds;
      bareList += bare.listSeconds;
      bareHosts += bare.hostSeconds;
      bareHostsWall += bare.hostWallSeconds;
      bareCpu += bare.hostCpuSeconds;
      if (count > 1 && oneHostCpuSeconds > 0) {
        const double beyond = (run.outcome.cpuSeconds - oneHostCpuSeconds) / (count - 1) /
                              (bare.hostCpuSeconds / count);
        cpuBeyondWorst = std::max(cpuBeyondWorst, beyond);
        cpuBeyondBest = cpuBeyondBest == 0 ? beyond : std::min(cpuBeyondBest, beyond);
      }
      peak = std::max(peak, run.outcome.peakMB);
      descriptors = std::max(descriptors, run.descriptorsAtEnd);
      auto parse = runChild({KORA_BENCH_DIR "/simdjson-parse-once", listFile});
      // What a run visiting `parallel` hosts at once cannot beat: the list fetched and parsed,
      // or the hosts' own time shared among the visits, whichever is longer. One by one, the
      // bare client's whole time.
      const double limit =
          parallel > 1 ? std::max(bare.listSeconds + parse.seconds, bare.hostSeconds / parallel)
                       : bare.listSeconds + bare.hostSeconds;
      bound += limit;
      worstOverBound = std::max(worstOverBound, run.outcome.seconds / limit);
      requests = recorded.size();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["list_phase_ms"] = listPhase / n * 1e3;
  state.counters["bare_list_ms"] = bareList / n * 1e3;
  state.counters["bare_hosts_ms"] = bareHosts / n * 1e3;
  state.counters["bare_hosts_wall_ms"] = bareHostsWall / n * 1e3;
  // Targets: one by one within 1.10 times the bare client's time; with --parallel N within 1.15
  // (1.25 for 1000 hosts) times the longer of the list's fetch and parse and the hosts' time / N.
  state.counters["bound_ms"] = bound / n * 1e3;
  state.counters["x_bound"] = program / bound;
  state.counters["x_bound_worst"] = worstOverBound;
  // Target: processor time per host at most 1.2 times the bare client's for the same requests.
  // The program's includes the list's install and its start, a fixed cost; without it
  // (the one-host run's processor time taken off) it is what each further host costs.
  state.counters["cpu_per_host_ms"] = programCpu / n / count * 1e3;
  state.counters["bare_cpu_per_host_ms"] = bareCpu / n / count * 1e3;
  state.counters["cpu_x_bare"] = programCpu / bareCpu;
  if (count == 1 && parallel == 1) {
    oneHostPeakMB = peak;
    oneHostCpuSeconds = programCpu / n;
    oneHostDescriptors = descriptors;
  } else if (oneHostCpuSeconds > 0) {
    state.counters["cpu_x_bare_beyond_1host"] =
        (programCpu / n - oneHostCpuSeconds) / (count - 1) / (bareCpu / n / count);
    state.counters["cpu_x_bare_beyond_1host_worst"] = cpuBeyondWorst;
    state.counters["cpu_x_bare_beyond_1host_best"] = cpuBeyondBest;
  }
  // Targets for 1000 hosts: peak memory within 1.25 times a one-host run's, no descriptor open
  // at the end beyond a one-host run's.
  state.counters["peak_MB"] = peak;
  if (oneHostPeakMB > 0) state.counters["peak_over_1host"] = peak / oneHostPeakMB;
  state.counters["fds_at_end"] = descriptors;
  state.counters["fds_beyond_1host"] = descriptors - oneHostDescriptors;
  state.counters["report_KB"] = static_cast<double>(reportBytes) / 1024.0;
}

// The program over `count` hosts behind one central server, visiting `parallel` at once.
void BM_OrvelFleet(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int parallel = static_cast<int>(state.range(1));
  const std::string certFile = workDir / "sim-cert.pem";
  setenv("SSL_CERT_FILE", certFile.c_str(), 1);
  setenv("KORA_ORVEL_PASSWORD", "bench-secret", 1);
  fs::copy_file(KORA_SOURCE_DIR "/reportTemplate.html", workDir / "reportTemplate.html",
                fs::copy_options::overwrite_existing);
  double program = 0, programCpu = 0, bareList = 0, bareHosts = 0, bareHostsWall = 0;
  double peak = 0, bound = 0, worstOverBound = 0;
  int descriptors = 0, connections = 0;
  std::size_t requests = 0;
  for (auto _ : state) {
    try {
      std::unique_ptr<Child> sim;
      const std::string address = startOrvel(sim, count, 20);
      ProgramRun run =
          runProgram({KORA_BINARY_DIR "/kora-hcl-check", "--hcl-url",
                      "https://" + address + "/service/kora/all.json", "--orvel", address,
                      "--orvel-username", "bench", "--parallel", std::to_string(parallel)});
      ProgramLog log = readProgramLog(workDir / "console.log");
      if (log.failedHosts > 0) throw std::runtime_error("the program failed on a host");
      takeReport(count);
      auto recorded = readRecord(workDir / "requests.jsonl");
      std::set<int> clients;
      for (const Recorded& request : recorded)
        if (request.method == "POST") clients.insert(request.client);
      ReplayTimes bare = replayOrvel(recorded, certFile, parallel);
      sim->terminate();
      if (bare.failures > 0) throw std::runtime_error("the bare client had failed requests");
      state.SetIterationTime(run.outcome.seconds);
      program += run.outcome.seconds;
      programCpu += run.outcome.cpuSeconds;
      bareList += bare.listSeconds;
      bareHosts += bare.hostSeconds;
      bareHostsWall += bare.hostWallSeconds;
      peak = std::max(peak, run.outcome.peakMB);
      descriptors = std::max(descriptors, run.descriptorsAtEnd);
      connections = static_cast<int>(clients.size());
      auto parse = runChild({KORA_BENCH_DIR "/simdjson-parse-once", listFile});
      // No call to the central server may come before the list is in place, so the list's
      // fetch and parse and the server's requests shared among the connections add up.
      const double limit = bare.listSeconds + parse.seconds + bare.hostSeconds / parallel;
      bound += limit;
      worstOverBound = std::max(worstOverBound, run.outcome.seconds / limit);
      requests = recorded.size();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["connections"] = connections;
  state.counters["bare_list_ms"] = bareList / n * 1e3;
  state.counters["bare_hosts_ms"] = bareHosts / n * 1e3;
  state.counters["bare_hosts_wall_ms"] = bareHostsWall / n * 1e3;
  // Targets: within 1.15 times the bound; peak memory within 1.5 times a one-host run's; no
  // descriptor open at the end beyond a one-host run's.
  state.counters["bound_ms"] = bound / n * 1e3;
  state.counters["x_bound"] = program / bound;
  state.counters["x_bound_worst"] = worstOverBound;
  state.counters["x_bare_wall"] = program / (bareList + bareHostsWall);
  state.counters["cpu_per_host_ms"] = programCpu / n / count * 1e3;
  state.counters["peak_MB"] = peak;
  if (oneHostPeakMB > 0) state.counters["peak_over_1host"] = peak / oneHostPeakMB;
  state.counters["fds_at_end"] = descriptors;
  state.counters["fds_beyond_1host"] = descriptors - oneHostDescriptors;
}

}  // namespace

int main(int argc, char** argv) try {
  ScratchDir scratch("kora-fleet-bench");
  workDir = scratch.path();
  listFile = workDir / "list.json";
  unpack(benchList(), listFile);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto fleet = [](const char* name, int iterations) {
    return benchmark::RegisterBenchmark(name, BM_Fleet)
        ->ArgNames({"hosts", "parallel"})
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
  };
  fleet("WholeProgram", 3)->Args({1, 1})->Args({50, 1})->Args({200, 8})->Args({200, 32});
  // A thousand hosts take about a minute an iteration (the bare client's replay included).
  fleet("WholeProgram", 1)->Args({1000, 32});
  // Two thousand hosts behind one central server; run it with the one-host run, whose peak memory
  // and descriptors it is measured against.
  benchmark::RegisterBenchmark("ThroughOrvel", BM_OrvelFleet)
      ->ArgNames({"hosts", "parallel"})
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->Args({200, 64})
      ->Args({2000, 64});
  runBenchmarks(argc, argv);
  curl_global_cleanup();
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
