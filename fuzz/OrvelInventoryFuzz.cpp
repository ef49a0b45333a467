// A central server's inventory, from any bytes: the simulator's reading of the inventory file,
// and the program's walk of what the server then answers, with the patterns applied.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "app/visits/OrvelInventory.h"
#include "binding/BindingErrors.h"
#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"
#include "sim/InProcessTransport.h"
#include "sim/OrvelInventory.h"

namespace {

// Every host is served from one fixture read once: the bytes choose the inventory, not files.
std::shared_ptr<const kora::sim::HostFixture> theFixture(const std::string&) {
  static const auto fixture = std::make_shared<const kora::sim::HostFixture>(
      kora::sim::loadHostFixture(KORA_SOURCE_DIR "/fixtures/hosts/accept-80u1.json"));
  return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kora::sim::OrvelInventory served;
  try {
    served = kora::sim::parseOrvelInventory(
        std::string_view(reinterpret_cast<const char*>(data), size), &theFixture);
  } catch (const kora::sim::FixtureError&) {
    return 0;
  }
  const std::string user = served.userName;
  const std::string password = served.password;
  kora::sim::ManagementApi api(std::move(served));
  auto stub = std::make_shared<kora::SoapStubAdapter>(
      std::make_unique<kora::sim::InProcessTransport>(api), "tal.version.version15");
  try {
    kora::ServiceInstance si("ServiceInstance", stub);
    kora::ServiceContent content = si.RetrieveServiceContent();
    content.sessionManager.Login(user, password);
    kora::OrvelInventory inventory = kora::WalkOrvelInventory(
        content.rootFolder.ref(),
        [&](std::size_t count,
            const std::function<void(std::size_t, const std::shared_ptr<kora::StubAdapter>&)>&
                task) {
          for (std::size_t i = 0; i < count; ++i) task(i, stub);
        });
    kora::SelectOrvelClusters(inventory, {"*"}, {"*"});
  } catch (const kora::KoraError&) {
  }
  return 0;
}
