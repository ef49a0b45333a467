#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/HostSummary.h"
#include "app/Waivers.h"
#include "binding/HostSystem.h"
#include "model/KoraHclHostTypes.h"
#include "support/Html.h"
#include "support/Log.h"

namespace kora {

/// Link speed in Gbps from which a network adapter serves a Kora PEX cluster.
inline constexpr std::int64_t PNIC_THRESHOLD = 25;
/// Memory in GB from which a host serves a Kora PEX cluster.
inline constexpr std::int64_t MEMORY_THRESHOLD = 32;

/// A host's fragment and the summary of the same checked record, which also carries the record.
struct RenderedHost {
  std::string fragment;
  HostSummary summary;
};

/// What a host's tab is made from, read from the host before the list is needed.
struct CollectedHost {
  KoraHostHclInfo record;
  HostSystemInfo systemInfo;
  /// The release the host is also checked at (the list's name), when one was asked for.
  std::optional<std::string> targetRelease;
};

/// Reads a host's hardware and system information. Throws when the host cannot be read or its
/// record lacks the release name.
CollectedHost CollectHostReport(const HostSystem& host, const std::string& hostname,
                                const std::string& password = {});

/// Checks a collected host against the list in force (and a copy of it at its target release)
/// and renders its tab. Throws when the record cannot be checked or rendered; the caller then
/// shows RenderHostError instead.
RenderedHost RenderCollectedHost(CollectedHost collected, const std::string& hostname);

/// Renders the tab of a record the check has filled (and of its target check, when given) and
/// summarizes it; the summary keeps the record, make and model and target. Throws as
/// RenderCheckedHost does.
RenderedHost RenderCheckedRecord(KoraHostHclInfo record, HostSystemInfo systemInfo,
                                 const std::string& hostname,
                                 std::optional<TargetSummary> target = std::nullopt);

/// The verdicts of a checked host, as its panel shows them.
struct HostVerdicts {
  /// Release 8.0 or later: the PEX verdict, network and memory checks apply.
  bool pexCapable = false;
  bool lorQualified = false;
  bool pexQualified = false;
  std::optional<std::int64_t> memoryGb;
  /// Per controller, in the record's order: the LOR and PEX columns of the summary table.
  std::vector<bool> controllerLor;
  std::vector<bool> controllerPex;
  /// Per controller: the waiver in force that makes a controller which is not qualified count as
  /// Kora LOR and PEX compatible; nullopt for the others.
  std::vector<std::optional<Waiver>> controllerWaiver;
};

/// Judges a record the check has filled: the one source of the verdicts for the panel, the
/// overview, the exit status and the JSON and CSV results. A controller that is not qualified
/// but has a waiver in force (WaiverFor) counts as compatible for both clusters. Throws KoraError
/// when the record lacks its release name, or the memory size that a PEX-capable release needs.
HostVerdicts JudgeCheckedHost(const KoraHostHclInfo& host, const std::string& hostname);

/// The fragment of a host record that the check has filled. Sorts the record's controllers in
/// place, and the plans of `target` (when given) in the same order; its upgrade section follows
/// the summary. Every value from the host or the list is escaped. Throws KoraError when the
/// record lacks its release name, or the memory size that a PEX-capable release needs.
std::string RenderCheckedHost(KoraHostHclInfo& host, const HostSystemInfo& sysInfo,
                              const std::string& hostname, TargetSummary* target = nullptr);

/// The summary of a record that RenderCheckedHost rendered: the verdicts of JudgeCheckedHost, and
/// the controllers its detail list marks as not qualified; it does not hold the record. Throws as
/// RenderCheckedHost does.
HostSummary SummarizeCheckedHost(const KoraHostHclInfo& host, const std::string& hostname);

/// Why a checked host falls short of the LOR verdict or, on releases with PEX, the PEX one, in
/// words: the controllers (those the detail list shows) that are not qualified, counted by the
/// first check each fails; too few Kora LOR devices; memory below the PEX size; no Kora PEX
/// device. Empty for a host that falls short of nothing.
std::vector<std::string> WhyNotQualified(const KoraHostHclInfo& host, const HostVerdicts& verdicts);

/// The fragment shown in place of a host's report when visiting it failed. The host name and
/// the failure's text are escaped, since either may carry markup.
std::string RenderHostError(const std::string& hostname, const std::exception& failure);

/// The panel and summary of a host the run did not check because it was interrupted first.
RenderedHost RenderInterruptedHost();

/// The display form of a controller's heading: entities for & ' " < >, and a non-breaking space
/// for every blank and every hyphen.
std::string html_encode(const std::string& text);

/// The "yes" or "no" badge.
std::string RenderStatus(bool status);

/// The "waived" badge of a controller that counts as qualified by a waiver.
std::string RenderWaived();

/// True when the controller is listed, certified for the release and driver, and its firmware,
/// when known, is certified too.
bool isCtrlQualified(const KoraHclControllerInfo& controller);

/// n / d rounded to the nearest whole number, a half going to the even neighbour; d > 0.
std::int64_t roundHalfToEven(std::int64_t n, std::int64_t d);

namespace hostreport {

using Pieces = std::vector<std::string>;

/// Markup made by the renderer itself, inserted into a bullet unescaped.
struct Markup {
  std::string html;
};

inline std::string asHtml(const std::string& value) { return escapeHtml(value); }
inline const std::string& asHtml(const Markup& value) { return value.html; }
inline const std::string& asLogText(const std::string& value) { return value; }
inline const std::string& asLogText(const Markup& value) { return value.html; }

/// Appends "<li>text</li>" with each value escaped (Markup as it is) and logs the text with the
/// values as they are.
template <class... Values>
void outputBullet(Pieces& pieces, fmt::string_view format, const Values&... values) {
  pieces.push_back("<li>" + fmt::format(fmt::runtime(format), asHtml(values)...) + "</li>");
  logger().info(fmt::runtime(format), asLogText(values)...);
}

/// The text shown for a value the host or the list left out.
inline std::string orNA(const std::optional<std::string>& value) { return value.value_or("N/A"); }

/// Link speed in whole Gbps, or nothing when the adapter reports none.
std::optional<std::int64_t> roundedGbps(const KoraHclNicInfo& nic);
/// A speed in whole Gbps, or "N/A".
std::string speedText(const KoraHclNicInfo& nic);
/// True when the adapter is below the PEX link speed, or reports no speed.
bool isSlowPnic(const KoraHclNicInfo& nic);
/// True when the first disk's compatibility names `type`; false without disks.
bool firstDiskHas(const KoraHclControllerInfo& controller, const KoraDiskCompatibilityType& type);

/// The detail list: host, controllers (with the waiver of each, `controllerWaiver` in the
/// record's order) and, on PEX-capable releases, network and memory. Sorts the release names of
/// controllers not certified for the host's release in place.
void RenderDetailSection(Pieces& pieces, KoraHostHclInfo& host, const HostSystemInfo& sysInfo,
                         const std::string& hostname, bool pexCapable,
                         std::optional<std::int64_t> memoryGb,
                         const std::vector<std::optional<Waiver>>& controllerWaiver = {});

}  // namespace hostreport
}  // namespace kora
