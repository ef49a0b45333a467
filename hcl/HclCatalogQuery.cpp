/*
 * Reads a text query into one of three forms and collects the catalogue entries that match it. The
 * parser fills just one member of the query, and the search tests full ids first, then vendor and
 * device, and falls through to words. Matches are raw pointers, so the snapshot that owns them is
 * returned beside them.
 */
#include "hcl/HclCatalogQuery.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "hcl/HclJsonAccess.h"
#include "hcl/KoraHclUtil.h"
#include "hcl/UpgradePlan.h"
#include "support/Errors.h"
#include "support/StringUtil.h"

namespace kora {

namespace json = boost::json;

namespace {

// The sections whose entries the controller check looks up.
constexpr std::string_view kQueriedSections[] = {"controller", "ssd"};

// The pattern in the parser lets through 1 to 4 hexadecimal digits, so the conversion can neither
// fail nor overflow: "5d" gives 93.
std::int64_t hexId(const std::string& text) { return std::stoll(text, nullptr, 16); }

// An entry without a model counts as an empty name, which holds no word; an empty word list would
// match every entry.
bool holdsEveryWord(const json::object& entry, const std::vector<std::string>& words) {
  const std::string model = toLowerAscii(optionalString(entry, "model").value_or(""));
  return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
    return model.find(word) != std::string::npos;
  });
}

}  // namespace

HclCatalogQuery ParseHclCatalogQuery(std::string_view text) {
  const std::string query = trimmed(text);
  if (query.empty()) throw KoraError("the query is empty");
  HclCatalogQuery parsed;
  if (query.find(':') == std::string::npos) {
    std::istringstream words(toLowerAscii(query));
    for (std::string word; words >> word;) parsed.words.push_back(word);
    return parsed;
  }
  // Subsystem ids come as a pair or not at all, so "1000:5d" and "1000:5d:1028:1f49" match while
  // "1000:5d:1028" is refused.
  static const std::regex ids(
      "([0-9a-fA-F]{1,4}):([0-9a-fA-F]{1,4})(?::([0-9a-fA-F]{1,4}):([0-9a-fA-F]{1,4}))?");
  std::smatch match;
  if (!std::regex_match(query, match, ids))
    throw KoraError(fmt::format("{} is not PCI ids (vvvv:dddd or vvvv:dddd:ssss:ssss)", query));
  if (match[3].matched)
    parsed.ids = PciId{hexId(match[1]), hexId(match[2]), hexId(match[3]), hexId(match[4])};
  else
    parsed.vendorDevice = std::pair{hexId(match[1]), hexId(match[2])};
  return parsed;
}

HclCatalogMatches FindInHclCatalog(const HclCatalogQuery& query) {
  HclCatalogMatches matches;
  matches.snapshot = KoraHclUtil::getHclSnapshot();
  if (query.ids) {
    const PciId& id = *query.ids;
    HclControllerLookup lookup =
        KoraHclUtil::lookupController(id.vendorId, id.deviceId, id.subVendorId, id.subDeviceId);
    // The lookup's entries belong to the snapshot it used, so that one replaces the snapshot
    // fetched above.
    matches.snapshot = lookup.snapshot ? lookup.snapshot : matches.snapshot;
    matches.entries = lookup.exact;
    return matches;
  }
  const HclSnapshot& snapshot = *matches.snapshot;
  if (query.vendorDevice) {
    const auto [vendor, device] = *query.vendorDevice;
    // Keys that differ in subsystem ids can lead to the same entry; remembering its address lists
    // it once.
    std::set<const json::object*> seen;
    const auto& index = snapshot.indexes.controllerMapCache;
    if (!index) return matches;
    // The walk follows the recorded key order and uses the map just to fetch entries, so results
    // keep the list's order.
    for (const PciId& key : snapshot.indexes.controllerKeyOrder) {
      // Vendor ids are matched by their low 16 bits, as the check matches them.
      if ((key.vendorId & 0xFFFF) != vendor || key.deviceId != device) continue;
      for (const json::object* entry : snapshot.entries(index->at(key)))
        if (seen.insert(entry).second) matches.entries.push_back(entry);
    }
    return matches;
  }
  const json::value* data = snapshot.document().as_object().if_contains("data");
  if (!data || !data->is_object()) return matches;
  for (std::string_view section : kQueriedSections) {
    const json::value* entries = data->get_object().if_contains(section);
    if (!entries || !entries->is_array()) continue;
    for (const json::value& entry : entries->get_array())
      if (entry.is_object() && holdsEveryWord(entry.get_object(), query.words))
        matches.entries.push_back(&entry.get_object());
  }
  return matches;
}

// An entry without releases gives an empty list.
std::vector<std::string> EntryReleases(const json::object& entry) {
  std::vector<std::string> releases;
  if (const json::object* listed = optionalObject(entry, "releases"))
    for (const auto& member : *listed) releases.emplace_back(member.key());
  return ReleasesNewestFirst(std::move(releases));
}

}  // namespace kora
