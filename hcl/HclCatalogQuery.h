#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hcl/HclSnapshot.h"

namespace kora {

/// What a lookup of the list asks for: PCI ids, or words of a model name.
struct HclCatalogQuery {
  /// "vvvv:dddd:ssss:ssss": the entries the check finds for a controller of these ids (the
  /// fallback to subsystem ids 0, 0 included).
  std::optional<PciId> ids;
  /// "vvvv:dddd": every controller or ssd entry of this vendor and device, whatever its
  /// subsystem ids.
  std::optional<std::pair<std::int64_t, std::int64_t>> vendorDevice;
  /// Otherwise the words an entry's model name must all hold, lower-cased.
  std::vector<std::string> words;
};

/// Reads a query: text holding a ":" is PCI ids, 1 to 4 hexadecimal digits each; anything else is
/// words. Throws KoraError "the query is empty" or "<text> is not PCI ids (vvvv:dddd or
/// vvvv:dddd:ssss:ssss)".
HclCatalogQuery ParseHclCatalogQuery(std::string_view text);

/// The entries of the list in force that match, in the list's order, each once, kept alive with
/// the list they come from.
struct HclCatalogMatches {
  std::shared_ptr<const HclSnapshot> snapshot;
  std::vector<const boost::json::object*> entries;
};

/// Looks the query up in the list in force, as the check looks a controller up.
HclCatalogMatches FindInHclCatalog(const HclCatalogQuery& query);

/// The releases an entry is listed for, newest first.
std::vector<std::string> EntryReleases(const boost::json::object& entry);

}  // namespace kora
