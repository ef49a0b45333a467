#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hcl/KoraHealthService.h"
#include "support/Errors.h"
#include "support/KoraConfigUtil.h"

namespace kora::test {

/// A health service whose texts show what was asked: "text:<key>" (with "@<test>" for a test's
/// own text), "desc:<test>", "short:<test>", "host:<name>"; columns are labelled by their keys.
class FakeHealthService : public KoraHealthService {
 public:
  std::vector<KoraClusterHealthResultColumnInfo> CreateHealthColumns(
      const std::vector<std::pair<std::string, std::string>>& columns) override {
    std::vector<KoraClusterHealthResultColumnInfo> out;
    for (const auto& [label, type] : columns) {
      KoraClusterHealthResultColumnInfo column;
      column.label = label;
      column.type = type;
      out.push_back(std::move(column));
    }
    return out;
  }
  std::string get_text(const std::string& key, const std::optional<std::string>& testId) override {
    return "text:" + key + (testId ? "@" + *testId : "");
  }
  std::string getHealthDesc(const std::string& testId) override { return "desc:" + testId; }
  std::string getHealthShortDesc(const std::string& testId) override { return "short:" + testId; }
  std::string dynamicHostRef(const HostInfos&, const std::string& hostName) override {
    return "host:" + hostName;
  }
  KoraClusterHealthAction CreateHealthAction(const std::string& name, const std::string& actionId,
                                             bool enabled) override {
    KoraClusterHealthAction action;
    action.actionId = actionId;
    action.actionLabel = name;
    action.enabled = enabled;
    return action;
  }
};

/// A cluster whose configuration says `koraPexEnabled`, or fails to be read.
class FakeHealthCluster : public KoraHealthCluster {
 public:
  explicit FakeHealthCluster(std::optional<bool> koraPexEnabled, bool fails = false)
      : koraPexEnabled_(koraPexEnabled), fails_(fails) {}
  KoraClusterConfig GetClusterConfig() const override {
    if (fails_) throw KoraError("cluster configuration unavailable");
    return {koraPexEnabled_};
  }

 private:
  std::optional<bool> koraPexEnabled_;
  bool fails_;
};

/// A feature registry that has exactly the named features on.
class FeaturesOn : public FeatureState {
 public:
  explicit FeaturesOn(std::set<std::string, std::less<>> on) : on_(std::move(on)) {}
  std::optional<bool> get(std::string_view feature) const override {
    if (on_.contains(feature)) return true;
    return std::nullopt;
  }

 private:
  std::set<std::string, std::less<>> on_;
};

/// Puts a feature registry in place for the scope, and the empty one back after.
class ScopedFeatures {
 public:
  explicit ScopedFeatures(std::set<std::string, std::less<>> on) {
    setFeatureState(std::make_shared<FeaturesOn>(std::move(on)));
  }
  ~ScopedFeatures() { setFeatureState(nullptr); }
  ScopedFeatures(const ScopedFeatures&) = delete;
  ScopedFeatures& operator=(const ScopedFeatures&) = delete;
};

}  // namespace kora::test
