// Round trips of the management API against a simulated host on loopback: a call on a kept-alive
// connection, a call that pays for its own TLS handshake, a CLI listing turned into records, and
// the parse of a large answer alone.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "binding/DynamicTypeImporter.h"
#include "binding/ServiceInstance.h"
#include "binding/SoapEnvelope.h"
#include "binding/SoapStubAdapter.h"
#include "binding/TovraCliCommand.h"
#include "sim/SimulatedHost.h"
#include "support/FileUtil.h"

namespace {

using namespace kora;

// Simulated host and the certificate file that lets clients verify it. The file must exist, and
// SSL_CERT_FILE must name it, before a client connects.
struct Loopback {
  std::unique_ptr<sim::SimulatedHost> host;
  std::string certFile;

  Loopback() {
    sim::TlsIdentity identity = sim::makeSelfSignedIdentity({"127.0.0.1"});
    // The process id keeps two runs at the same time from overwriting each other's certificate.
    certFile = (std::filesystem::temp_directory_path() /
                ("kora-bench-cert-" + std::to_string(getpid()) + ".pem"))
                   .string();
    writeFile(certFile, identity.certificatePem);
    setenv("SSL_CERT_FILE", certFile.c_str(), 1);
    host = std::make_unique<sim::SimulatedHost>(
        sim::parseHostFixture(readFile(KORA_SOURCE_DIR "/fixtures/hosts/raid-sas-70u3.json")),
        identity);
    // Port 0 lets the system choose a free port, so stub() can ask for the number only after this
    // call.
    host->start("127.0.0.1", 0);
  }
  ~Loopback() { std::filesystem::remove(certFile); }

  // Makes a new adapter at each call and so shares no connection between callers;
  // BM_PropertyReadNewConnection depends on that.
  std::shared_ptr<SoapStubAdapter> stub() const {
    return std::make_shared<SoapStubAdapter>("127.0.0.1", host->port(), "tal.version.version15");
  }
};

// Built at the first call and shared by the benchmarks, then destroyed at exit, which removes the
// certificate file.
Loopback& loopback() {
  static Loopback instance;
  return instance;
}

// One stub serves all iterations, so a handshake is paid at most at the start and the rest
// measures the call.
void BM_PropertyReadKeptAlive(benchmark::State& state) {
  ServiceInstance si("ServiceInstance", loopback().stub());
  for (auto _ : state) benchmark::DoNotOptimize(si.content());
}
BENCHMARK(BM_PropertyReadKeptAlive);

void BM_PropertyReadNewConnection(benchmark::State& state) {
  for (auto _ : state) {
    // A stub made inside the loop has no connection yet, which puts the TLS handshake into each
    // iteration's time.
    ServiceInstance si("ServiceInstance", loopback().stub());
    benchmark::DoNotOptimize(si.content());
  }
}
BENCHMARK(BM_PropertyReadNewConnection);

void BM_CliListAsRecords(benchmark::State& state) {
  auto stub = loopback().stub();
  ServiceInstance si("ServiceInstance", stub);
  ServiceContent content = si.RetrieveServiceContent();
  // Login and the type import come before the loop, so only the listing and its conversion to
  // records are timed.
  content.sessionManager.Login("root", "demo");
  HostSystem host(content.rootFolder.related({"HostSystem", "ha-host"}));
  DynamicTypeImporter(stub, host).ImportTypes("tal.TovraCLI.hardware.pci");
  TovraCliCommand pci("hardware.pci", stub);
  for (auto _ : state) benchmark::DoNotOptimize(pci.List({{"class", "0x100"}, {"mask", "0xff"}}));
}
BENCHMARK(BM_CliListAsRecords);

// The envelope alone: an answer of state.range(0) device rows.
void BM_ParseDeviceList(benchmark::State& state) {
  WireValue rows = WireValue::array("ArrayOfTovraCLIStorageCoreDeviceListResult");
  for (int64_t i = 0; i < state.range(0); ++i) {
    rows.append(
        WireValue::object("TovraCLIStorageCoreDeviceListResult",
                          {{"Device", WireValue::string("naa.5000c500d0a1b2" + std::to_string(i))},
                           {"DisplayName", WireValue::string("Local HALVERN Disk")},
                           {"Model", WireValue::string("ST1200MM0099")},
                           {"Size", WireValue::integer(1144641)},
                           {"IsSSD", WireValue::boolean(false)}}));
  }
  // Serialised once, outside the timed loop. The row number ends each device name, so row 7 is
  // "naa.5000c500d0a1b27" and no two rows are equal.
  std::string text = serializeSoapResponse("tal25", "List", rows);
  for (auto _ : state) benchmark::DoNotOptimize(parseSoapResponse(text, "List"));
  // Total bytes parsed, from which the library reports a throughput that can be compared between
  // the two sizes.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseDeviceList)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
