// A whole host visit, from any host: the bytes are a simulated host's description (its
// inventory, CLI answers and faults), served in-process, and the program logs in, collects,
// checks against the sample list and renders that host's report.
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/RunSequence.h"
#include "app/list/HclDownload.h"
#include "app/visits/HostVisit.h"
#include "binding/SoapStubAdapter.h"
#include "binding/Transport.h"
#include "binding/TypeRegistry.h"
#include "fuzz/SilentConsole.h"
#include "sim/HostFixture.h"
#include "sim/ManagementApi.h"
#include "support/Log.h"

namespace {

// Hands each call straight to the simulated host's API, as its HTTPS server would.
class InProcessTransport : public kora::Transport {
 public:
  explicit InProcessTransport(kora::sim::ManagementApi& api) : api_(api) {}
  kora::HttpAnswer post(const std::string& soapAction, const std::string& envelope) override {
    kora::sim::ApiAnswer answer = api_.handle('"' + soapAction + '"', cookie_, envelope);
    if (!answer.setCookie.empty()) cookie_ = answer.setCookie.substr(0, answer.setCookie.find(';'));
    kora::HttpAnswer http;
    http.status = answer.status;
    // Built, not assigned from the literal: gcc 12 at -O3 takes that assignment for an overlap.
    http.reason = std::string(answer.status == 200 ? "OK" : "Internal Server Error");
    http.contentType = "text/xml; charset=utf-8";
    http.body = std::move(answer.body);
    return http;
  }
  std::string cookie() const override { return cookie_; }
  void close() override {}
  std::string endpoint() const override { return "fuzz-host:443"; }

 private:
  kora::sim::ManagementApi& api_;
  std::string cookie_;
};

void installSampleList() {
  kora::SetupEnv();
  kora::logger().set_level(spdlog::level::off);
  // The process id in the name keeps fuzzing processes that run side by side from sharing one
  // database file.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kora-fuzz-visit-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  kora::fuzz::SilentConsole console;
  kora::DownloadHclUpdates(KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json", console,
                           dir / "korahwg.db", /*askAgain=*/false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (installSampleList(), true);
  (void)installed;
  kora::sim::HostFixture fixture;
  try {
    fixture =
        kora::sim::parseHostFixture(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const kora::sim::FixtureError&) {
    return 0;
  }
  kora::sim::ManagementApi api(fixture);
  kora::TypeRegistry::ThreadScope hostTypes;
  try {
    auto stub = std::make_shared<kora::SoapStubAdapter>(std::make_unique<InProcessTransport>(api),
                                                        "tal.version.version15");
    auto [si, content] = kora::LoginToRagentd(stub, fixture.userName, fixture.password);
    kora::RenderHostReport(kora::CheckCollectedHost(
        kora::CollectLoggedInHost(content, "fuzz-host", fixture.password), "fuzz-host", {}));
  } catch (const std::exception&) {
  }
  return 0;
}
