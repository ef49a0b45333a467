#pragma once

#include <filesystem>
#include <string>

#include "fakes/TempDir.h"
#include "support/FileUtil.h"
#include "support/KoraConfigUtil.h"

namespace kora::test {

/// Points the configuration store at a fresh directory (away from a hypervisor host unless
/// told otherwise) and, when done, at no directory at all, so no test reads the machine's.
class ScopedHealthConfig {
 public:
  explicit ScopedHealthConfig(bool inVisor = false) : inVisor_(inVisor) { reload(); }
  ~ScopedHealthConfig() { KoraHealthConfig::reload({.configDir = std::nullopt, .inVisor = false}); }
  ScopedHealthConfig(const ScopedHealthConfig&) = delete;
  ScopedHealthConfig& operator=(const ScopedHealthConfig&) = delete;

  /// Loads again as a new process would.
  void reload() const {
    KoraHealthConfig::reload(
        {.configDir = dir.path(), .inVisor = inVisor_, .dpFeatureFile = dpFeatureFile()});
  }
  /// Writes "config.conf" with `text` and loads again.
  void load(const std::string& text) const {
    writeFile(configFile().string(), text);
    reload();
  }
  std::filesystem::path configFile() const { return dir / "config.conf"; }
  std::filesystem::path tmpFile() const { return dir / "config.conf.tmp"; }
  std::filesystem::path dpFeatureFile() const { return dir / "feature-switch.json"; }

  TempDir dir;

 private:
  bool inVisor_;
};

}  // namespace kora::test
