#pragma once

#include <boost/json/object.hpp>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/cli/Console.h"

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

/// --lookup: loads the list from --hcl-url as a run loads it (no host is contacted), prints the
/// answer to `out` and with --json writes it as JSON. Returns 0 when something matched (or the
/// list was described), 1 when nothing did, 2 for a malformed query, a missing --hcl-url or a
/// release the list does not know, 4 when the list could not be loaded, 5 when the JSON could not
/// be written.
int RunLookup(RunArguments& args, Console& console, std::ostream& out, std::ostream& err);

}  // namespace kora
