#include "support/KoraTextProviders.h"

#include <map>
#include <mutex>
#include <utility>

namespace kora {

std::string KoraTextProviders::catalogPattern(
    const std::string& name, const std::optional<std::filesystem::path>& resourcePath) {
  const std::filesystem::path resources = resourcePath.value_or(healthResourcesDirectory());
  return (resources / "locale" / "{0}" / (name + ".hmsg")).string();
}

std::shared_ptr<TextProvider> KoraTextProviders::getProvider(
    const std::string& name, const std::optional<std::filesystem::path>& resourcePath) {
  using Key = std::pair<std::string, std::string>;
  static std::mutex mutex;
  static std::map<Key, std::shared_ptr<TextProvider>> cache;
  // Keyed by the directory itself, so that the default follows where the catalogs are installed.
  Key key{name, resourcePath.value_or(healthResourcesDirectory()).string()};
  {
    std::lock_guard lock(mutex);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
  }
  // Made outside the lock: creating a provider reads its default catalog.
  std::shared_ptr<TextProvider> provider = TextProvider::create(catalogPattern(name, resourcePath));
  std::lock_guard lock(mutex);
  return cache.try_emplace(std::move(key), std::move(provider)).first->second;
}

}  // namespace kora
