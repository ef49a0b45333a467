// Checking one host of 24 controllers against the large list once it is installed: the lookups
// and the controller check as the program runs them per host (with extra information). Each
// iteration copies the host record and checks the copy, so every check starts from the inventory.
// The network adapter check of four adapters, as the service runs it per host. Then the rendering
// of the same host, checked, into its report fragment, and the rendering of a report's overview of
// 200 hosts. And the verdicts of the same host at every release the list knows.
//
// The list is KORA_HCL_BENCH_LIST, by default the shared 20 MB feed, unpacked and installed once.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "BenchListFile.h"
#include "app/report/HostReport.h"
#include "app/report/ReportOverview.h"
#include "app/verdicts/HostJudge.h"
#include "app/verdicts/TargetRelease.h"
#include "hcl/KoraHclUtil.h"
#include "support/FileUtil.h"
#include "support/KoraConfigUtil.h"
#include "support/Log.h"

namespace {

namespace json = boost::json;
using namespace kora;

constexpr std::size_t kControllers = 24;
constexpr const char* kRelease = "Tovra 8.0";

// Whether every version of a listed driver names its firmware (the generator also makes versions
// without one, which fail a controller's check).
bool everyVersionHasFirmware(const json::object& versions) {
  for (const auto& version : versions) {
    const json::object* item = version.value().if_object();
    if (!item || !(item->contains("firmwares") || item->contains("firmware"))) return false;
  }
  return true;
}

// A controller as the inventory reports it: PCI ids of a listed entry, and its first driver
// version on the release with a firmware to report.
std::optional<KoraHclControllerInfo> hostController(const json::object& entry, std::size_t n) {
  const json::value* releases = entry.if_contains("releases");
  const json::value* release = releases ? releases->as_object().if_contains(kRelease) : nullptr;
  if (!release) return std::nullopt;
  for (const auto& driver : release->as_object()) {
    if (driver.key() == "koraSupport" || !driver.value().is_object() ||
        !everyVersionHasFirmware(driver.value().as_object())) {
      continue;
    }
    for (const auto& version : driver.value().as_object()) {
      const json::object& item = version.value().as_object();
      const json::value* firmwares = item.if_contains("firmwares");
      if (!firmwares || !firmwares->is_array() || firmwares->as_array().empty()) continue;
      KoraHclControllerInfo c;
      c.deviceName = "hnhba" + std::to_string(n);
      c.deviceDisplayName = json::value_to<std::string>(entry.at("model"));
      for (int d = 0; d < 4; ++d) {
        KoraHclDiskInfo disk;
        disk.deviceName = fmt::format("naa.5000c500d0a1{:02}{:02}", n, d);
        disk.model = "ST1200MM0099";
        disk.koraDisk = true;
        c.disks.push_back(std::move(disk));
      }
      c.vendorId = entry.at("vid").as_int64();
      c.deviceId = entry.at("did").as_int64();
      c.subVendorId = entry.at("svid").as_int64();
      c.subDeviceId = entry.at("ssid").as_int64();
      c.driverName = std::string(driver.key());
      c.driverVersion = std::string(version.key());
      c.fwVersion = json::value_to<std::string>(firmwares->as_array()[0].at("firmware"));
      c.diskMode = "All Flash";
      return c;
    }
  }
  return std::nullopt;
}

KoraHostHclInfo hostOfListedControllers() {
  KoraHostHclInfo host;
  host.hostname = "bench-host";
  host.releaseName = kRelease;
  auto db = KoraHclUtil::getHclDb();
  for (const json::value& entry : db->at("data").at("controller").as_array()) {
    if (host.controllers.size() == kControllers) break;
    if (auto c = hostController(entry.as_object(), host.controllers.size())) {
      host.controllers.push_back(std::move(*c));
    }
  }
  return host;
}

void BM_CheckHost24Controllers(benchmark::State& state) {
  const KoraHostHclInfo inventory = hostOfListedControllers();
  if (inventory.controllers.size() != kControllers) {
    state.SkipWithError("the list has too few controllers listed for the release");
    return;
  }
  std::size_t supported = 0;
  for (auto _ : state) {
    KoraHostHclInfo host = inventory;
    KoraHclUtil::CheckAllAgainstHcl(host, std::nullopt, state.range(0) != 0);
    supported = 0;
    for (const auto& c : host.controllers) supported += *c.releaseSupported ? 1 : 0;
    benchmark::DoNotOptimize(host);
  }
  state.counters["release_supported"] = static_cast<double>(supported);
}

// Four network adapters of listed NIC entries with a driver version on the release, as the
// service checks them per host with the "PnicHealth" switch on.
std::vector<KoraHclNicInfo> listedNics() {
  std::vector<KoraHclNicInfo> nics;
  auto db = KoraHclUtil::getHclDb();
  const json::value* section = db->at("data").as_object().if_contains("nic");
  if (!section || !section->is_array()) return nics;
  for (const json::value& value : section->as_array()) {
    if (nics.size() == 4) break;
    const json::object& entry = value.as_object();
    const json::value* releases = entry.if_contains("releases");
    const json::value* release = releases ? releases->as_object().if_contains(kRelease) : nullptr;
    if (!release || !release->is_object()) continue;
    for (const auto& driver : release->as_object()) {
      if (driver.key() == "koraSupport" || !driver.value().is_object() ||
          driver.value().as_object().empty()) {
        continue;
      }
      const auto& version = *driver.value().as_object().begin();
      const json::object* item = version.value().if_object();
      // A matching version listed with firmware items and no type fails the check.
      if (!item || (item->contains("firmwares") && !item->contains("type"))) continue;
      KoraHclNicInfo nic;
      nic.deviceName = "hnnic" + std::to_string(nics.size());
      nic.vendorId = entry.at("vid").as_int64();
      nic.deviceId = entry.at("did").as_int64();
      nic.subVendorId = entry.at("svid").as_int64();
      nic.subDeviceId = entry.at("ssid").as_int64();
      nic.driverName = std::string(driver.key());
      nic.driverVersion = std::string(version.key());
      nic.fwVersion = "1.0";
      nics.push_back(std::move(nic));
      break;
    }
  }
  return nics;
}

void BM_CheckHostNics(benchmark::State& state) {
  const std::vector<KoraHclNicInfo> inventory = listedNics();
  if (inventory.empty()) {
    state.SkipWithError("the list has no NIC listed for the release");
    return;
  }
  for (auto _ : state) {
    std::vector<KoraHclNicInfo> nics = inventory;
    for (KoraHclNicInfo& nic : nics) KoraHclUtil::CheckPnicAgainstHcl(nic, kRelease);
    benchmark::DoNotOptimize(nics);
  }
  state.counters["nics"] = static_cast<double>(inventory.size());
}

// The checked host as the renderer gets it: on a release that renders every section, with its
// memory and four network adapters.
KoraHostHclInfo checkedHost() {
  KoraHostHclInfo host = hostOfListedControllers();
  KoraHclComputeResource compute;
  compute.memory.memorySize = std::int64_t(384) << 30;
  host.computeResource = compute;
  for (int n = 0; n < 4; ++n) {
    KoraHclNicInfo nic;
    nic.deviceName = "hnnic" + std::to_string(n);
    nic.displayName = "Quell(R) Ethernet Controller Q810-XXV for SFP";
    nic.nicLinkSpeedInMbps = n < 2 ? 25000 : 10000;
    host.pnics.push_back(std::move(nic));
  }
  KoraHclUtil::CheckAllAgainstHcl(host, std::nullopt, true);
  return host;
}

// Argument 1: every bullet also logged in the program's line form (to /dev/null), as the program
// does; 0: logging off.
void BM_RenderHost24Controllers(benchmark::State& state) {
  const KoraHostHclInfo checked = checkedHost();
  const HostSystemInfo sysInfo{"Ostrel", "StrataBlade SX650 V2"};
  auto previous = logger().sinks();
  if (state.range(0) != 0) {
    logger().sinks() = {std::make_shared<spdlog::sinks::basic_file_sink_mt>("/dev/null")};
    logger().set_pattern(kLogPattern);
    logger().set_level(spdlog::level::debug);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string fragment =
        RenderHostReport(JudgeHost("bench-host", checked, sysInfo, std::nullopt, Judging{}));
    bytes = fragment.size();
    benchmark::DoNotOptimize(fragment);
  }
  logger().sinks() = previous;
  logger().set_level(spdlog::level::err);
  state.counters["fragment_KB"] = static_cast<double>(bytes) / 1024;
}

// The overview of a report of many hosts: a fifth failed, the rest of all releases and verdicts.
void BM_RenderOverview(benchmark::State& state) {
  const auto hosts = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  HostResults summaries;
  for (int n = 0; n < hosts; ++n) {
    std::string name = fmt::format("tovra-{:03}.lab.example:443", n);
    HostResult summary;
    if (n % 5 == 4) {
      summary.error = "Cannot complete login due to an incorrect user name or password.";
    } else {
      HostVerdicts verdicts;
      verdicts.release = n % 2 == 0 ? "Tovra 8.0 U1" : "Tovra 7.0 U3";
      verdicts.lorQualified = n % 3 != 0;
      verdicts.pexCapable = n % 2 == 0;
      verdicts.pexQualified = n % 4 == 0;
      verdicts.qualified = verdicts.lorQualified || verdicts.pexQualified;
      verdicts.controllersNotQualified = n % 3;
      summary.verdicts = std::move(verdicts);
    }
    summaries.emplace(name, std::move(summary));
    names.push_back(std::move(name));
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string overview = RenderReportOverview(names, summaries);
    bytes = overview.size();
    benchmark::DoNotOptimize(overview);
  }
  // Seconds of CPU per host, shown with its SI prefix (such as "1.02u").
  state.counters["per_host"] =
      benchmark::Counter(static_cast<double>(hosts), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["overview_KB"] = static_cast<double>(bytes) / 1024;
}

// The host's verdict at every release the list knows, as every checked host gets it: a check and
// a plan per release of the inventory in memory (the releases themselves are found once per list).
void BM_EveryRelease24Controllers(benchmark::State& state) {
  const KoraHostHclInfo inventory = hostOfListedControllers();
  const std::vector<std::string>& releases = KoraHclUtil::getHclDbKnownReleases();
  std::size_t ready = 0;
  for (auto _ : state) {
    const ReleaseVerdicts verdicts = VerdictsAtReleases(inventory, releases, "bench-host", {});
    ready = 0;
    for (const auto& at : verdicts.verdicts) ready += at.verdict == TargetVerdict::ready ? 1 : 0;
    benchmark::DoNotOptimize(verdicts);
  }
  state.counters["releases"] = static_cast<double>(std::min(releases.size(), kReleasesShown));
  state.counters["ready"] = static_cast<double>(ready);
}

// The service's constraint query for each of the 24 controllers: its certified drivers grouped by
// firmware, every entry listing the device read.
void BM_DeviceConstraints24Controllers(benchmark::State& state) {
  const KoraHostHclInfo inventory = hostOfListedControllers();
  std::size_t constraints = 0;
  for (auto _ : state) {
    constraints = 0;
    for (const auto& c : inventory.controllers) {
      constraints += KoraHclUtil::getHclConstraintForDevice(
                         *c.vendorId, *c.deviceId, *c.subVendorId, *c.subDeviceId, kRelease, true)
                         .size();
    }
  }
  state.counters["constraints"] = static_cast<double>(constraints);
}

void BM_CopyHost24Controllers(benchmark::State& state) {
  const KoraHostHclInfo inventory = hostOfListedControllers();
  for (auto _ : state) {
    KoraHostHclInfo host = inventory;
    benchmark::DoNotOptimize(host);
  }
}

}  // namespace

int main(int argc, char** argv) try {
  bench::ScratchDir workDir("kora-hcl-check-bench");
  bench::unpack(bench::benchList(), workDir.path() / "list.json");
  // Central mode: the installed list is served from memory, as the program's host mode does
  // when no host-side list file exists.
  unsetenv("KORA_TOVRA_MODE");
  KoraHclUtil::setFilenameOverride(workDir.path() / "korahwg.db");
  KoraHclUtil::installHclFile(workDir.path() / "list.json");
  writeFile((workDir.path() / "config.conf").string(), "[KillSwitch]\npnichealth = true\n");
  KoraHealthConfig::reload({.configDir = workDir.path(), .inVisor = false});
  // The per-controller progress lines would be the bulk of the time measured.
  logger().set_level(spdlog::level::err);

  // Argument 1: with extra information (as the program checks), 0: without.
  benchmark::RegisterBenchmark("CheckHost24Controllers", BM_CheckHost24Controllers)
      ->ArgName("extraInfo")
      ->Arg(1)
      ->Arg(0)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("CheckHostNics", BM_CheckHostNics)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("RenderHost24Controllers", BM_RenderHost24Controllers)
      ->ArgName("logged")
      ->Arg(1)
      ->Arg(0)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("RenderOverview", BM_RenderOverview)
      ->ArgName("hosts")
      ->Arg(200)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("DeviceConstraints24Controllers", BM_DeviceConstraints24Controllers)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("EveryRelease24Controllers", BM_EveryRelease24Controllers)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("CopyHost24Controllers", BM_CopyHost24Controllers)
      ->Unit(benchmark::kMicrosecond);
  bench::runBenchmarks(argc, argv);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
