/*
 * Builds two result tables for NVMe controllers, one listing those whose list entry is ambiguous
 * and one giving a certification verdict per controller. Both walk the hosts in the caller's
 * order, skip other controller types and share the identifiability test, so a controller from the
 * first table, where the second lists it, shows as "info" there. The second table has optional
 * columns that depend on the perspective and the architecture, and its rows must be filled in the
 * same order as its columns. The verdict strings also feed that test's overall health.
 */
#include "hcl/KoraNvmeHclChecks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "hcl/HclSnapshot.h"
#include "hcl/KoraHclCompatibleMode.h"
#include "hcl/KoraHealthQueries.h"
#include "support/Log.h"

namespace kora {
namespace {

// A controller of unknown type counts as not NVMe and is left out of both tables.
bool isNvme(const KoraHclControllerInfo& controller) {
  return controller.controllerType && *controller.controllerType == KoraControllerType::NVMe;
}

bool listsType(const Array<KoraConfigType>& types, const KoraConfigType& type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool isOneOf(std::string_view perspective, std::initializer_list<std::string_view> perspectives) {
  return std::find(perspectives.begin(), perspectives.end(), perspective) != perspectives.end();
}

}  // namespace

// A selected id of 0 counts as no selection. Two entries with id 0 or none give false; two entries
// with id 7 give true, and so does a list of one entry or none.
bool KoraNvmeHclChecks::_isTheNvmeIdentifiable(const KoraHclControllerInfo& controller) {
  return !(controller.hwgEntryInfo.size() > 1 && controller.userSelectedHwgId.value_or(0) == 0);
}

std::string KoraNvmeHclChecks::_getHexPciIdStr(const KoraHclControllerInfo& controller) {
  return pciIdText(PciId{controller.vendorId.value_or(0), controller.deviceId.value_or(0),
                         controller.subVendorId.value_or(0), controller.subDeviceId.value_or(0)},
                   ',');
}

std::string KoraNvmeHclChecks::_getNvmeHealthStatus(
    const KoraHclControllerInfo& controller, const std::optional<KoraConfigType>& configType) {
  // Tested first, so an ambiguous controller is "info" even when deviceOnHcl is set.
  if (!_isTheNvmeIdentifiable(controller)) return "info#common.unidentified";
  if (controller.deviceOnHcl.value_or(false) &&
      (!configType || listsType(controller.koraCompatibility, *configType)))
    return "green#common.certified";
  return "yellow#common.uncertified";
}

KoraClusterHealthTest KoraNvmeHclChecks::GetNvmeIdentifiableTestResult(
    const HostControllers& controllers, KoraHealthService& service, const HostInfos& hostInfos) {
  KoraClusterHealthResultTable table = KoraHclTestKeys::table(
      service, kNvmeIdentifiable,
      {{"columnHost", "dynamic"}, {"columnDevice", "string"}, {"columnPCIID", "string"}});
  for (const auto& [host, hostControllers] : controllers) {
    for (const KoraHclControllerInfo& controller : hostControllers) {
      if (!isNvme(controller) || _isTheNvmeIdentifiable(controller)) continue;
      KoraClusterHealthResultRow row;
      row.values = std::vector<std::string>{service.dynamicHostRef(hostInfos, host),
                                            controller.deviceName, _getHexPciIdStr(controller)};
      table.rows.push_back(std::move(row));
    }
  }
  // Read before the table is moved into the test. It decides both the colour and whether the
  // action is enabled; the action itself is added either way.
  const bool found = !table.rows.empty();
  KoraClusterHealthTest test = KoraHclTestKeys::test(service, kNvmeIdentifiable,
                                                     found ? "yellow" : "green", std::move(table));
  test.testActions.push_back(service.CreateHealthAction("SelectNvme", "selectnvme", found));
  return test;
}

KoraClusterHealthTest KoraNvmeHclChecks::GetNvmeOnHclTestResult(
    const HostControllers& controllers, KoraHealthService& service,
    const KoraHealthCluster& cluster, const HostInfos& hostInfos, std::string_view perspective,
    const std::optional<KoraClusterConfig>& clusterConfig,
    const std::optional<KoraInstallerSpec>& installerSpec) {
  const bool showUsedByKora =
      isOneOf(perspective, {kPerspectiveDeployAssist, kPerspectiveBeforeConfigureHost,
                            kPerspectiveKoraPexPreChecks, kPerspectiveInstallerForKoraPex});
  const std::optional<KoraConfigType> configType =
      KoraHclTestKeys::isSingleTier(cluster, clusterConfig, perspective)
          ? std::optional(KoraConfigType::koraPex)
          : std::nullopt;

  KoraClusterHealthResultTable table =
      KoraHclTestKeys::table(service, kNvmeOnHcl,
                             {{"columnHost", "dynamic"},
                              {"columnDevice", "string"},
                              {"columnDeviceName", "string"},
                              {"columnDeviceCertified", "healthWithString"},
                              {"columnPCIID", "string"}});
  // Position of the extra column: host, device and device name take 0 to 2, and the verdict moves
  // from 3 to 4. The row values below are inserted at the same index, so heading and cell stay
  // aligned.
  constexpr std::size_t kUsedByKoraAt = 3;
  if (showUsedByKora) {
    KoraClusterHealthResultColumnInfo column;
    column.label = service.get_text(
        fmt::format("{}.{}.{}", hclGroupKey, kControllerOnHcl, "testResult.columnUsedByKora"));
    column.type = "string";
    auto& columns = table.columns.items();
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(kUsedByKoraAt), std::move(column));
  }
  // These two go at the end, which leaves index 3 valid; the rows append their mode and
  // compatibility values in the same order.
  if (configType) {
    const std::string base = KoraHclTestKeys::keyBase(kNvmeOnHcl);
    for (auto& column : service.CreateHealthColumns(
             {{fmt::format("{}.{}", base, "testResult.columnUseFor"), "string"},
              {fmt::format("{}.{}", base, "testResult.columnCompatibility"), "string"}}))
      table.columns.push_back(std::move(column));
  }

  // Stays unset outside the installer perspective or when no disk names are given, and then no
  // controller is filtered out. isTarget dereferences it, so it may be called only when this is
  // set.
  std::optional<std::vector<std::string>> targets;
  if (perspective == kPerspectiveInstallerForKoraPex && installerSpec &&
      !installerSpec->diskNames.empty()) {
    targets = installerSpec->diskNames;
    logger().debug("Target disks for the installer: {}", fmt::join(*targets, ", "));
  }
  auto isTarget = [&](const KoraHclDiskInfo& disk) {
    return std::find(targets->begin(), targets->end(), disk.deviceName) != targets->end() ||
           (disk.uuid && std::find(targets->begin(), targets->end(), *disk.uuid) != targets->end());
  };

  std::vector<std::optional<std::string>> colours;
  for (const auto& [host, hostControllers] : controllers) {
    for (const KoraHclControllerInfo& given : hostControllers) {
      if (!isNvme(given)) continue;
      // A copy, because narrowing the disks must not touch the caller's record. The disk name
      // shown and the controller passed to IsUsedByKora then reflect the kept disks alone.
      KoraHclControllerInfo controller = given;
      if (targets) {
        std::vector<KoraHclDiskInfo> kept;
        for (const KoraHclDiskInfo& disk : controller.disks)
          if (isTarget(disk)) kept.push_back(disk);
        // With targets set, a controller that has no matching disk, or no disks at all, gets no
        // row and does not count towards the health.
        if (kept.empty()) continue;
        controller.disks = std::move(kept);
      }
      std::string health = _getNvmeHealthStatus(controller, configType);
      // Keeps the part before '#': "yellow#common.uncertified" gives "yellow". This must come
      // before `health` is moved into the row.
      colours.emplace_back(health.substr(0, health.find('#')));
      KoraClusterHealthResultRow row;
      row.values = std::vector<std::string>{
          service.dynamicHostRef(hostInfos, host), controller.deviceName,
          controller.disks.empty() ? "--" : controller.disks.front().deviceName, std::move(health),
          _getHexPciIdStr(controller)};
      if (showUsedByKora) {
        const char* answer = IsUsedByKora(controller) ? "testResult.contentUsedByKoraYes"
                                                      : "testResult.contentUsedByKoraNo";
        auto& values = row.values.items();
        values.insert(
            values.begin() + static_cast<std::ptrdiff_t>(kUsedByKoraAt),
            service.get_text(fmt::format("{}.{}.{}", hclGroupKey, kControllerOnHcl, answer),
                             std::string(kNvmeOnHcl)));
      }
      if (configType) {
        row.values.push_back(KoraHclCompatibleMode::ConvertModeToHcl(*configType));
        row.values.push_back(KoraHclTestKeys::modeStrings(controller.koraCompatibility));
      }
      table.rows.push_back(std::move(row));
    }
  }
  // One uncertified controller among unidentified ones gives "yellow", since yellow outranks info;
  // with no rows the result is "green".
  return KoraHclTestKeys::test(service, kNvmeOnHcl, KoraHealthQueries::aggregateHealth(colours),
                               std::move(table));
}

}  // namespace kora
