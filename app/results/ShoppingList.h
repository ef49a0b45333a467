#pragma once

#include <string>
#include <vector>

#include "app/verdicts/HostResult.h"

namespace kora {

/// A controller that needs an item of the shopping list.
struct ShoppingNeed {
  std::string host;
  std::string deviceName;
  bool operator==(const ShoppingNeed&) const = default;
};

/// One thing to fetch before an upgrade: a driver bundle, a tool or a firmware file, or a driver
/// that comes with the release (nothing to download).
struct ShoppingItem {
  /// "driver", "tool" or "firmware".
  std::string kind;
  /// The driver name for a driver or tool, the controller's display name for a firmware file.
  std::string name;
  /// The planned driver or firmware version.
  std::string version;
  /// Empty for a driver that comes with the release.
  std::string url;
  std::string sha1sum;
  std::string sha256;
  /// The release the item is for (a driver that comes with it: "comes with <release>").
  std::string release;
  bool inbox = false;
  /// The hosts and controllers that need it, in the run's order of hosts.
  std::vector<ShoppingNeed> neededBy;
  bool operator==(const ShoppingItem&) const = default;
};

/// Everything the planned changes of the hosts checked at a target release need, each item once:
/// a file by its kind and link, a driver that comes with the release by its name, version and
/// release; in the order first needed (hosts as in `hostnames`, each once, controllers in the
/// report's order). Advice is included: a change is planned either way.
std::vector<ShoppingItem> ShoppingListOf(const std::vector<std::string>& hostnames,
                                         const HostResults& results);

/// The shopping list as CSV (UTF-8, CRLF line ends, a header row): one row per item with its
/// kind, name, version, link, checksums, release, how many controllers need it and which
/// ("host/device" joined by "; ").
std::string ShoppingListCsv(const std::vector<ShoppingItem>& items);

}  // namespace kora
