#include "support/KoraConfigUtil.h"

#include <atomic>
#include <cstdlib>

namespace kora {

namespace {

std::atomic<std::shared_ptr<const FeatureState>>& registrySlot() {
  static std::atomic<std::shared_ptr<const FeatureState>> slot{
      std::make_shared<const FeatureState>()};
  return slot;
}

bool featureOn(std::string_view feature) { return featureState()->get(feature).value_or(false); }

}  // namespace

std::optional<std::filesystem::path> getKoraHealthConfigDir() {
#ifdef _WIN32
  const char* base = std::getenv("HARNEL_CFG_DIR");
  if (!base) return std::nullopt;
  return (std::filesystem::path(base).lexically_normal() / "kora-health");
#else
  return std::filesystem::path("/etc/harnel-kora-health");
#endif
}

void FeatureState::init(bool) {}

std::optional<bool> FeatureState::get(std::string_view) const { return std::nullopt; }

std::shared_ptr<const FeatureState> featureState() { return registrySlot().load(); }

void setFeatureState(std::shared_ptr<const FeatureState> registry) {
  registrySlot().store(registry ? std::move(registry) : std::make_shared<const FeatureState>());
}

bool isKoraCpuCheckEnabled() { return featureOn("KORA_HEALTH_CPU_CHECK"); }

}  // namespace kora
