/*
 * Keeps one process-wide table of API versions, each with its description and its list of parents,
 * plus a separate list of the newest versions. The public functions reach it through state() and
 * lock its mutex, shared for reads and exclusive for changes; what they read is returned as a
 * copy, so no caller holds a reference into the table once the lock is gone. A version has to be
 * registered before it can get a parent, be one, or be listed as newest. Parentage is a plain
 * lookup in the stored list: nothing is followed from parent to parent, so an indirect ancestor
 * counts only if it was added itself.
 */
#include "binding/VersionRegistry.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace kora {

namespace {

struct BaseVersion {
  std::string_view name;
  std::string_view versionId;
};

// The base API's versions in release order; each one understands every version before it.
constexpr std::array kBaseVersions{
    BaseVersion{"tal.version.version1", "2.0"},    BaseVersion{"tal.version.version2", "2.5"},
    BaseVersion{"tal.version.version3", "3.0"},    BaseVersion{"tal.version.version4", "3.5"},
    BaseVersion{"tal.version.version5", "4.0"},    BaseVersion{"tal.version.version6", "4.1"},
    BaseVersion{"tal.version.version7", "5.0"},    BaseVersion{"tal.version.version8", "5.1"},
    BaseVersion{"tal.version.version9", "6.0"},    BaseVersion{"tal.version.version10", "6.5"},
    BaseVersion{"tal.version.version11", "6.6"},   BaseVersion{"tal.version.version12", "6.7"},
    BaseVersion{"tal.version.version13", "7.0"},   BaseVersion{"tal.version.version14", "7.0.1"},
    BaseVersion{"tal.version.version15", "7.0.2"}, BaseVersion{"tal.version.version16", "7.0.3"},
    BaseVersion{"tal.version.version17", "8.0"},   BaseVersion{"tal.version.version18", "8.0.1"},
    BaseVersion{"tal.version.version19", "8.0.2"}, BaseVersion{"tal.version.v8_0_0_1", "8.0.0.1"},
};

constexpr std::string_view kBaseNamespace = "tal25";

struct Entry {
  VersionInfo info;
  std::vector<std::string> parents;
};

// The members take no lock themselves: whoever calls find() or get(), or touches the containers,
// must already hold the mutex, and hold it for as long as the entry is used.
struct State {
  std::shared_mutex mutex;
  std::unordered_map<std::string, Entry> versions;
  std::vector<std::string> newest;

  State() {
    for (std::size_t i = 0; i < kBaseVersions.size(); ++i) {
      Entry& entry = versions[std::string(kBaseVersions[i].name)];
      entry.info =
          VersionInfo{std::string(kBaseVersions[i].name), std::string(kBaseNamespace),
                      std::string(kBaseVersions[i].versionId), false, std::string(kBaseNamespace)};
      // The bound includes i, which makes each base version its own parent: the third row gets
      // version1, version2 and version3. Moving a row of the table therefore changes who is a
      // child of whom.
      for (std::size_t j = 0; j <= i; ++j) entry.parents.emplace_back(kBaseVersions[j].name);
    }
    // The last row of the table is the one newest version to begin with.
    newest.emplace_back(kBaseVersions.back().name);
  }

  Entry* find(std::string_view version) {
    auto it = versions.find(std::string(version));
    return it == versions.end() ? nullptr : &it->second;
  }

  Entry& get(std::string_view version) {
    Entry* entry = find(version);
    if (!entry) throw UnknownVersionError(fmt::format("Unknown API version: {}", version));
    return *entry;
  }
};

State& state() {
  // Built on the first call, which the language guards against threads racing, so the base
  // versions are in place before any caller takes the lock.
  static State instance;
  return instance;
}

}  // namespace

void VersionRegistry::AddVersion(std::string_view version, std::string_view ns,
                                 std::string_view versionId, bool isLegacy,
                                 std::string_view serviceNs) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  // A name not seen before gets an entry with no parents here, so IsChildVersion(v, v) stays false
  // for it until AddVersionParent(v, v) is called.
  s.versions[std::string(version)].info =
      VersionInfo{std::string(version), std::string(ns), std::string(versionId), isLegacy,
                  std::string(serviceNs)};
}

void VersionRegistry::AddVersionParent(std::string_view version, std::string_view parent) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  // Called only for its check: an unknown parent throws before the list is changed.
  s.get(parent);
  std::vector<std::string>& parents = s.get(version).parents;
  if (std::find(parents.begin(), parents.end(), parent) == parents.end())
    parents.emplace_back(parent);
}

std::vector<std::string> VersionRegistry::GetVersionParents(std::string_view version) {
  State& s = state();
  std::shared_lock lock(s.mutex);
  return s.get(version).parents;
}

bool VersionRegistry::IsChildVersion(std::string_view version, std::string_view parent) {
  State& s = state();
  std::shared_lock lock(s.mutex);
  const Entry* entry = s.find(version);
  return entry &&
         std::find(entry->parents.begin(), entry->parents.end(), parent) != entry->parents.end();
}

std::map<std::string, std::string> VersionRegistry::nsMap() {
  State& s = state();
  std::shared_lock lock(s.mutex);
  std::map<std::string, std::string> out;
  // Copying into an ordered map gives the caller the versions sorted by name.
  for (const auto& [name, entry] : s.versions) out.emplace(name, entry.info.ns);
  return out;
}

bool VersionRegistry::IsKnownVersion(std::string_view version) {
  State& s = state();
  std::shared_lock lock(s.mutex);
  return s.find(version) != nullptr;
}

VersionInfo VersionRegistry::GetVersionInfo(std::string_view version) {
  State& s = state();
  std::shared_lock lock(s.mutex);
  return s.get(version).info;
}

std::vector<std::string> VersionRegistry::GetNewestVersions() {
  State& s = state();
  std::shared_lock lock(s.mutex);
  return s.newest;
}

void VersionRegistry::AddNewestVersion(std::string_view version) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  // The result is not needed; the call throws for an unregistered version, so the list names only
  // versions that GetVersionInfo can answer for.
  s.get(version);
  if (std::find(s.newest.begin(), s.newest.end(), version) == s.newest.end())
    s.newest.emplace_back(version);
}

}  // namespace kora
