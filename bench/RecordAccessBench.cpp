/*
 * Times reading, writing and converting host records: plain member access against access by field
 * name, and a whole host to JSON text and back from a JSON object. Four of the five benchmarks
 * start from the same host of 8 controllers with 8 disks each, built before the timed loop so that
 * its cost stays out of the figures. The two read benchmarks sum the same field over the same
 * disks, so they differ only in how the field is reached.
 */
#include <benchmark/benchmark.h>

#include "binding/RecordJson.h"
#include "model/KoraHclHostTypes.h"

namespace kora {
namespace {

KoraHostHclInfo sampleHost() {
  KoraHostHclInfo host;
  host.hostname = "tovra01";
  host.hclChecked = true;
  for (int c = 0; c < 8; ++c) {
    KoraHclControllerInfo& controller = host.controllers.emplace_back();
    controller.deviceName = "hnhba" + std::to_string(c);
    controller.vendorId = 4096;
    controller.driverVersion = "7.716.03.00";
    controller.releasesOnHcl = std::vector<std::string>{"7.0", "7.0 U3", "8.0"};
    controller.extraInfo.push_back(KeyValue{});
    for (int d = 0; d < 8; ++d) {
      KoraHclDiskInfo& disk = controller.disks.emplace_back();
      // Numbers the disks through the whole host: controller 2, disk 3 gives 2 * 8 + 3 = 19, so
      // the names run from naa.0 to naa.63 without a repeat.
      disk.deviceName = "naa." + std::to_string(c * 8 + d);
      disk.koraDisk = true;
      disk.capacity = 4000787030016;
    }
  }
  return host;
}

void BM_TypedFieldRead(benchmark::State& state) {
  KoraHostHclInfo host = sampleHost();
  for (auto _ : state) {
    std::int64_t total = 0;
    for (const auto& controller : host.controllers)
      for (const auto& disk : controller.disks) total += disk.capacity.value_or(0);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_TypedFieldRead);

void BM_ByNameFieldRead(benchmark::State& state) {
  KoraHostHclInfo host = sampleHost();
  for (auto _ : state) {
    std::int64_t total = 0;
    for (const auto& controller : host.controllers)
      for (const auto& disk : controller.disks) total += disk.get("capacity").asInt();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ByNameFieldRead);

void BM_ByNameFieldSet(benchmark::State& state) {
  RegisterKoraHclHostTypes();
  KoraHclControllerInfo controller;
  for (auto _ : state) {
    controller.set("deviceName", "hnhba1");
    controller.set("vendorId", 4096);
    controller.set("controllerType", "NVMe");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ByNameFieldSet);

void BM_HostToJsonText(benchmark::State& state) {
  KoraHostHclInfo host = sampleHost();
  for (auto _ : state) benchmark::DoNotOptimize(toJsonText(host));
}
BENCHMARK(BM_HostToJsonText);

void BM_HostFromJson(benchmark::State& state) {
  RegisterKoraHclHostTypes();
  boost::json::object json = toJson(sampleHost());
  for (auto _ : state) {
    // A fresh host each pass, so nothing read by the previous one is left in it; building and
    // destroying it is timed too.
    KoraHostHclInfo host;
    setFromJson(host, json, UnknownFields::Fail);
    benchmark::DoNotOptimize(host);
  }
}
BENCHMARK(BM_HostFromJson);

}  // namespace
}  // namespace kora
BENCHMARK_MAIN();
