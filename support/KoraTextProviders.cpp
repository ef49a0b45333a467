#include "support/KoraTextProviders.h"

#include <map>
#include <mutex>
#include <utility>

#include "support/FileUtil.h"

namespace kora {

std::string KoraTextProviders::catalogPattern(
    const std::string& name, const std::optional<std::filesystem::path>& resourcePath) {
  const std::filesystem::path resources =
      resourcePath.value_or(ProgramDirectory() / "healthResources");
  return (resources / "locale" / "{0}" / (name + ".hmsg")).string();
}

std::shared_ptr<TextProvider> KoraTextProviders::getProvider(
    const std::string& name, const std::optional<std::filesystem::path>& resourcePath) {
  using Key = std::pair<std::string, std::optional<std::string>>;
  static std::mutex mutex;
  static std::map<Key, std::shared_ptr<TextProvider>> cache;
  Key key{name, resourcePath ? std::optional(resourcePath->string()) : std::nullopt};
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
