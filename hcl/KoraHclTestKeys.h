#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hcl/KoraClusterHealthTypes.h"
#include "hcl/KoraHealthService.h"
#include "model/KoraHclHostTypes.h"

namespace kora {

/// The group of the compatibility health tests.
inline constexpr std::string_view hclGroupKey = "com.harnel.kora.health.test.hcl";

/// Who asks for a health test.
inline constexpr std::string_view kPerspectiveDefaultView = "defaultView";
inline constexpr std::string_view kPerspectiveDeployAssist = "deployAssist";
inline constexpr std::string_view kPerspectiveBeforeConfigureHost = "beforeConfigureHost";
inline constexpr std::string_view kPerspectiveKoraPexPreChecks = "KoraPexPreChecks";
inline constexpr std::string_view kPerspectiveInstallerForKoraPex = "orvelsaInstallerForKoraPex";

/// The message keys and labels the compatibility health tests share.
class KoraHclTestKeys {
 public:
  /// "<group>.<test>".
  static std::string keyBase(std::string_view testId);
  /// "<group>.<test>.testResult.<column>".
  static std::string columnKey(std::string_view testId, std::string_view column);
  static std::string tableLabelKey(std::string_view testId);
  static std::string testNameKey(std::string_view testId);
  /// A table of the test with columns (name, type) labelled by their keys.
  static KoraClusterHealthResultTable table(
      KoraHealthService& service, std::string_view testId,
      const std::vector<std::pair<std::string, std::string>>& columns);
  /// Whether the tests treat the cluster as single-tier: away from a hypervisor host when the
  /// cluster runs it, and always for the single-tier pre-checks and installer.
  static bool isSingleTier(const KoraHealthCluster& cluster,
                           const std::optional<KoraClusterConfig>& clusterConfig,
                           std::string_view perspective);
  /// The list mode strings of `types`, joined by ", ".
  static std::string modeStrings(const Array<KoraConfigType>& types);
  /// The test record: id, name, descriptions, health and the table as its details.
  static KoraClusterHealthTest test(KoraHealthService& service, std::string_view testId,
                                    std::string health, KoraClusterHealthResultTable table);
};

}  // namespace kora
