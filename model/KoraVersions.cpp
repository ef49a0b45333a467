/*
 * Feeds version rows into VersionRegistry and builds the constants that depend on the environment.
 * A table is first checked as a whole, then its rows are added one by one with their parents, and
 * the highest number is announced last. The built-in table is loaded during static initialization,
 * so the base versions its rows refer to must be in the registry by then.
 */
#include "model/KoraVersions.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "binding/VersionRegistry.h"
#include "support/Errors.h"

namespace kora {

namespace {

constexpr std::string_view kKoraNamespace = "kora";
constexpr std::string_view kTalVersionPrefix = "tal.version.version";

std::string baseVersionName(const KoraVersionRow& row) {
  return fmt::format("tal.version.{}", row.baseSuffix);
}

void checkVersionTable(std::span<const KoraVersionRow> rows) {
  std::set<int> numbers;
  std::set<std::string_view> ids;
  for (const auto& row : rows) {
    if (!numbers.insert(row.number).second)
      throw KoraError(fmt::format("Kora QUILL version {} already exists", row.number));
    if (!ids.insert(row.versionId).second)
      throw KoraError(fmt::format("Kora QUILL versionId {} already exists", row.versionId));
    // The result is dropped on purpose: the call is made so that an unknown base version fails
    // here, before the first row has been added.
    VersionRegistry::GetVersionParents(baseVersionName(row));
  }
}

}  // namespace

VersionConstant KORA_VER(std::string_view featureSwitch, std::string_view version) {
  const char* transition = std::getenv("KORA_QUILL_TRANSITION");
  // A variable that is set but empty counts as unset and gives the plain version.
  if (transition && *transition) return {std::string(featureSwitch), std::string(version)};
  return {{}, std::string(version)};
}

const VersionConstant KORA_VER_SINGLE_TIER = KORA_VER("KORA2_SingleTier", KORA_VER20);
const VersionConstant KORA_HWG_NOTIFICATION = KORA_VER("KORA_HWG_NOTIFICATION", KORA_VER21);
const VersionConstant KORA_VER_VMD_VOLUME_CONSTRAINT =
    KORA_VER("ClusterHclDiskDrivesStage3", KORA_VER21);
const VersionConstant KORA_VER_RDMA_NIC_CONSTRAINT = KORA_VER("ClusterHclKoraNic", KORA_VER21);
const VersionConstant KORA_HEALTH_VER_CPU_CHECK = KORA_VER("KORA_HEALTH_CPU_CHECK", KORA_VER21);

void KoraVersions::RegisterVersionTable(std::span<const KoraVersionRow> rows) {
  checkVersionTable(rows);
  std::vector<std::string_view> registered;
  const KoraVersionRow* newest = nullptr;
  for (const auto& row : rows) {
    VersionRegistry::AddVersion(row.name, kKoraNamespace, row.versionId,
                                row.name == KORA_INIT_VERSION, kKoraNamespace);
    registered.push_back(row.name);
    // The current row is already in the list, so a version also becomes its own parent: row 5 gets
    // versions 3, 4 and 5.
    for (std::string_view earlier : registered)
      VersionRegistry::AddVersionParent(row.name, earlier);
    for (const auto& parent : VersionRegistry::GetVersionParents(baseVersionName(row)))
      VersionRegistry::AddVersionParent(row.name, parent);
    if (!newest || row.number > newest->number) newest = &row;
  }
  if (newest) VersionRegistry::AddNewestVersion(newest->name);
}

void KoraVersions::Load() {
  static std::once_flag once;
  // If registration throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] { RegisterVersionTable(kKoraVersionTable); });
}

void SetupTalVersions() {
  const std::string version = fmt::format("{}20", kTalVersionPrefix);
  VersionRegistry::AddVersion(version, "tal25", "5.5", false, "tal25");
  // The bound includes 20, which makes this version its own parent too.
  for (int n = 1; n <= 20; ++n)
    VersionRegistry::AddVersionParent(version, fmt::format("{}{}", kTalVersionPrefix, n));
}

namespace {

// The product's versions exist before any declaration names them.
[[maybe_unused]] const bool kLoadedAtStart = (KoraVersions::Load(), true);

}  // namespace

}  // namespace kora
