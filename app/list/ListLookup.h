#pragma once

#include <boost/json/object.hpp>
#include <cstddef>
#include <optional>
#include <string>

namespace kora {

/// The most entries a lookup lists; it tells how many more matched.
inline constexpr std::size_t kLookupListed = 100;

/// What the list in force says of a query (docs/results.md, "Looking up the list"): for each
/// matching entry, its ids, model, guide link and releases newest first, and per release (only
/// `release` when given) the certified driver and firmware pairs with their disk modes and
/// downloads (http(s) links with checksums). At most kLookupListed entries; `leftOut` tells the
/// rest. Throws KoraError for a malformed query.
boost::json::object LookupInList(const std::string& query,
                                 const std::optional<std::string>& release);

/// The list in force itself: its publication time and age, its SHA-256, its entries per section
/// and the releases it names, newest first.
boost::json::object DescribeList();

/// The lookup as text, one block per entry (or the list's description when it has no "query").
std::string LookupText(const boost::json::object& answer);

}  // namespace kora
