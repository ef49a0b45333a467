/*
 * Judges one host from its record: which controllers are certified, which count for Kora LOR or
 * Kora PEX, and why the host falls short. JudgeHost calls JudgeRecord, which sorts the record's
 * controllers in place and gives one verdict per controller at the same index, then matches the
 * waivers and lines up the upgrade plans with that order. Whatever pairs the record with its
 * verdicts relies on this shared order, so the controllers must not be reordered afterwards.
 * FailedHost, InterruptedHost and NotVisitedHost make the results of hosts that have no verdicts.
 */
#include "app/verdicts/HostJudge.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>
#include <tuple>

#include "app/verdicts/TargetRelease.h"
#include "support/Errors.h"

namespace kora {

namespace {

constexpr std::int64_t kBytesPerGb = 1073741824;

bool hasConfig(const KoraHclControllerInfo& controller, const KoraConfigType& type) {
  const auto& types = controller.koraCompatibility;
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool firstDiskHas(const KoraHclControllerInfo& controller, const KoraDiskCompatibilityType& type) {
  // Only the first drive is asked. A controller without drives has no kind, so servesPex is false
  // for it.
  if (controller.disks.empty()) return false;
  const auto& types = controller.disks.front().koraCompatibility;
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Listed, and certified for the release, its driver and its firmware when it reports one.
bool isCtrlQualified(const KoraHclControllerInfo& controller) {
  // A flag that is not set counts as false, so an unknown answer never qualifies a controller;
  // only a missing firmware version is let through.
  return controller.deviceOnHcl.value_or(false) && controller.releaseSupported.value_or(false) &&
         controller.driverVersionSupported.value_or(false) &&
         (controller.fwVersion.value_or("").empty() ||
          controller.fwVersionSupported.value_or(false));
}

// Whether the controller's list entry serves a LOR cluster. On a PEX-capable release an NVMe
// controller that reports a firmware version serves one only when its first drive has the
// disk-group kind, as the LOR firmware line of its detail says.
bool servesLor(const KoraHclControllerInfo& controller, bool pexCapable) {
  if (!hasConfig(controller, KoraConfigType::kora)) return false;
  if (pexCapable && controller.controllerType == KoraControllerType::NVMe &&
      !controller.fwVersion.value_or("").empty())
    return firstDiskHas(controller, KoraDiskCompatibilityType::diskGroup);
  return true;
}

bool servesPex(const KoraHclControllerInfo& controller) {
  return hasConfig(controller, KoraConfigType::koraPex) &&
         firstDiskHas(controller, KoraDiskCompatibilityType::singleTier);
}

void sortControllers(Array<KoraHclControllerInfo>& controllers) {
  auto rank = [](const KoraHclControllerInfo& controller) {
    // Compared from left to right, higher first: qualified controllers lead, then those listed for
    // PEX, then those for LOR. The stable sort leaves equals in the record's order.
    return std::make_tuple(isCtrlQualified(controller),
                           hasConfig(controller, KoraConfigType::koraPex),
                           hasConfig(controller, KoraConfigType::kora));
  };
  std::stable_sort(controllers.begin(), controllers.end(),
                   [&](const auto& a, const auto& b) { return rank(a) > rank(b); });
}

// The words of a release name after the first ("Tovra 7.0 U3" -> "7.0", "U3").
std::vector<std::string> versionWords(const std::string& release) {
  std::istringstream words(release);
  std::vector<std::string> out;
  std::string word;
  // The first word is read and dropped; a name with one word or none gives an empty list.
  words >> word;
  while (words >> word) out.push_back(word);
  return out;
}

// The releases a controller not certified for the host's release lists, as its detail names
// them: by version.
void sortListedReleases(KoraHclControllerInfo& controller) {
  if (!controller.deviceOnHcl.value_or(false) || controller.releaseSupported.value_or(false))
    return;
  auto& releases = controller.releasesOnHcl;
  // A list that is the beginning of another sorts before it, so "Tovra 7.0" (7.0) comes before
  // "Tovra 7.0 U3" (7.0, U3), and "Tovra 8.0" after both.
  std::stable_sort(releases.begin(), releases.end(),
                   [](const auto& a, const auto& b) { return versionWords(a) < versionWords(b); });
}

// No reported firmware is notChecked rather than notCertified, in line with isCtrlQualified, which
// does not hold it against the controller.
FirmwareVerdict firmwareVerdict(const KoraHclControllerInfo& controller) {
  if (controller.fwVersion.value_or("").empty()) return FirmwareVerdict::notChecked;
  return controller.fwVersionSupported.value_or(false) ? FirmwareVerdict::certified
                                                       : FirmwareVerdict::notCertified;
}

// The first check a controller that is not qualified fails, in the order the check makes them.
const char* firstFailedCheck(const KoraHclControllerInfo& controller) {
  // The order matches isCtrlQualified. The last line is right only for a controller that is not
  // qualified: once the first three checks pass, firmware is all that can have failed.
  if (!controller.deviceOnHcl.value_or(false)) return "not on the list";
  if (!controller.releaseSupported.value_or(false)) return "release not certified";
  if (!controller.driverVersionSupported.value_or(false)) return "driver not certified";
  return "firmware not certified";
}

std::string controllersText(std::size_t count) {
  return fmt::format("{} controller{}", count, count == 1 ? "" : "s");
}

// Why a checked host falls short of the LOR verdict or, on releases with PEX, the PEX one: the
// shown controllers that are not qualified, counted by the first check each fails; too few Kora
// LOR devices; memory below the PEX size; no Kora PEX device.
std::vector<std::string> whyNotQualified(const KoraHostHclInfo& host,
                                         const HostVerdicts& verdicts) {
  std::vector<std::string> reasons;
  const bool shortOfLor = !verdicts.lorQualified;
  const bool shortOfPex = verdicts.pexCapable && !verdicts.pexQualified;
  // A host on a release without PEX is not short of PEX, so it needs no reason for lacking it.
  if (!shortOfLor && !shortOfPex) return reasons;
  // The failed checks in order of first appearance, with how many controllers fail each first.
  std::vector<std::pair<std::string, std::size_t>> failed;
  bool pexDeviceFailed = false;
  // One index serves both lists, which works because the verdicts were made in the record's sorted
  // order.
  for (size_t i = 0; i < host.controllers.size(); ++i) {
    const auto& controller = host.controllers[i];
    const ControllerVerdict& verdict = verdicts.controllers[i];
    if (!verdict.shown || verdict.qualified || verdict.waiver) continue;
    const bool pexDevice = hasConfig(controller, KoraConfigType::koraPex);
    // Noted before the skip below, since the last reason of this function asks whether some PEX
    // device has failed a check.
    pexDeviceFailed = pexDeviceFailed || pexDevice;
    // Short of PEX alone, only a failed PEX device is a reason.
    if (!shortOfLor && !pexDevice) continue;
    const std::string check = firstFailedCheck(controller);
    // Controllers that fail on release, firmware and release again give two reasons: "2
    // controllers: release not certified" and "1 controller: firmware not certified".
    auto same = std::find_if(failed.begin(), failed.end(),
                             [&](const auto& entry) { return entry.first == check; });
    if (same == failed.end())
      failed.emplace_back(check, 1);
    else
      ++same->second;
  }
  for (const auto& [check, count] : failed)
    reasons.push_back(fmt::format("{}: {}", controllersText(count), check));
  const auto& controllers = verdicts.controllers;
  // The number of LOR devices is told only when no failed controller explains the shortfall. One
  // device gives "1 Kora LOR device, 2 needed".
  if (shortOfLor && reasons.empty()) {
    const auto lorDevices = static_cast<std::size_t>(
        std::count_if(controllers.begin(), controllers.end(), [](const auto& c) { return c.lor; }));
    reasons.push_back(host.controllers.empty()
                          ? std::string("no storage controller")
                          : fmt::format("{} Kora LOR device{}, 2 needed", lorDevices,
                                        lorDevices == 1 ? "" : "s"));
  }
  if (shortOfPex) {
    if (verdicts.memoryGb && *verdicts.memoryGb < MEMORY_THRESHOLD)
      reasons.push_back(fmt::format("memory below {} GB", MEMORY_THRESHOLD));
    const bool pexDevice =
        std::any_of(controllers.begin(), controllers.end(), [](const auto& c) { return c.pex; });
    // A certified PEX device that fails a check is told above already.
    if (!pexDevice && !pexDeviceFailed) reasons.push_back("no Kora PEX device");
  }
  return reasons;
}

bool qualifiesFor(const HostVerdicts& verdicts, QualifyFor qualifyFor) {
  switch (qualifyFor) {
    case QualifyFor::lor:
      return verdicts.lorQualified;
    case QualifyFor::pex:
      return verdicts.pexQualified;
    case QualifyFor::any:
      break;
  }
  return verdicts.lorQualified || verdicts.pexQualified;
}

}  // namespace

// Counts a controller only when it is certified itself; waivers are not asked here. The PEX part
// does not look at `pexCapable`, which JudgeRecord applies to the host as a whole.
ControllerKinds CountedKinds(const KoraHclControllerInfo& controller, bool pexCapable) {
  if (!isCtrlQualified(controller)) return {};
  return {servesLor(controller, pexCapable), servesPex(controller)};
}

// Reads only the configurations listed for the controller, without asking whether it is certified
// or what its first drive is, as CountedKinds does.
ControllerKinds ServedKinds(const KoraHclControllerInfo& controller, bool pexCapable) {
  return {hasConfig(controller, KoraConfigType::kora),
          pexCapable && hasConfig(controller, KoraConfigType::koraPex)};
}

// Changes `record`: its controllers are sorted, and so are the listed releases of some of them.
// Callers must go on with the changed record, since the verdicts follow its order. Throws
// KoraError when the release name is missing, or the memory size on a PEX-capable release.
HostVerdicts JudgeRecord(KoraHostHclInfo& record, const std::string& hostname,
                         const Judging& judging) {
  if (!record.releaseName) throw KoraError(fmt::format("No release name for host {}", hostname));
  // Must come before the verdicts are made, because row numbers and indexes are taken from this
  // order.
  sortControllers(record.controllers);
  HostVerdicts verdicts;
  verdicts.release = *record.releaseName;
  // A comparison of texts, as the release names sort: "Tovra 8.0 U1" and "Tovra 8.0" qualify.
  verdicts.pexCapable = *record.releaseName >= "Tovra 8.0";
  // The size is rounded to whole GB before it meets the threshold: 34091302912 bytes are 31.75 GB
  // and count as 32.
  if (record.computeResource && record.computeResource->memory.memorySize)
    verdicts.memoryGb = roundHalfToEven(*record.computeResource->memory.memorySize, kBytesPerGb);
  // Memory matters only for PEX, so on earlier releases an unknown size is accepted and `memoryGb`
  // stays empty.
  if (verdicts.pexCapable && !verdicts.memoryGb)
    throw KoraError(fmt::format("No memory size for host {}", hostname));
  if (verdicts.memoryGb) verdicts.memoryMeetsPex = *verdicts.memoryGb >= MEMORY_THRESHOLD;
  for (const auto& nic : record.pnics) {
    NicVerdict nicVerdict;
    // Rounded to whole Gbps with ties to the even number, so 25000 Mbps gives 25 and 2500 gives 2.
    // An unknown speed never meets the PEX threshold. These verdicts do not enter `pexQualified`
    // below.
    if (nic.nicLinkSpeedInMbps) nicVerdict.gbps = roundHalfToEven(*nic.nicLinkSpeedInMbps, 1000);
    nicVerdict.meetsPex = nicVerdict.gbps && *nicVerdict.gbps >= PNIC_THRESHOLD;
    verdicts.network.push_back(nicVerdict);
  }
  int row = 0;
  for (auto& controller : record.controllers) {
    sortListedReleases(controller);
    ControllerVerdict verdict;
    // Counts the controllers that are not shown too, so a row is the place in the sorted record:
    // with the second of three hidden, the others have rows 1 and 3.
    ++row;
    verdict.notShownBecause = NotShownBecause(controller);
    verdict.shown = verdict.notShownBecause.empty();
    if (verdict.shown) verdict.row = row;
    verdict.qualified = isCtrlQualified(controller);
    verdict.firmware = firmwareVerdict(controller);
    const bool fwSupported = controller.fwVersionSupported.value_or(false);
    // On a release without PEX, certified firmware is enough for LOR; on a PEX-capable one the
    // first drive must be of the disk-group kind as well.
    verdict.firmwareForLor =
        fwSupported &&
        (!verdicts.pexCapable || firstDiskHas(controller, KoraDiskCompatibilityType::diskGroup));
    verdict.firmwareForPex =
        fwSupported && firstDiskHas(controller, KoraDiskCompatibilityType::singleTier);
    // A waiver is looked up only for a controller that is shown and fails on its own, so a
    // certified one never carries a waiver in its verdict.
    if (!verdict.qualified && verdict.shown)
      verdict.waiver = judging.waivers.For(hostname, controller);
    const bool stands = verdict.qualified || verdict.waiver;
    // With `waiverCountsForBoth` a waived controller counts for LOR and PEX whatever its list
    // entry says; without it, the entry must still serve the kind.
    const bool anyKind = verdict.waiver && judging.waiverCountsForBoth;
    verdict.lor = anyKind || (stands && servesLor(controller, verdicts.pexCapable));
    verdict.pex = anyKind || (stands && servesPex(controller));
    if (verdict.shown && !verdict.qualified) {
      if (verdict.waiver)
        ++verdicts.controllersWaived;
      else
        ++verdicts.controllersNotQualified;
    }
    verdicts.controllers.push_back(std::move(verdict));
  }
  const auto& controllers = verdicts.controllers;
  // Two controllers that count for LOR are enough, whatever others on the host fail. PEX needs
  // just one, together with a PEX-capable release and enough memory.
  verdicts.lorQualified = std::count_if(controllers.begin(), controllers.end(),
                                        [](const auto& c) { return c.lor; }) >= 2;
  verdicts.pexQualified =
      verdicts.pexCapable &&
      std::any_of(controllers.begin(), controllers.end(), [](const auto& c) { return c.pex; }) &&
      verdicts.memoryMeetsPex;
  // Needs the two flags and all controller verdicts set above, as it explains what is short from
  // them.
  verdicts.whyNot = whyNotQualified(record, verdicts);
  verdicts.qualified = qualifiesFor(verdicts, judging.qualifyFor);
  return verdicts;
}

HostResult JudgeHost(std::string hostname, KoraHostHclInfo record, HostSystemInfo systemInfo,
                     std::optional<TargetResult> target, const Judging& judging) {
  HostResult result;
  // Has to run first: it sorts the record that the waiver matching and the plan positions below
  // index into. The hostname and record are moved into the result only at the end, after their
  // last use.
  result.verdicts = JudgeRecord(record, hostname, judging);
  const auto& waivers = judging.waivers.waivers;
  for (std::size_t i = 0; i < waivers.size(); ++i) {
    for (std::size_t c = 0; c < record.controllers.size(); ++c) {
      // Asks shown controllers whether certified or not, so a waiver also counts as matched when
      // its controller now qualifies without it.
      if (result.verdicts->controllers[c].shown &&
          WaiverMatches(waivers[i], hostname, record.controllers[c])) {
        result.waiversMatched.push_back(i);
        // One match is enough; each waiver's index is listed at most once, however many
        // controllers it fits.
        break;
      }
    }
  }
  if (target) {
    // The plans follow the report's order of the controllers.
    auto position = [&](const ControllerPlan& plan) {
      // Plans are tied to controllers by device name. A plan whose device is not in the record
      // gets the position past the end, so it sorts last.
      auto found = std::find_if(record.controllers.begin(), record.controllers.end(),
                                [&](const auto& c) { return c.deviceName == plan.deviceName; });
      return std::distance(record.controllers.begin(), found);
    };
    std::stable_sort(target->controllers.begin(), target->controllers.end(),
                     [&](const auto& a, const auto& b) { return position(a) < position(b); });
    target->loses = LostAtTarget(*result.verdicts, *target);
    for (ControllerPlan& plan : target->controllers) {
      const auto at = static_cast<std::size_t>(position(plan));
      // The bounds test keeps such a plan from reading past the verdicts; it counts as not waived.
      plan.waivedToday =
          at < record.controllers.size() && result.verdicts->controllers[at].waiver.has_value();
    }
  }
  result.hostname = std::move(hostname);
  result.record = std::move(record);
  result.systemInfo = std::move(systemInfo);
  result.target = std::move(target);
  return result;
}

// An empty text means the controller is shown. Only the vendor id is asked of the PCI ids, and it
// is asked before the name, so a controller lacking both is told as having no PCI ids.
std::string NotShownBecause(const KoraHclControllerInfo& controller) {
  if (!controller.vendorId) return "no PCI ids";
  if (controller.deviceDisplayName.value_or("").empty()) return "no display name";
  return {};
}

// Leaves the verdicts unset, as do the two functions after it, so IsQualified is false for such a
// host and the cluster's drift and target checks pass over it.
HostResult FailedHost(std::string hostname, std::string error) {
  HostResult result;
  result.hostname = std::move(hostname);
  result.error = std::move(error);
  return result;
}

HostResult InterruptedHost(std::string hostname) {
  HostResult result;
  result.hostname = std::move(hostname);
  result.interrupted = true;
  return result;
}

HostResult NotVisitedHost(std::string hostname, std::string state) {
  HostResult result;
  result.hostname = std::move(hostname);
  result.notVisited = std::move(state);
  return result;
}

bool IsQualified(const HostResult& result) { return result.verdicts && result.verdicts->qualified; }

// Divides and rounds to the nearest whole number, a tie going to the even one. `d` must be
// positive, and small enough that twice the remainder fits in 64 bits.
std::int64_t roundHalfToEven(std::int64_t n, std::int64_t d) {
  // By the quotient and remainder, without negating n: the most negative value has no opposite.
  const std::int64_t q = n / d;
  const std::int64_t r = n % d;
  const std::int64_t twice = 2 * (r < 0 ? -r : r);
  // Below half, or at half with an even quotient, the quotient stands: 2500 by 1000 is 2, while
  // 3500 has the odd quotient 3 and goes to 4. Division cuts toward zero, so -3500 has quotient -3
  // and must step down to -4.
  if (twice < d || (twice == d && q % 2 == 0)) return q;
  return r < 0 ? q - 1 : q + 1;
}

}  // namespace kora
