/*
 * Answers questions about the list in force, first as a JSON object and then, if wanted, as
 * console text. LookupInList finds the entries that match a query and has each one converted with
 * its releases, driver and firmware pairs and downloads; DescribeList summarises the list itself.
 * LookupText renders either answer and tells them apart by the "query" key. It reads most keys
 * with at(), which throws when one is absent, so a key dropped or renamed where the answer is
 * built must be changed in the text as well.
 */
#include "app/list/ListLookup.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <boost/json.hpp>

#include "app/list/HclDownload.h"
#include "hcl/HclCatalogQuery.h"
#include "hcl/HclJsonAccess.h"
#include "hcl/KoraHclUtil.h"
#include "hcl/UpgradePlan.h"
#include "model/KoraHclHostTypes.h"
#include "support/Errors.h"
#include "support/Html.h"
#include "support/Log.h"

namespace kora {

namespace json = boost::json;

namespace {

json::array stringArray(const std::vector<std::string>& texts) {
  json::array out;
  for (const auto& text : texts) out.emplace_back(text);
  return out;
}

// A download that can be fetched and checked: an http(s) link with its checksum, as an upgrade
// plan offers them.
void addDownload(json::array& downloads, std::string_view kind, const KoraDownloadItem& item) {
  // An item that fails either test is dropped silently, so a pair can have links in the list and
  // still show no downloads.
  if (!isWebUrl(item.url) || item.sha1sum.empty()) return;
  downloads.push_back(json::object{{"kind", kind}, {"url", item.url}, {"sha1sum", item.sha1sum}});
}

json::object pairJson(const KoraHclDriverInfo& pair) {
  json::array downloads;
  if (pair.driverLink) addDownload(downloads, "driver", *pair.driverLink);
  for (const auto& tool : pair.toolsLinks) addDownload(downloads, "tool", tool);
  for (const auto& file : pair.fwLinks) addDownload(downloads, "firmware", file);
  // Missing values become empty strings because LookupText reads these keys unconditionally. Only
  // driverType is left out when absent, and the text tests for it.
  json::object out{{"driverName", pair.driverName.value_or("")},
                   {"driverVersion", pair.driverVersion.value_or("")},
                   {"fwVersion", pair.fwVersion.value_or("")},
                   {"diskModes", stringArray(pair.diskModes.items())},
                   {"downloads", std::move(downloads)}};
  if (pair.driverType) out["driverType"] = *pair.driverType;
  return out;
}

// Converts one list entry. All its releases are named under "releases", while "certified" holds
// the pairs, narrowed to the given release if there is one; comparing the two shows what else the
// entry is listed for.
json::object entryJson(const json::object& entry, const std::optional<std::string>& release,
                       const json::object* eula) {
  PciId ids;
  // The two arrays run in parallel, so their order must stay the same: each name's value is stored
  // through the pointer at the same index.
  std::int64_t* fields[] = {&ids.vendorId, &ids.deviceId, &ids.subVendorId, &ids.subDeviceId};
  const char* names[] = {"vid", "did", "svid", "ssid"};
  for (int i = 0; i < 4; ++i) {
    const json::value* value = entry.if_contains(names[i]);
    // Ids written as strings are read as hexadecimal and ids written as numbers are taken as they
    // are: the string "1000" gives 4096, the number 1000 stays 1000. A string that cannot be
    // parsed leaves the field at its initial value, so one bad id does not spoil the lookup.
    if (value && value->is_string()) {
      try {
        *fields[i] = std::stoll(std::string(value->get_string()), nullptr, 16);
      } catch (const std::exception&) {
      }
    } else if (value) {
      *fields[i] = jsonInt(*value).value_or(0);
    }
  }
  const std::vector<std::string> releases = EntryReleases(entry);
  json::array listed;
  for (const std::string& name : releases) {
    // The name must match exactly. When no release matches, "certified" stays empty, which is how
    // the callers recognise an entry that is not listed for the release.
    if (release && name != *release) continue;
    json::array pairs;
    for (const KoraHclDriverInfo& pair : KoraHclUtil::ListedPairs(entry, name, eula))
      pairs.push_back(pairJson(pair));
    // A release without pairs is still added, with an empty array: being listed without pairs is a
    // different answer from not being listed.
    listed.push_back(json::object{{"release", name}, {"pairs", std::move(pairs)}});
  }
  json::object out;
  std::string idText;
  // Ids that cannot be put into text leave an empty string, and the rest of the entry is still
  // reported.
  try {
    idText = pciIdText(ids);
  } catch (const std::exception&) {
    idText = "";
  }
  out["pciIds"] = idText;
  // An entry that names no type is reported as a controller.
  out["section"] = optionalString(entry, "type").value_or("controller");
  if (const json::value* id = entry.if_contains("id"); id && jsonInt(*id))
    out["guideId"] = *jsonInt(*id);
  out["model"] = optionalString(entry, "model").value_or("");
  out["deviceType"] = optionalString(entry, "devicetype").value_or("");
  out["guideLink"] = optionalString(entry, "hwglink").value_or("");
  out["releases"] = stringArray(releases);
  out["certified"] = std::move(listed);
  return out;
}

std::string text(const json::value& value) {
  // Strings are taken raw because serialize would put quotes around them; other values, such as
  // the number 12, are written as JSON.
  return value.is_string() ? std::string(value.get_string()) : json::serialize(value);
}

std::string joined(const json::array& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(text(t));
  return fmt::format("{}", fmt::join(out, ", "));
}

}  // namespace

json::object LookupInList(const std::string& query, const std::optional<std::string>& release) {
  const HclCatalogQuery parsed = ParseHclCatalogQuery(query);
  const HclCatalogMatches matches = FindInHclCatalog(parsed);
  const json::value& head = matches.snapshot->head();
  const json::value* eula = head.is_object() ? head.get_object().if_contains("eula") : nullptr;
  // Null when the head is not an object or has no "eula" object; the pointer is handed on as it is
  // to the listing of pairs.
  const json::object* licences = eula && eula->is_object() ? &eula->get_object() : nullptr;
  json::array entries;
  std::size_t listedForRelease = 0;
  // Only the first kLookupListed matches are converted, but "matched" below still counts them all.
  for (std::size_t i = 0; i < matches.entries.size() && i < kLookupListed; ++i) {
    json::object entry = entryJson(*matches.entries[i], release, licences);
    // Has to be read before the entry is moved into the array. Without a release given, this
    // counts the entries that have any release at all.
    if (!entry.at("certified").as_array().empty()) ++listedForRelease;
    entries.push_back(std::move(entry));
  }
  json::object answer{{"query", query},
                      {"hclPublished", formatHclTime(KoraHclUtil::getHclDbUpdateTime())}};
  if (auto sha256 = KoraHclUtil::getHclDbSha256()) answer["hclSha256"] = *sha256;
  if (release) answer["release"] = *release;
  answer["matched"] = matches.entries.size();
  answer["listedForRelease"] = listedForRelease;
  // With 130 matches and the limit of 100 this is 30. The size must be taken before the next line
  // moves the array away.
  answer["leftOut"] = matches.entries.size() - entries.size();
  answer["entries"] = std::move(entries);
  return answer;
}

json::object DescribeList() {
  const HclTime published = KoraHclUtil::getHclDbUpdateTime();
  json::object answer{{"hclPublished", formatHclTime(published)},
                      {"ageDays", HclAgeInDays(published, currentUtcTime())}};
  if (auto sha256 = KoraHclUtil::getHclDbSha256()) answer["hclSha256"] = *sha256;
  json::object sections;
  // Held in a variable for the whole count, since the data pointer below refers into its document.
  const auto snapshot = KoraHclUtil::getHclSnapshot();
  const json::value* data = snapshot->document().as_object().if_contains("data");
  // Members of "data" that are not arrays are not sections of entries and are passed over.
  if (data && data->is_object())
    for (const auto& section : data->get_object())
      if (section.value().is_array()) sections[section.key()] = section.value().get_array().size();
  answer["sections"] = std::move(sections);
  answer["releases"] = stringArray(ReleasesNewestFirst(
      KoraHclUtil::getHclDbSupportedReleases().value_or(std::vector<std::string>{})));
  return answer;
}

std::string LookupText(const json::object& answer) {
  std::string out;
  // Only a lookup's answer carries "query"; without it the object is the list's description and is
  // finished within this block.
  if (!answer.contains("query")) {
    out += fmt::format("HCL published {} ({} days ago)\n", text(answer.at("hclPublished")),
                       text(answer.at("ageDays")));
    if (answer.contains("hclSha256")) out += "SHA-256: " + text(answer.at("hclSha256")) + "\n";
    std::vector<std::string> counts;
    for (const auto& section : answer.at("sections").as_object())
      counts.push_back(fmt::format("{} {}", std::string(section.key()), text(section.value())));
    out += fmt::format("Entries: {}\n", fmt::join(counts, ", "));
    out += "Releases: " + joined(answer.at("releases").as_array()) + "\n";
    return out;
  }
  for (const auto& value : answer.at("entries").as_array()) {
    const json::object& entry = value.as_object();
    out += fmt::format(
        "{}\n  PCI ids: {} ({}{})\n", text(entry.at("model")), text(entry.at("pciIds")),
        text(entry.at("section")),
        text(entry.at("deviceType")).empty() ? "" : ", " + text(entry.at("deviceType")));
    std::string guide = text(entry.at("guideLink"));
    if (entry.contains("guideId")) guide += fmt::format(" (id {})", text(entry.at("guideId")));
    out += "  Guide: " + guide + "\n";
    out += "  Releases: " + joined(entry.at("releases").as_array()) + "\n";
    const json::array& certified = entry.at("certified").as_array();
    // The remark needs a release to name, so an entry with no releases in an unrestricted lookup
    // gets no such line.
    if (certified.empty() && answer.contains("release"))
      out += fmt::format("  Not listed for {}\n", text(answer.at("release")));
    for (const auto& release : certified) {
      out += "  " + text(release.at("release")) + ":\n";
      const json::array& pairs = release.at("pairs").as_array();
      if (pairs.empty()) out += "    no driver and firmware pairs\n";
      for (const auto& pair : pairs) {
        std::string line =
            fmt::format("    {} {}", text(pair.at("driverName")), text(pair.at("driverVersion")));
        if (pair.as_object().contains("driverType"))
          line += " (" + text(pair.at("driverType")) + ")";
        line += ", firmware " + text(pair.at("fwVersion"));
        // Disk modes are mentioned only when there are some, so other pairs do not end in an empty
        // label.
        if (!pair.at("diskModes").as_array().empty())
          line += ", disk modes " + joined(pair.at("diskModes").as_array());
        out += line + "\n";
        for (const auto& download : pair.at("downloads").as_array())
          out += fmt::format("      {}: {} (sha1 {})\n", text(download.at("kind")),
                             text(download.at("url")), text(download.at("sha1sum")));
      }
    }
  }
  // The counts were stored from an unsigned size, and to_number converts whichever integer kind
  // the value holds, where a plain signed accessor would refuse an unsigned one.
  const auto matched = answer.at("matched").to_number<std::int64_t>();
  const auto leftOut = answer.at("leftOut").to_number<std::int64_t>();
  if (matched == 0)
    out += fmt::format("No entry of the HCL matches {}\n", text(answer.at("query")));
  // The ending follows the count: 1 gives "entry", 30 gives "entries".
  if (leftOut > 0)
    out += fmt::format("{} more entr{} match; narrow the query to see them\n", leftOut,
                       leftOut == 1 ? "y" : "ies");
  return out;
}

}  // namespace kora
