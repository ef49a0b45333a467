#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>

#include "binding/RecordJson.h"
#include "fakes/HclStoreFixture.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace json = boost::json;

// The sample list and a host of eight controllers (certified, firmware off the list, personality
// firmware, two NVMe drives, a subsystem-id fallback onto an unlisted release, an unlisted
// controller, one without PCI ids) checked as the program checks them, compared whole with the
// reviewed result. KORA_UPDATE_GOLDEN=1 rewrites the result file instead.
class HclCheckGoldenTest : public test::HclStoreFixture {};

TEST_F(HclCheckGoldenTest, SampleHostCheckedResult) {
  const std::string dirName = KORA_SOURCE_DIR "/fixtures/hcl/check/";
  RegisterKoraHclHostTypes();
  KoraHclUtil::updateHclDb(readHclDocumentFile(KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json"));
  AnyRecord record =
      recordFromJson("tal.host.KoraHostHclInfo",
                     json::parse(readFile(dirName + "host.json")).as_object(), UnknownFields::Fail);
  auto& host = dynamic_cast<KoraHostHclInfo&>(*record);
  KoraHclUtil::CheckAllAgainstHcl(host, std::nullopt, true);

  json::object checked = toJson(host);
  if (std::getenv("KORA_UPDATE_GOLDEN")) {
    writeFile(dirName + "host-checked.json", json::serialize(checked) + "\n");
  }
  EXPECT_EQ(checked, json::parse(readFile(dirName + "host-checked.json")));
}

}  // namespace
}  // namespace kora
