#include "hcl/UpgradePlan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <regex>

#include "hcl/KoraHclUtil.h"
#include "support/Html.h"
#include "support/Log.h"

namespace kora {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The text after the product word: "Tovra 8.0 U2" -> "8.0 U2".
std::string_view withoutProduct(std::string_view release) {
  release = trimmed(release);
  const size_t blank = release.find(' ');
  return blank == std::string_view::npos ? std::string_view{} : trimmed(release.substr(blank));
}

// The numbers of a release's version words in order: "Tovra 7.0 U3" -> 7, 0, 3.
std::vector<long> versionNumbers(std::string_view release) {
  std::vector<long> numbers;
  const std::string_view version = withoutProduct(release);
  const char* p = version.data();
  const char* end = p + version.size();
  while (p < end) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    long value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    // A number too long to read still orders after every shorter one.
    numbers.push_back(ec == std::errc() ? value : std::numeric_limits<long>::max());
    p = next;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p;
  }
  return numbers;
}

// "20.00.07.00 (IT)" style firmware: the personality the text ends with, or none.
std::optional<std::string> personality(const std::optional<std::string>& version) {
  static const std::regex kPersonality(R"(.*\((IR|IT)\)$)");
  std::smatch match;
  if (version && std::regex_match(*version, match, kPersonality)) return match[1].str();
  return std::nullopt;
}

// A digest of `digits` hexadecimal digits.
bool isDigest(std::string_view text, std::size_t digits) {
  return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// The SHA-256 checksums the list gives for the download links of the controller's entries at
// `release`: every object under the release's member with a text "link" and "sha256". The typed
// download records keep the SHA-1 alone.
using LinkDigests = std::vector<std::pair<std::string, std::string>>;

void collectDigests(const boost::json::value& value, LinkDigests& digests) {
  if (const auto* array = value.if_array()) {
    for (const auto& element : *array) collectDigests(element, digests);
    return;
  }
  const auto* object = value.if_object();
  if (!object) return;
  const auto* link = object->if_contains("link");
  const auto* sha256 = object->if_contains("sha256");
  if (link && link->is_string() && sha256 && sha256->is_string())
    digests.emplace_back(link->get_string(), sha256->get_string());
  for (const auto& member : *object) collectDigests(member.value(), digests);
}

LinkDigests listedSha256s(const KoraHclControllerInfo& checked, const std::string& release) {
  LinkDigests digests;
  try {
    const HclControllerLookup lookup = KoraHclUtil::lookupController(
        checked.vendorId, checked.deviceId, checked.subVendorId, checked.subDeviceId,
        checked.diskCapacity, checked.productId, checked.userSelectedHwgId);
    for (const boost::json::object* entry : lookup.exact) {
      const auto* releases = entry->if_contains("releases");
      const auto* atRelease =
          releases && releases->is_object() ? releases->get_object().if_contains(release) : nullptr;
      if (atRelease) collectDigests(*atRelease, digests);
    }
  } catch (const std::exception& e) {
    // The check read these entries; what cannot be read again only loses the SHA-256.
    logger().debug("Upgrade plan of {}: no SHA-256 checksums: {}", checked.deviceName, e.what());
  }
  return digests;
}

// A link a user can follow as it stands: http(s), with a host, and no blank or control character.
bool isWebLink(std::string_view url) {
  return isWebUrl(url) && std::none_of(url.begin(), url.end(), [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           return std::isspace(byte) || std::iscntrl(byte);
         });
}

// Adds a download record to the plan when its link can be offered to a user, with the checksums
// the list gives in a usable form.
void addDownload(ControllerPlan& plan, std::string_view kind, const KoraDownloadItem& item,
                 const LinkDigests& digests) {
  std::string_view flaw;
  if (item.url.empty())
    flaw = "no link";
  else if (!isWebLink(item.url))
    flaw = "not an http(s) link";
  if (!flaw.empty()) {
    logger().info("Upgrade plan of {}: {} download left out, {}: \"{}\"", plan.deviceName, kind,
                  flaw, item.url);
    return;
  }
  PlanDownload download{std::string(kind), item.url,
                        isDigest(item.sha1sum, 40) ? item.sha1sum : std::string(),
                        item.formatType.value_or("")};
  for (const auto& [link, sha256] : digests)
    if (link == item.url && isDigest(sha256, 64)) download.sha256 = sha256;
  if (download.sha1sum.empty() && download.sha256.empty())
    logger().info("Upgrade plan of {}: {} download without a checksum in the list: \"{}\"",
                  plan.deviceName, kind, item.url);
  plan.downloads.push_back(std::move(download));
}

// The best listed pair for the controller, chosen as the check chooses it; when it matches
// neither the host's driver nor its firmware, the newest pair.
const KoraHclDriverInfo* bestPair(const KoraHclControllerInfo& checked) {
  KoraHclControllerInfo controller = checked;
  const KoraHclDriverInfo* best = nullptr;
  const KoraHclDriverInfo* newest = nullptr;
  for (const KoraHclDriverInfo& candidate : checked.driversOnHcl) {
    if (!candidate.driverVersion) continue;
    if (!best || KoraHclUtil::_isBetterHclDriverInfo(*best, candidate, controller))
      best = &candidate;
    if (!newest || CompareVersionTexts(KoraHclUtil::getDriverVersion(*newest->driverVersion),
                                       KoraHclUtil::getDriverVersion(*candidate.driverVersion)) < 0)
      newest = &candidate;
  }
  const bool matchesHost =
      best && (KoraHclUtil::matchDriverVersion(checked.driverVersion, best->driverVersion) ||
               (best->fwVersion && checked.fwVersion && *best->fwVersion == *checked.fwVersion));
  return matchesHost ? best : newest;
}

bool unknownFirmware(const KoraHclControllerInfo& controller) {
  return controller.fwVersion.value_or("").empty();
}

}  // namespace

int CompareVersionTexts(std::string_view a, std::string_view b) {
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Leading zeros aside, the longer run is the larger number.
      std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (const int order = x.compare(y); order != 0) return order < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

void SetListedFirmware(KoraHclControllerInfo& controller, const std::string& listed) {
  static const std::regex kListedPersonality(R"((.*\S)\s*(\((IR|IT)\))$)");
  std::smatch match;
  if (std::regex_match(listed, match, kListedPersonality)) {
    controller.fwVersion = match[1].str();
    controller.fwAuxVersion = match[2].str();
  } else {
    controller.fwVersion = listed;
  }
}

std::vector<PlanCandidate> ListedPairs(const KoraHclControllerInfo& collected,
                                       const KoraHclControllerInfo& checked,
                                       const std::string& release) {
  std::vector<PlanCandidate> pairs;
  if (!checked.deviceOnHcl.value_or(false) || !checked.releaseSupported.value_or(false) ||
      !checked.driverVersion)
    return pairs;
  // The host's own versions first, so that a listed text equal to one is no change.
  std::vector<std::pair<std::optional<std::string>, bool>> drivers{
      {collected.driverVersion, false}};
  for (const std::string& version : checked.driverVersionsOnHcl)
    if (!KoraHclUtil::matchDriverVersion(collected.driverVersion, version))
      drivers.emplace_back(version, true);
  std::vector<std::pair<std::optional<std::string>, bool>> firmwares{{std::nullopt, false}};
  if (!unknownFirmware(collected)) {
    const std::string host = std::string(trimmed(*collected.fwVersion));
    const auto hostKind = personality(collected.fwAuxVersion);
    for (const std::string& listed : checked.fwVersionOnHcl) {
      KoraHclControllerInfo probe = collected;
      SetListedFirmware(probe, listed);
      const bool same = std::string(trimmed(probe.fwVersion.value_or(""))) == host &&
                        personality(probe.fwAuxVersion) == hostKind;
      if (!same) firmwares.emplace_back(listed, true);
    }
  }
  for (const auto& [driver, driverChange] : drivers) {
    for (const auto& [firmware, fwChange] : firmwares) {
      PlanCandidate candidate{collected, driverChange, fwChange};
      candidate.checked.driverVersion = driver;
      if (firmware) SetListedFirmware(candidate.checked, *firmware);
      try {
        KoraHclUtil::CheckAgainstHcl(candidate.checked, release);
      } catch (const std::exception& e) {
        // The check of the controller as it is read the same entry; a pair it cannot read is
        // no pair to plan.
        logger().debug("Upgrade plan of {}: pair left out: {}", collected.deviceName, e.what());
        continue;
      }
      const KoraHclControllerInfo& c = candidate.checked;
      if (c.driverVersionSupported.value_or(false) &&
          (unknownFirmware(c) || c.fwVersionSupported.value_or(false)))
        pairs.push_back(std::move(candidate));
    }
  }
  return pairs;
}

int CompareReleases(std::string_view a, std::string_view b) {
  const std::vector<long> x = versionNumbers(a);
  const std::vector<long> y = versionNumbers(b);
  if (x != y) return x < y ? -1 : 1;
  return withoutProduct(a).compare(withoutProduct(b));
}

std::vector<std::string> ReleasesNewestFirst(std::vector<std::string> releases) {
  // Names of one version under two product words sort as equals, so a name's repeats need not
  // end up side by side: they are dropped first.
  std::vector<std::string> once;
  for (auto& release : releases)
    if (std::find(once.begin(), once.end(), release) == once.end())
      once.push_back(std::move(release));
  std::stable_sort(once.begin(), once.end(),
                   [](const auto& a, const auto& b) { return CompareReleases(a, b) > 0; });
  return once;
}

std::optional<std::string> FindListedRelease(std::string_view name,
                                             const std::vector<std::string>& releases) {
  name = trimmed(name);
  if (name.empty()) return std::nullopt;
  for (const std::string& release : releases)
    if (release == name) return release;
  for (const std::string& release : releases)
    if (withoutProduct(release) == name) return release;
  // Typed by hand, "tovra 8.0 u2" means the release the list spells "Tovra 8.0 U2".
  auto sameIgnoringCase = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) ==
             std::tolower(static_cast<unsigned char>(y));
    });
  };
  for (const std::string& release : releases)
    if (sameIgnoringCase(release, name) || sameIgnoringCase(withoutProduct(release), name))
      return release;
  return std::nullopt;
}

ControllerPlan PlanController(const KoraHclControllerInfo& checked, const std::string& release,
                              const PlanCandidate* chosen) {
  ControllerPlan plan;
  plan.deviceName = checked.deviceName;
  plan.displayName = checked.deviceDisplayName.value_or("");
  if (plan.displayName.empty()) plan.displayName = checked.deviceName;
  plan.driverName = checked.driverName;
  plan.driverFrom = checked.driverVersion;
  plan.fwFrom = checked.fwVersion;
  if (auto kind = personality(checked.fwAuxVersion); kind && checked.fwVersion)
    plan.fwFrom = fmt::format("{} ({})", *checked.fwVersion, *kind);
  if (checked.controllerType && *checked.controllerType == KoraControllerType::NVMe &&
      !checked.disks.empty()) {
    for (const auto& kind : checked.disks[0].koraCompatibility)
      plan.poolKinds.emplace_back(kind.str());
  }
  if (!checked.deviceOnHcl.value_or(false)) {
    plan.reason = "not on the list";
    return plan;
  }
  const KoraHclDriverInfo* best =
      chosen ? bestPair(chosen->checked)
      : checked.releaseSupported.value_or(false) && checked.driverVersion ? bestPair(checked)
                                                                          : nullptr;
  if (!best) {
    plan.reason = fmt::format("not certified on {}", release);
    return plan;
  }
  plan.driverTo = best->driverVersion;
  if (best->fwVersion && !best->fwVersion->empty()) plan.fwTo = best->fwVersion;
  // An unknown host firmware is no change, as it does not keep a controller from qualifying; it
  // is to be checked against the listed one.
  plan.fwUnknown = unknownFirmware(checked);
  if (chosen) {
    plan.driverChange = chosen->driverChange;
    plan.fwChange = chosen->fwChange;
  } else {
    plan.driverChange =
        !KoraHclUtil::matchDriverVersion(checked.driverVersion, best->driverVersion);
    plan.fwChange = !plan.fwUnknown && !checked.fwVersionSupported.value_or(false);
  }
  plan.step = plan.driverChange || plan.fwChange ? PlanStep::change : PlanStep::nothingToChange;
  const LinkDigests digests =
      plan.driverChange || plan.fwChange ? listedSha256s(checked, release) : LinkDigests{};
  if (plan.driverChange) {
    if (best->driverType == "inbox" && (!best->driverLink || best->driverLink->url.empty())) {
      PlanDownload inbox{"driver", "", "", ""};
      inbox.inbox = true;
      plan.downloads.push_back(std::move(inbox));
    } else if (best->driverLink) {
      addDownload(plan, "driver", *best->driverLink, digests);
    }
    for (const auto& tool : best->toolsLinks) addDownload(plan, "tool", tool, digests);
  }
  if (plan.fwChange) {
    for (const auto& file : best->fwLinks) addDownload(plan, "firmware", file, digests);
  }
  return plan;
}

std::string_view planStepText(PlanStep step) {
  switch (step) {
    case PlanStep::nothingToChange:
      return "nothing to change";
    case PlanStep::change:
      return "change";
    case PlanStep::notCertified:
      return "not certified";
  }
  return "not certified";
}

}  // namespace kora
