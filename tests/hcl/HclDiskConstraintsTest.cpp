/*
 * Checks the query that turns drive models into the firmware and driver constraints of the
 * installed list. The fixture installs one shared list before each test; a test then passes models
 * and an optional release to `KoraHclUtil::GetDiskHclConstraints`. SCSI drives come back with
 * minimum-firmware constraints, PCIe drives with firmware grouped under a release. `describe`
 * flattens the result to text so that a table can compare content and order at once. Separate
 * tests cover the listing details that text leaves out, and entries that can't be read.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "binding/DataObject.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"

namespace kora {
namespace {

namespace json = boost::json;

// A SCSI drive listed by two vendors and under two part numbers; one listed without releases;
// a PCIe drive whose two driver versions share firmware F1 and whose second driver lists F2
// too; a PCIe drive whose driver versions carry `koraSupport` in the shapes the list allows (an
// object on a driver version without items, a string on an item); a PCIe drive whose device id
// is no PCI id; a SCSI ssd; an entry whose release is not an array of firmware objects.
constexpr const char* kList = R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT",
  "data": {"controller": [], "nic": [],
    "hdd": [
      {"id": 11, "hwglink": "https://hcl/11", "productid": " st1200mm0099 ", "vendor": "harnel",
       "model": " HN1200 ", "partnername": " Harnel Labs ", "partnumber": "pn-1, PN-2",
       "releases": {"Tovra 7.0": [{"firmware": " 0001 "}],
                    "Tovra 8.0": [{"firmware": "0002"}, {}]}},
      {"id": 12, "productid": "ST1200MM0099", "vendor": "Quorra",
       "releases": {"Tovra 8.0": [{"firmware": "Q9"}]}},
      {"productid": "NORELEASES", "vendor": "HARNEL"},
      {"productid": "BROKEN", "vendor": "HARNEL", "releases": {"Tovra 8.0": {"firmware": "1"}}}
    ],
    "ssd": [
      {"id": 20, "hwglink": "https://hcl/20", "vid": "144d", "did": "a824", "svid": "144d",
       "ssid": "a801", "productid": "HNNVME1", "vendor": "Harnel", "model": "NV1",
       "partnername": "Harnel",
       "releases": {"Tovra 8.0": {"koraSupport": ["All Flash"],
                                  "hnnvme": {"1.0": {"firmwares": [{"firmware": "F1"}]},
                                             "1.1": {"firmwares": [{"firmware": "F2"},
                                                                   {"firmware": "F1"}]}},
                                  "hnnvme2": {"2.0": {"type": "inbox", "firmware": "F2"}}},
                    "Tovra 7.0": {}}},
      {"id": 21, "vid": "144d", "did": "a825", "svid": "144d", "ssid": "a802",
       "productid": "HNNVME2", "vendor": "Harnel",
       "releases": {"Tovra 8.0": {"hnnvme": {
         "1.0": {"firmware": "G1", "koraSupport": {"tier": ["AF-8"], "mode": ["Kora"]}},
         "1.1": {"firmwares": [{"firmware": "G2", "koraSupport": "All Flash"}]}}}}},
      {"vid": "144d", "did": "100000825", "productid": "HNWIDE", "vendor": "Harnel",
       "releases": {}},
      {"productid": "HNSAS1", "vendor": "Harnel", "releases": {"Tovra 8.0": [{"firmware": "S1"}]}}
    ]}})";

// An absent part number and an empty one are different inputs, so the parameter is optional and
// passed through unchanged.
KoraDiskModelInfo model(std::string productId, std::string vendor,
                        std::optional<std::string> partNumber = std::nullopt) {
  KoraDiskModelInfo out;
  out.productId = std::move(productId);
  out.vendor = std::move(vendor);
  out.partNumber = std::move(partNumber);
  return out;
}

// One line per record: its key, then "release=firmware" per minimum-firmware constraint and
// "release[firmware(driver version, ...) ...]" per device constraint.
std::string describe(const std::vector<KoraHclDiskConstraint>& constraints) {
  // An absent part number prints as "-" and an empty one as nothing, so "HARNEL|-:" and "HARNEL|:"
  // tell the two apart.
  std::string out;
  for (const KoraHclDiskConstraint& disk : constraints) {
    out += fmt::format("{}|{}|{}:", disk.productId, disk.vendor, disk.partNumber.value_or("-"));
    for (const KoraHclMinFwConstraint& minimum : disk.constraints)
      out += fmt::format(" {}={}", minimum.release, minimum.firmware);
    // Both kinds of constraint go on the same line, so one of the wrong kind shows up in the
    // comparison. A record with neither ends right after the colon.
    for (const KoraHclDeviceConstraint& device : disk.pcieConstraints) {
      out += fmt::format(" {}[", device.release.value_or("-"));
      for (const KoraCompliantFirmware& firmware : device.compliantFirmwares) {
        // Each driver is followed by a comma, the last included, so the expected texts contain
        // forms such as "F1(hnnvme 1.0,hnnvme 1.1,)".
        out += firmware.firmwareVersion + "(";
        for (const KoraCompliantDriver& driver : firmware.compliantDrivers)
          out += fmt::format("{} {},", driver.driverName, driver.driverVersion);
        out += ")";
      }
      out += "]";
    }
    out += "\n";
  }
  return out;
}

class HclDiskConstraintsTest : public test::HclStoreFixture {
 protected:
  // This override replaces the base set-up, so it has to call it explicitly, and before the list
  // is installed.
  void SetUp() override {
    HclStoreFixture::SetUp();
    KoraHclUtil::updateHclDb(json::parse(kList));
  }
};

TEST_F(HclDiskConstraintsTest, ConstraintsPerModel) {
  // No release means that all of an entry's releases are read. `expected` holds one line per
  // record, and an empty string means no records at all.
  struct Case {
    const char* name;
    std::vector<KoraDiskModelInfo> models;
    std::optional<std::string> release;
    const char* expected;
  };
  // Product id, vendor and part number are trimmed and upper-cased for the record key. In "Tovra
  // 8.0" the item without firmware gives "N/A" next to "0002". Part number " pn-2 " finds the
  // entry through the second name in "pn-1, PN-2", while the product id "ANYTHING" is kept as
  // asked. For the PCIe drive, driver 1.0 brings F1; 1.1 lists F2 before F1, so F1 gains a second
  // driver and F2 its first, and 2.0 of hnnvme2 then joins F2.
  const Case cases[] = {
      {"the release asked for, the other vendor's entry left out",
       {model("ST1200MM0099", "Harnel")},
       "Tovra 8.0",
       "ST1200MM0099|HARNEL|-: Tovra 8.0=0002 Tovra 8.0=N/A\n"},
      {"every release when none is asked for, firmware trimmed",
       {model(" st1200mm0099", "harnel ")},
       std::nullopt,
       "ST1200MM0099|HARNEL|-: Tovra 7.0=0001 Tovra 8.0=0002 Tovra 8.0=N/A\n"},
      {"a vendor no entry of the product id has",
       {model("ST1200MM0099", "Zephra")},
       "Tovra 8.0",
       ""},
      {"an unlisted drive", {model("UNKNOWN", "Harnel")}, "Tovra 8.0", ""},
      {"an entry without releases",
       {model("NORELEASES", "harnel")},
       "Tovra 8.0",
       "NORELEASES|HARNEL|-:\n"},
      {"the same model twice: one record, its constraints twice",
       {model("ST1200MM0099", "Harnel"), model("ST1200MM0099", "HARNEL")},
       "Tovra 7.0",
       "ST1200MM0099|HARNEL|-: Tovra 7.0=0001 Tovra 7.0=0001\n"},
      {"found by part number, keyed by it",
       {model("ANYTHING", "Harnel", " pn-2 ")},
       "Tovra 7.0",
       "ANYTHING|HARNEL|PN-2: Tovra 7.0=0001\n"},
      {"an empty part number looks up the product id",
       {model("ST1200MM0099", "Harnel", "")},
       "Tovra 7.0",
       "ST1200MM0099|HARNEL|: Tovra 7.0=0001\n"},
      {"a PCIe drive: firmware in order of first appearance, drivers in order met",
       {model("hnnvme1", "HARNEL")},
       "Tovra 8.0",
       "HNNVME1|HARNEL|-: Tovra 8.0[F1(hnnvme 1.0,hnnvme 1.1,)F2(hnnvme 1.1,hnnvme2 2.0,)]\n"},
      {"a PCIe drive on every release",
       {model("HNNVME1", "Harnel")},
       std::nullopt,
       "HNNVME1|HARNEL|-: Tovra 8.0[F1(hnnvme 1.0,hnnvme 1.1,)F2(hnnvme 1.1,hnnvme2 2.0,)] "
       "Tovra 7.0[]\n"},
      {"a PCIe drive whose koraSupport shapes the query does not read",
       {model("HNNVME2", "Harnel")},
       "Tovra 8.0",
       "HNNVME2|HARNEL|-: Tovra 8.0[G1(hnnvme 1.0,)G2(hnnvme 1.1,)]\n"},
      {"records in the order first stored; a SCSI ssd",
       {model("HNSAS1", "Harnel"), model("UNKNOWN", "Harnel"), model("NORELEASES", "Harnel"),
        model("HNSAS1", "Harnel")},
       "Tovra 8.0",
       "HNSAS1|HARNEL|-: Tovra 8.0=S1 Tovra 8.0=S1\nNORELEASES|HARNEL|-:\n"},
  };
  // A row's models go in as one call, because merging repeated models and the order of the records
  // can only be seen across the whole result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(KoraHclUtil::GetDiskHclConstraints(c.models, c.release)), c.expected);
  }
}

// Covers the fields that `describe` doesn't print: guide id and link, model, partner, part number
// and PCI id.
TEST_F(HclDiskConstraintsTest, ConstraintsCarryTheListing) {
  // "Tovra 7.0" has a single firmware item, hence exactly one constraint. The asserts on size must
  // come before the indexing that follows.
  auto scsi = KoraHclUtil::GetDiskHclConstraints({model("ST1200MM0099", "Harnel")}, "Tovra 7.0");
  ASSERT_EQ(scsi.size(), 1u);
  ASSERT_EQ(scsi[0].constraints.size(), 1u);
  const KoraHclMinFwConstraint& minimum = scsi[0].constraints[0];
  EXPECT_EQ(minimum.hwgId, 11);
  EXPECT_EQ(minimum.hwgLink, "https://hcl/11");
  // The list has " HN1200 " with blanks, and partner names are trimmed in the same way.
  EXPECT_EQ(minimum.model, "HN1200");
  EXPECT_EQ(minimum.partner, "Harnel Labs");
  // The constraint carries the entry's whole part-number text in its own case, unlike the
  // upper-cased single number in a record key.
  EXPECT_EQ(minimum.partNumber, "pn-1, PN-2");

  auto pcie = KoraHclUtil::GetDiskHclConstraints({model("HNNVME1", "Harnel")}, "Tovra 8.0");
  ASSERT_EQ(pcie.size(), 1u);
  ASSERT_EQ(pcie[0].pcieConstraints.size(), 1u);
  const KoraHclDeviceConstraint& device = pcie[0].pcieConstraints[0];
  // The installed list holds the ids as integers; here they are written back as lower-case
  // hexadecimal in the order vendor, device, subsystem vendor, subsystem device.
  EXPECT_EQ(device.pciId, "144d:a824:144d:a801");
  EXPECT_EQ(device.hwgId, 20);
  EXPECT_EQ(device.hwgLink, "https://hcl/20");
  EXPECT_EQ(device.model, "NV1");
  EXPECT_EQ(device.partner, "Harnel");
  EXPECT_EQ(device.partNumber, std::nullopt);

  // A listed drive without releases still yields a record, so a caller can tell it from an
  // unlisted drive, which yields none.
  auto unlisted = KoraHclUtil::GetDiskHclConstraints({model("NORELEASES", "Harnel")});
  ASSERT_EQ(unlisted.size(), 1u);
  EXPECT_TRUE(unlisted[0].constraints.empty());
}

// An entry that can't be read is logged and the exception reaches the caller; the readable first
// model doesn't lead to a partial result.
TEST_F(HclDiskConstraintsTest, UnreadableEntryFailsTheCall) {
  test::LogCapture log;
  EXPECT_THROW(KoraHclUtil::GetDiskHclConstraints(
                   {model("ST1200MM0099", "Harnel"), model("BROKEN", "Harnel")}, "Tovra 8.0"),
               HclFormatError);
  // The message names the release and quotes the offending JSON, an object where an array of
  // firmware items is expected.
  EXPECT_TRUE(log.contains(
      R"(Read Disk HCL constraintexception:Tovra 8.0 is not an array: {"firmware":"1"})"))
      << log.text();
  // Emptied so that the next assertion sees the second call's output alone.
  log.clear();
  // "100000825" has nine hexadecimal digits: 4294967296 + 2085 = 4294969381, beyond the 32-bit
  // limit. The list loads with it, and the query is what refuses it, with a `ValueError`, although
  // the entry's releases are empty.
  EXPECT_THROW(KoraHclUtil::GetDiskHclConstraints({model("HNWIDE", "Harnel")}), ValueError);
  EXPECT_TRUE(
      log.contains("Read Disk HCL constraintexception:The device id 4294969381 is not a "
                   "PCI id (0 to 0xffffffff)"))
      << log.text();
  // A release left out is not read.
  EXPECT_EQ(KoraHclUtil::GetDiskHclConstraints({model("BROKEN", "Harnel")}, "Tovra 7.0").size(),
            1u);
}

}  // namespace
}  // namespace kora
