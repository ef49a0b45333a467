#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <memory>
#include <string>

#include "binding/CertificatePin.h"
#include "fakes/FakeHclStoreServices.h"
#include "fakes/TempDir.h"
#include "hcl/KoraHclUtil.h"
#include "support/FileUtil.h"
#include "support/SslMode.h"

namespace kora::test {

/// A small list in the feed form: one controller, a physical NIC section, the given time.
inline std::string feedList(const std::string& updated = "March 14, 2023, 09:30 PM PDT",
                            const std::string& model = "Pelra N730") {
  return R"({"data":{"controller":[{"vid":"1000","did":"005d","svid":"1028","ssid":"1f49",)"
         R"("model":")" +
         model +
         R"(","releases":{}}],"pnic":[{"vid":"8086"}]},"eula":{},)"
         R"("jsonUpdatedTime":")" +
         updated + R"(","supportedReleases":["Tovra 8.0"]})";
}

/// A store reset to its start in host mode (as the console program runs it), writing to
/// korahwg.db in a fresh directory, with recording services; everything put back afterwards.
class HclStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    KoraHclUtil::reset();
    KoraHclUtil::setServices(services);
    KoraHclUtil::setHostFile(dir / "host-korahwg.db");
    KoraHclUtil::setFilenameOverride(dbFile);
    setenv("KORA_TOVRA_MODE", "True", 1);
  }

  void TearDown() override {
    unsetenv("KORA_TOVRA_MODE");
    KoraHclUtil::reset();
    SslMode::reset();
    CertificatePin::reset();
  }

  static void centralMode() { unsetenv("KORA_TOVRA_MODE"); }

  static std::string currentModel() {
    auto db = KoraHclUtil::getHclDb();
    const auto& controllers = db->at("data").at("controller").as_array();
    return controllers.empty() ? "" : std::string(controllers[0].at("model").as_string());
  }

  TempDir dir;
  std::filesystem::path dbFile = dir / "korahwg.db";
  std::shared_ptr<FakeHclStoreServices> services = std::make_shared<FakeHclStoreServices>();
};

}  // namespace kora::test
