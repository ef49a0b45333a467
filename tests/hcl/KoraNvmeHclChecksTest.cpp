/*
 * Checks the two NVMe tables of KoraNvmeHclChecks: drives that cannot be identified, and drives
 * with their place on the compatibility list. Nearly all cases feed in the same small cluster,
 * whose controllers each stand for one outcome, and compare labels, columns and rows as plain
 * strings. The later cases vary the perspective, the cluster, the configuration and the
 * installer's disks, which change the number of columns, the certification or the rows shown.
 * Feature switches and an environment variable are process-wide, so a case that sets them also
 * restores them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "binding/DataObject.h"
#include "fakes/FakeHealthService.h"
#include "fakes/LogCapture.h"
#include "hcl/KoraNvmeHclChecks.h"

namespace kora {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Columns = std::vector<std::pair<std::string, std::string>>;

const std::string kGroup = "com.harnel.kora.health.test.hcl";

KoraHclDiskInfo disk(std::string name, std::optional<std::string> uuid = std::nullopt) {
  KoraHclDiskInfo out;
  out.deviceName = std::move(name);
  out.uuid = std::move(uuid);
  return out;
}

KoraHclControllerInfo nvme(std::string name, std::int64_t vendor, std::int64_t device,
                           std::int64_t subVendor, std::int64_t subDevice) {
  KoraHclControllerInfo out;
  out.deviceName = std::move(name);
  out.controllerType = KoraControllerType::NVMe;
  out.vendorId = vendor;
  out.deviceId = device;
  out.subVendorId = subVendor;
  out.subDeviceId = subDevice;
  // Each controller starts with exactly one guide entry, which makes it identifiable. Cases that
  // need ambiguity add a second one.
  out.hwgEntryInfo.emplace_back().hwgId = 11;
  return out;
}

// Two hosts: a listed drive, an unidentifiable one (two guide entries, no choice) and a SCSI
// controller on h1; a drive off the list and a listed one only for the disk-group architecture,
// identified by the user's choice, on h2.
HostControllers smallCluster() {
  KoraHclControllerInfo listed = nvme("hnhba0", 0x8086, 0x0a54, 0x8086, 0x4802);
  listed.deviceOnHcl = true;
  listed.koraCompatibility =
      std::vector<KoraConfigType>{KoraConfigType::kora, KoraConfigType::koraPex};
  // The first disk has a uuid and the second does not, so the installer case can match this one by
  // name.
  listed.disks = std::vector<KoraHclDiskInfo>{disk("hnd0", "u0"), disk("hnd9")};

  KoraHclControllerInfo unidentifiable = nvme("hnhba1", 0x144d, 0xa80a, 0x144d, 0xa801);
  unidentifiable.deviceOnHcl = true;
  // Two entries and no user choice make the drive unidentifiable, although it is marked as being
  // on the list.
  unidentifiable.hwgEntryInfo.emplace_back().hwgId = 12;
  unidentifiable.usedByKora = false;
  unidentifiable.disks = std::vector<KoraHclDiskInfo>{disk("hnd1")};

  KoraHclControllerInfo scsi;
  scsi.deviceName = "hnhba2";
  // Must not show up in either table, since only NVMe controllers are listed.
  scsi.controllerType = KoraControllerType::SCSI;

  KoraHclControllerInfo offList = nvme("hnhba0", 0x1c5c, 0x1327, 0, 0);
  offList.deviceOnHcl = false;
  // Missing sub-ids are printed as zeros, so this drive appears as "1c5c,1327,0000,0000". It also
  // has no disks, which shows as "--".
  offList.subVendorId.reset();
  offList.subDeviceId.reset();

  KoraHclControllerInfo chosen = nvme("hnhba3", 0x15b7, 0x5009, 0x15b7, 0x5009);
  chosen.deviceOnHcl = true;
  chosen.koraCompatibility = std::vector<KoraConfigType>{KoraConfigType::kora};
  chosen.hwgEntryInfo.emplace_back().hwgId = 13;
  // Also two entries, but the choice matches the second, so the drive counts as identified and
  // stays out of the first table.
  chosen.userSelectedHwgId = 13;
  chosen.disks = std::vector<KoraHclDiskInfo>{disk("hnd5", "u5")};

  return {{"h1", {listed, unidentifiable, scsi}}, {"h2", {offList, chosen}}};
}

Rows rowsOf(const KoraClusterHealthTest& test) {
  Rows out;
  // Only the first detail table is read, in the order the check produced it.
  for (const auto& row : test.testDetails.items().at(0).rows) out.push_back(row.values.items());
  return out;
}

Columns columnsOf(const KoraClusterHealthTest& test) {
  Columns out;
  for (const auto& column : test.testDetails.items().at(0).columns)
    out.emplace_back(column.label, column.type);
  return out;
}

std::string column(const std::string& test, const std::string& name) {
  return kGroup + "." + test + ".testResult." + name;
}

class KoraNvmeHclChecksTest : public ::testing::Test {
 protected:
  test::FakeHealthService service;
  test::FakeHealthCluster diskGroupCluster{false};
  HostInfos hostInfos;
};

TEST_F(KoraNvmeHclChecksTest, IdentifiableTableListsDrivesThatMatchSeveralEntries) {
  const auto test =
      KoraNvmeHclChecks::GetNvmeIdentifiableTestResult(smallCluster(), service, hostInfos);
  EXPECT_EQ(test.testId, "com.harnel.kora.health.test.nvmeidentifiable");
  EXPECT_EQ(test.testName, "text:" + kGroup + ".nvmeIdentifiable.testName");
  EXPECT_EQ(test.testDescription, "desc:nvmeIdentifiable");
  EXPECT_EQ(test.testShortDescription, "short:nvmeIdentifiable");
  EXPECT_EQ(test.testHealth, "yellow");
  // The action is present in both outcomes; only its enabled flag depends on whether there is a
  // drive to choose for.
  ASSERT_EQ(test.testActions.size(), 1u);
  EXPECT_EQ(test.testActions[0].actionLabel, "SelectNvme");
  EXPECT_EQ(test.testActions[0].actionId, "selectnvme");
  EXPECT_TRUE(test.testActions[0].enabled);
  EXPECT_EQ(test.testDetails.items().at(0).label,
            "text:" + kGroup + ".nvmeIdentifiable.testResult.label");
  EXPECT_EQ(columnsOf(test), (Columns{{column("nvmeIdentifiable", "columnHost"), "dynamic"},
                                      {column("nvmeIdentifiable", "columnDevice"), "string"},
                                      {column("nvmeIdentifiable", "columnPCIID"), "string"}}));
  // Of five controllers one remains: hnhba3 has two entries as well, but a choice was made for it.
  // The ids are four lower-case hex digits each.
  EXPECT_EQ(rowsOf(test), (Rows{{"host:h1", "hnhba1", "144d,a80a,144d,a801"}}));

  const auto none = KoraNvmeHclChecks::GetNvmeIdentifiableTestResult({}, service, hostInfos);
  EXPECT_EQ(none.testHealth, "green");
  EXPECT_FALSE(none.testActions.items().at(0).enabled);
  EXPECT_TRUE(rowsOf(none).empty());
}

TEST_F(KoraNvmeHclChecksTest, IdsThatAreNoPciIdsFailTheTables) {
  // One value below zero and the first one that no longer fits into 32 bits: 0xffffffff + 1.
  for (std::int64_t wrong : {std::int64_t{-1}, std::int64_t{0x100000000}}) {
    SCOPED_TRACE(wrong);
    HostControllers controllers = smallCluster();
    controllers[0].second[1].subDeviceId = wrong;  // the unidentifiable drive of h1: both tables
    EXPECT_THROW(KoraNvmeHclChecks::GetNvmeIdentifiableTestResult(controllers, service, hostInfos),
                 ValueError);
    EXPECT_THROW(KoraNvmeHclChecks::GetNvmeOnHclTestResult(controllers, service, diskGroupCluster,
                                                           hostInfos),
                 ValueError);
  }
}

TEST_F(KoraNvmeHclChecksTest, OnListTableForTheDefaultView) {
  const auto test = KoraNvmeHclChecks::GetNvmeOnHclTestResult(smallCluster(), service,
                                                              diskGroupCluster, hostInfos);
  EXPECT_EQ(test.testId, "com.harnel.kora.health.test.nvmeonhcl");
  EXPECT_EQ(test.testName, "text:" + kGroup + ".nvmeOnHcl.testName");
  EXPECT_EQ(test.testHealth, "yellow");
  EXPECT_TRUE(test.testActions.empty());
  EXPECT_EQ(columnsOf(test),
            (Columns{{column("nvmeOnHcl", "columnHost"), "dynamic"},
                     {column("nvmeOnHcl", "columnDevice"), "string"},
                     {column("nvmeOnHcl", "columnDeviceName"), "string"},
                     {column("nvmeOnHcl", "columnDeviceCertified"), "healthWithString"},
                     {column("nvmeOnHcl", "columnPCIID"), "string"}}));
  // Being unidentified takes precedence over being on the list, so hnhba1 shows info rather than
  // green. The single uncertified drive turns the whole test yellow. Of the two disks of the first
  // controller only hnd0 is named.
  EXPECT_EQ(rowsOf(test),
            (Rows{{"host:h1", "hnhba0", "hnd0", "green#common.certified", "8086,0a54,8086,4802"},
                  {"host:h1", "hnhba1", "hnd1", "info#common.unidentified", "144d,a80a,144d,a801"},
                  {"host:h2", "hnhba0", "--", "yellow#common.uncertified", "1c5c,1327,0000,0000"},
                  {"host:h2", "hnhba3", "hnd5", "green#common.certified", "15b7,5009,15b7,5009"}}));
}

TEST_F(KoraNvmeHclChecksTest, DeployAssistAddsTheUsedByKoraColumnFourth) {
  const auto test = KoraNvmeHclChecks::GetNvmeOnHclTestResult(
      smallCluster(), service, diskGroupCluster, hostInfos, "deployAssist");
  const Columns columns = columnsOf(test);
  // The five columns of the default view plus one. It is inserted, not appended, so certification
  // moves from index 3 to 4.
  ASSERT_EQ(columns.size(), 6u);
  EXPECT_EQ(columns[3],
            (std::pair<std::string, std::string>{
                "text:" + kGroup + ".controllerOnHcl.testResult.columnUsedByKora", "string"}));
  // The texts of this column use the controllerOnHcl keys, while the part after the @ names the
  // NVMe test.
  const std::string yes =
      "text:" + kGroup + ".controllerOnHcl.testResult.contentUsedByKoraYes@nvmeOnHcl";
  const std::string no =
      "text:" + kGroup + ".controllerOnHcl.testResult.contentUsedByKoraNo@nvmeOnHcl";
  const Rows rows = rowsOf(test);
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 6u);
  // This controller never had usedByKora set and still reads as used; only the explicit false on
  // hnhba1 gives No.
  EXPECT_EQ(rows[0][3], yes);
  EXPECT_EQ(rows[1][3], no);
  EXPECT_EQ(rows[1][4], "info#common.unidentified");
}

TEST_F(KoraNvmeHclChecksTest, SingleTierChecksTheConfigurationType) {
  const auto test = KoraNvmeHclChecks::GetNvmeOnHclTestResult(
      smallCluster(), service, diskGroupCluster, hostInfos, "KoraPexPreChecks");
  const Columns columns = columnsOf(test);
  // Five basic columns, the used-by column, and two for the configuration type at the end.
  ASSERT_EQ(columns.size(), 8u);
  EXPECT_EQ(columns[6],
            (std::pair<std::string, std::string>{column("nvmeOnHcl", "columnUseFor"), "string"}));
  EXPECT_EQ(columns[7], (std::pair<std::string, std::string>{
                            column("nvmeOnHcl", "columnCompatibility"), "string"}));
  const Rows rows = rowsOf(test);
  ASSERT_EQ(rows.size(), 4u);
  // The first four cells are skipped, leaving certification, ids, the type checked and the types
  // supported.
  EXPECT_EQ((std::vector<std::string>(rows[0].begin() + 4, rows[0].end())),
            (std::vector<std::string>{"green#common.certified", "8086,0a54,8086,4802", "Kora PEX",
                                      "Kora, Kora PEX"}));
  // Listed, but only for the disk-group architecture.
  EXPECT_EQ((std::vector<std::string>(rows[3].begin() + 4, rows[3].end())),
            (std::vector<std::string>{"yellow#common.uncertified", "15b7,5009,15b7,5009",
                                      "Kora PEX", "Kora"}));
  // The drive off the list has no compatibility record, which gives an empty cell instead of a
  // missing one.
  EXPECT_EQ(rows[2].back(), "");
  EXPECT_EQ(test.testHealth, "yellow");
}

TEST_F(KoraNvmeHclChecksTest, InstallerKeepsOnlyTargetDisksAndLeavesTheRecordsAlone) {
  const HostControllers cluster = smallCluster();
  // The cluster is a named constant here so that it can be inspected after the call. The
  // installer's list mixes a device name, hnd9, with a uuid, u5, and either may match.
  const auto test = KoraNvmeHclChecks::GetNvmeOnHclTestResult(
      cluster, service, diskGroupCluster, hostInfos, "orvelsaInstallerForKoraPex", std::nullopt,
      KoraInstallerSpec{{"hnd9", "u5"}});
  Rows shown;
  // Only host, controller and disk matter here. The first controller now shows hnd9, because hnd0
  // is not a target and was filtered out before the name was chosen.
  for (const auto& row : rowsOf(test)) shown.push_back({row[0], row[1], row[2]});
  // hnhba1 and the drive without disks have no target disk; hnhba3 is kept by its disk's uuid.
  EXPECT_EQ(shown, (Rows{{"host:h1", "hnhba0", "hnd9"}, {"host:h2", "hnhba3", "hnd5"}}));
  // Filtering must work on a copy: the caller's record still has both disks.
  EXPECT_EQ(cluster[0].second[0].disks.size(), 2u);

  // Outside the installer perspective the disk names do not filter.
  const auto all = KoraNvmeHclChecks::GetNvmeOnHclTestResult(
      cluster, service, diskGroupCluster, hostInfos, "KoraPexPreChecks", std::nullopt,
      KoraInstallerSpec{{"hnd9"}});
  EXPECT_EQ(rowsOf(all).size(), 4u);
}

TEST_F(KoraNvmeHclChecksTest, SingleTierClusterIsAskedOnlyAwayFromAHost) {
  test::ScopedFeatures features({"KORA2_Configure"});
  test::FakeHealthCluster singleTier(true);
  // The column count tells the two modes apart: 5 in the default view, 7 once the two
  // configuration type columns are added.
  auto columnsFor = [&](const KoraHealthCluster& cluster,
                        const std::optional<KoraClusterConfig>& config) {
    return columnsOf(KoraNvmeHclChecks::GetNvmeOnHclTestResult(smallCluster(), service, cluster,
                                                               hostInfos, "defaultView", config))
        .size();
  };
  EXPECT_EQ(columnsFor(singleTier, std::nullopt), 7u);
  EXPECT_EQ(columnsFor(diskGroupCluster, std::nullopt), 5u);
  // A given configuration wins over the cluster's own answer, here turning a disk-group cluster
  // into a single-tier table.
  EXPECT_EQ(columnsFor(diskGroupCluster, KoraClusterConfig{true}), 7u);
  {
    test::LogCapture log;
    // A cluster that fails when asked is treated as not single-tier. The table is still produced,
    // and the failure is only logged.
    EXPECT_EQ(columnsFor(test::FakeHealthCluster(true, true), std::nullopt), 5u);
    EXPECT_TRUE(log.contains("Fail to get koraPexEnabled in cluster"));
  }
  // In this mode the cluster is not asked, so the same single-tier cluster that gave 7 columns
  // above now gives 5.
  setenv("KORA_TOVRA_MODE", "True", 1);
  EXPECT_EQ(columnsFor(singleTier, std::nullopt), 5u);
  // The environment outlives the test, so the variable must go before other tests in the process
  // run.
  unsetenv("KORA_TOVRA_MODE");
}

TEST_F(KoraNvmeHclChecksTest, NoNvmeControllersIsGreen) {
  // A host with no controllers adds no row, and a table without rows counts as healthy rather than
  // unknown.
  const auto test =
      KoraNvmeHclChecks::GetNvmeOnHclTestResult({{"h1", {}}}, service, diskGroupCluster, hostInfos);
  EXPECT_EQ(test.testHealth, "green");
  EXPECT_TRUE(rowsOf(test).empty());
}

}  // namespace
}  // namespace kora
