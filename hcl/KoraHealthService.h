#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hcl/KoraClusterHealthTypes.h"

namespace kora {

/// What the health service hands over to refer to hosts; only the service reads it.
using HostInfos = boost::json::value;

/// What the result tables need of the health service object, which renders the tests and
/// supplies their texts; the service itself lives outside this program.
class KoraHealthService {
 public:
  virtual ~KoraHealthService() = default;
  /// One column per (label key, column type), in the same order.
  virtual std::vector<KoraClusterHealthResultColumnInfo> CreateHealthColumns(
      const std::vector<std::pair<std::string, std::string>>& columns) = 0;
  /// The text of a message key, for the test `testId` when given.
  virtual std::string get_text(const std::string& key,
                               const std::optional<std::string>& testId = std::nullopt) = 0;
  virtual std::string getHealthDesc(const std::string& testId) = 0;
  virtual std::string getHealthShortDesc(const std::string& testId) = 0;
  /// The cell value that refers to the host `hostName`.
  virtual std::string dynamicHostRef(const HostInfos& hostInfos, const std::string& hostName) = 0;
  virtual KoraClusterHealthAction CreateHealthAction(const std::string& name,
                                                     const std::string& actionId, bool enabled) = 0;
};

/// What the tables read of a cluster's configuration.
struct KoraClusterConfig {
  std::optional<bool> koraPexEnabled;
};

/// A cluster as the central server's queries see it.
class KoraHealthCluster {
 public:
  virtual ~KoraHealthCluster() = default;
  /// The cluster's configuration; throws when it cannot be read.
  virtual KoraClusterConfig GetClusterConfig() const = 0;
};

}  // namespace kora
