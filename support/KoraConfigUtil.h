#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace kora {

/// The health service's configuration directory ("/etc/harnel-kora-health"; on Windows
/// HARNEL_CFG_DIR joined with "kora-health", or none when that variable is not set).
std::optional<std::filesystem::path> getKoraHealthConfigDir();

/// The registry of named product features that the feature switches consult. This program's
/// own registry knows no feature; a build or a test may supply one that does.
class FeatureState {
 public:
  virtual ~FeatureState() = default;
  virtual void init(bool enableLogging);
  /// The state of `feature`, or nullopt when the registry does not know it (read as off).
  virtual std::optional<bool> get(std::string_view feature) const;
};

/// The registry in use; the empty one unless setFeatureState replaced it.
std::shared_ptr<const FeatureState> featureState();
/// Replaces the registry (null restores the empty one).
void setFeatureState(std::shared_ptr<const FeatureState> registry);

/// The processor check's feature state ("KORA_HEALTH_CPU_CHECK"); off unless the registry
/// knows the feature and has it on.
bool isKoraCpuCheckEnabled();

}  // namespace kora
