#include "app/HostReport.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <tuple>

#include "app/TargetRelease.h"
#include "hcl/KoraHclUtil.h"
#include "inventory/KoraTovraHclUtil.h"
#include "support/Errors.h"

namespace kora {

using hostreport::Markup;
using hostreport::outputBullet;
using hostreport::Pieces;

namespace {

// 1024 * 1024 * 1024, so memory is counted in binary gigabytes.
constexpr std::int64_t kBytesPerGb = 1073741824;

bool hasConfig(const KoraHclControllerInfo& controller, const KoraConfigType& type) {
  const auto& types = controller.koraCompatibility;
  return std::find(types.begin(), types.end(), type) != types.end();
}

// A controller without a list verdict counts as not on the list. The pointers lead into
// host.controllers and hold only while that array is neither sorted nor resized.
std::vector<const KoraHclControllerInfo*> supported_controllers(const KoraHostHclInfo& host) {
  std::vector<const KoraHclControllerInfo*> onList;
  for (const auto& controller : host.controllers)
    if (controller.deviceOnHcl.value_or(false)) onList.push_back(&controller);
  return onList;
}

// Whether a controller counts for a LOR cluster. On a PEX-capable release an NVMe controller
// that reports a firmware version counts only when its first drive has the disk-group kind, as
// the LOR firmware line of its detail says: one verdict per controller.
bool isLorController(const KoraHclControllerInfo& controller, bool pexCapable) {
  if (!hasConfig(controller, KoraConfigType::kora) || !isCtrlQualified(controller)) return false;
  // An NVMe controller that reports no firmware version skips the drive test and counts on its
  // certification alone, as do controllers of other types.
  if (pexCapable && controller.controllerType == KoraControllerType::NVMe &&
      !controller.fwVersion.value_or("").empty())
    return hostreport::firstDiskHas(controller, KoraDiskCompatibilityType::diskGroup);
  return true;
}

bool isKoraQualified(const std::vector<const KoraHclControllerInfo*>& onList, bool pexCapable) {
  auto count = std::count_if(onList.begin(), onList.end(), [&](const auto* controller) {
    return isLorController(*controller, pexCapable);
  });
  return count >= 2;
}

// The release is not looked at here, so callers combine the answer with pexCapable. Unlike the LOR
// rule, the drive test applies whatever the controller type or firmware.
bool isPexController(const KoraHclControllerInfo& controller) {
  return hasConfig(controller, KoraConfigType::koraPex) && isCtrlQualified(controller) &&
         hostreport::firstDiskHas(controller, KoraDiskCompatibilityType::singleTier);
}

bool isKoraPEXQualified(const std::vector<const KoraHclControllerInfo*>& onList) {
  return std::any_of(onList.begin(), onList.end(),
                     [](const auto* controller) { return isPexController(*controller); });
}

// Tuples compare from the left, so qualification outweighs both kinds of compatibility: a
// qualified LOR controller (1,0,1) comes before an unqualified PEX one (0,1,1). The comparison is
// reversed to put the highest first, and the stable sort keeps equal controllers in the order they
// were collected.
void sortControllers(Array<KoraHclControllerInfo>& controllers) {
  auto rank = [](const KoraHclControllerInfo& controller) {
    return std::make_tuple(isCtrlQualified(controller),
                           hasConfig(controller, KoraConfigType::koraPex),
                           hasConfig(controller, KoraConfigType::kora));
  };
  std::stable_sort(controllers.begin(), controllers.end(),
                   [&](const auto& a, const auto& b) { return rank(a) > rank(b); });
}

// One summary table row: the name (escaped here), the second cell's markup, and an optional
// last piece of markup.
struct Row {
  std::string name;
  std::string cell;
  std::optional<std::string> extraCell;
};

// Appends a summary table: the head with "#", `nameColumn`, the markup of the third column and
// the optional fourth; then one numbered row per item (numbered from 1 over all items, also those
// for which `rowOf` gives no row), in a body only when there are items.
template <class Items, class RowOf>
void appendSummaryTable(Pieces& pieces, const std::string& nameColumn,
                        const std::string& thirdColumn,
                        const std::optional<std::string>& fourthColumn, const Items& items,
                        RowOf rowOf) {
  // The head row is left open here so that the optional fourth column can still join it. The
  // column markup goes in unescaped and must be finished HTML.
  pieces.push_back(fmt::format(
      "<table class=\"table\"><thead><tr><th scope=\"col\" style=\"width: 10%\">#</th><th "
      "scope=\"col\" style=\"width: 50%\">{}</th>{}",
      nameColumn, thirdColumn));
  if (fourthColumn) pieces.push_back(*fourthColumn);
  pieces.push_back("</tr></thead>");
  if (!items.empty()) {
    pieces.push_back("<tbody>");
    int n = 0;
    for (const auto& item : items) {
      ++n;
      const std::optional<Row> row = rowOf(item);
      if (!row) continue;
      pieces.push_back(fmt::format("<tr><th scope=\"row\">{}</th><td>{}</td><td>{}</td>", n,
                                   escapeHtml(row->name), row->cell));
      if (row->extraCell) pieces.push_back(*row->extraCell);
      pieces.push_back("</tr>");
    }
    pieces.push_back("</tbody>");
  }
  pieces.push_back("</table>");
}

void RenderControllerSummaryTable(Pieces& pieces, const KoraHostHclInfo& host,
                                  const HostVerdicts& verdicts) {
  std::optional<std::string> pexColumn;
  if (verdicts.pexCapable) pexColumn = "<th scope=\"col\">Kora PEX compatible</th>";
  size_t index = 0;
  appendSummaryTable(
      pieces, "Storage Device Name", "<th scope=\"col\">Kora LOR compatible</th>", pexColumn,
      host.controllers, [&](const KoraHclControllerInfo& controller) {
        // Counts on rowOf being called once per controller, in order. The index moves on before
        // the name is tested, so a controller without a name gets no row but the ones after it
        // still meet their own verdicts.
        const size_t i = index++;
        std::optional<Row> row;
        const std::string name = controller.deviceDisplayName.value_or("");
        if (name.empty()) return row;
        // A waived controller has true in both verdict vectors, so the waiver must be asked for
        // first; otherwise the cell would read "yes".
        const bool waived = verdicts.controllerWaiver[i].has_value();
        row = Row{name, waived ? RenderWaived() : RenderStatus(verdicts.controllerLor[i]),
                  std::nullopt};
        if (verdicts.pexCapable)
          row->extraCell = fmt::format(
              "<td>{}</td>", waived ? RenderWaived() : RenderStatus(verdicts.controllerPex[i]));
        return row;
      });
}

void RenderPnicSummaryTable(Pieces& pieces, const KoraHostHclInfo& host) {
  // One slow adapter is enough to give the whole table a recommendation column; with none the
  // column is left out.
  const bool recommend = std::any_of(host.pnics.begin(), host.pnics.end(), hostreport::isSlowPnic);
  std::optional<std::string> recommendColumn;
  if (recommend) recommendColumn = "<th scope=\"col\">Recommendation</th>";
  appendSummaryTable(
      pieces, "Network Device Name", "<th scope=\"col\" style=\"width: 5%\">Speed</th>",
      recommendColumn, host.pnics, [&](const KoraHclNicInfo& nic) {
        Row row{nic.deviceName, hostreport::speedText(nic) + " Gbps", std::nullopt};
        // A fast adapter's row still gets its (empty) piece where the recommendation would stand.
        if (recommend)
          row.extraCell =
              hostreport::isSlowPnic(nic)
                  ? fmt::format("<td>We recommend pnic with >= {} Gbps for Kora PEX cluster</td>",
                                PNIC_THRESHOLD)
                  : std::string();
        return std::optional<Row>(row);
      });
}

void RenderMemorySummaryTable(Pieces& pieces, std::int64_t memoryGb) {
  pieces.push_back(
      "<table class=\"table\"> <thead><tr><th scope=\"col\" style=\"width: 10%\">#</th><th "
      "scope=\"col\">Memory Size</th><th scope=\"col\" style=\"width: "
      "50%\">Compatibility</th></tr></thead>");
  // The table has one row, hence the fixed number 1. A size equal to the threshold passes, as in
  // the PEX verdict.
  pieces.push_back(
      fmt::format("<tbody><tr><th scope=\"row\">{}</th><td>{} GB</td><td>{}</td></tr></tbody>", 1,
                  memoryGb, RenderStatus(memoryGb >= MEMORY_THRESHOLD)));
  pieces.push_back("</table>");
}

// Needs verdicts from JudgeCheckedHost for this same host: that call throws when the release name
// is missing, or the memory size on a PEX-capable release, and both are dereferenced here without
// a test.
void RenderSummarySection(Pieces& pieces, const KoraHostHclInfo& host, const std::string& hostname,
                          const HostVerdicts& verdicts) {
  pieces.push_back("<h3>Summary</h3>");
  pieces.insert(pieces.end(),
                {"<div>", "<ul>", fmt::format("<li><b>Hostname</b>: {}</li>", escapeHtml(hostname)),
                 fmt::format("<li><b>Tovra version</b>: {}</li>", escapeHtml(*host.releaseName)),
                 "</ul>", "</div>"});
  pieces.push_back(
      fmt::format("<div>Qualified for a <b>Kora LOR Cluster</b> (At least two Kora LOR compatible "
                  "devices on HCL): {}</div>",
                  RenderStatus(verdicts.lorQualified)));
  if (verdicts.pexCapable)
    pieces.push_back(fmt::format(
        "<div>Qualified for a <b>Kora PEX Cluster</b> (At lease one Kora PEX compatible device on "
        "HCL and host memory is over or equal to {}GB): {}</div>",
        MEMORY_THRESHOLD, RenderStatus(verdicts.pexQualified)));
  pieces.push_back("<br><br>");
  outputBullet(pieces, "{}", Markup{"<b>Storage Device Check</b>"});
  RenderControllerSummaryTable(pieces, host, verdicts);
  if (verdicts.pexCapable && !host.pnics.empty()) {
    outputBullet(pieces, "{}", Markup{"<b>Network Device Check(For Kora PEX)</b>"});
    RenderPnicSummaryTable(pieces, host);
    outputBullet(pieces, "{}", Markup{"<b>Host Memory Check(For Kora PEX)</b>"});
    RenderMemorySummaryTable(pieces, *verdicts.memoryGb);
  }
  pieces.push_back(
      "<div>For more details on hardware compatibility against Kora Cluster, please check "
      "<b>Detail Report</b> before getting started with Kora.</div>");
}

// The first check a controller that is not qualified fails, in the order the check makes them.
const char* firstFailedCheck(const KoraHclControllerInfo& controller) {
  // A missing verdict counts as a failed one. The last line is reached by elimination, so for a
  // qualified controller the answer would be wrong; callers must rule that out first.
  if (!controller.deviceOnHcl.value_or(false)) return "not on the list";
  if (!controller.releaseSupported.value_or(false)) return "release not certified";
  if (!controller.driverVersionSupported.value_or(false)) return "driver not certified";
  return "firmware not certified";
}

std::string controllersText(std::size_t count) {
  return fmt::format("{} controller{}", count, count == 1 ? "" : "s");
}

}  // namespace

CollectedHost CollectHostReport(const HostSystem& host, const std::string& hostname,
                                const std::string& password) {
  logger().info("Fetching hardware information of host {}...", hostname);
  KoraHostHclInfo record = KoraTovraHclUtil::GetHardwareInfoFromTovracli(
      host, /*onlyKora=*/false, /*driverInfoFromQuib=*/false, /*vendorInfo=*/false,
      /*fetchPnics=*/true, nullptr, hostname, password);
  // Checked before the record is handed on, because a release name is needed for the verdicts and
  // for the report's summary.
  if (!record.releaseName) throw KoraError("No release name for host " + hostname);
  return {std::move(record), host.systemInfo(), std::nullopt};
}

// `record` refers into `collected`, which this function owns, so the list check can mark it in
// place and the last step can move it out without touching the caller's data.
RenderedHost RenderCollectedHost(CollectedHost collected, const std::string& hostname) {
  KoraHostHclInfo& record = collected.record;
  // The target is checked on a copy made before the host's own check, so neither sees the
  // other's verdicts.
  std::optional<TargetSummary> target;
  if (collected.targetRelease)
    target = CheckTargetRelease(record, *collected.targetRelease, hostname);
  // Fills in the verdicts that the rendering, the judging and the summary read, so it has to come
  // before them.
  KoraHclUtil::CheckAllAgainstHcl(record, record.releaseName, /*includeExtraInfo=*/true);
  return RenderCheckedRecord(std::move(record), std::move(collected.systemInfo), hostname,
                             std::move(target));
}

// Expects a record already checked against the list. The order of the steps matters: rendering
// sorts the controllers and may reorder the target's plans, the summary then reads the sorted
// record, and only after both are record, system details and target moved into the result.
RenderedHost RenderCheckedRecord(KoraHostHclInfo record, HostSystemInfo systemInfo,
                                 const std::string& hostname, std::optional<TargetSummary> target) {
  RenderedHost rendered;
  rendered.fragment = RenderCheckedHost(record, systemInfo, hostname, target ? &*target : nullptr);
  rendered.summary = SummarizeCheckedHost(record, hostname);
  rendered.summary.record = std::move(record);
  rendered.summary.systemInfo = std::move(systemInfo);
  rendered.summary.target = std::move(target);
  return rendered;
}

// Applies the LOR and PEX rules to a checked host, first by certification alone, then again with
// waivers when there are any. One entry per controller goes into each of the three vectors, in the
// order of host.controllers. Throws when the release name is missing.
HostVerdicts JudgeCheckedHost(const KoraHostHclInfo& host, const std::string& hostname) {
  if (!host.releaseName) throw KoraError(fmt::format("No release name for host {}", hostname));
  HostVerdicts verdicts;
  // A comparison of texts, as the release names sort: "Tovra 8.0 U1" and "Tovra 8.0" qualify.
  verdicts.pexCapable = *host.releaseName >= "Tovra 8.0";
  if (host.computeResource && host.computeResource->memory.memorySize)
    verdicts.memoryGb = roundHalfToEven(*host.computeResource->memory.memorySize, kBytesPerGb);
  // Memory counts toward PEX alone, so an unknown size is a failure on a PEX-capable release and
  // is let pass on the others, where memoryGb stays absent.
  if (verdicts.pexCapable && !verdicts.memoryGb)
    throw KoraError(fmt::format("No memory size for host {}", hostname));
  const auto onList = supported_controllers(host);
  verdicts.lorQualified = isKoraQualified(onList, verdicts.pexCapable);
  verdicts.pexQualified =
      verdicts.pexCapable && isKoraPEXQualified(onList) && *verdicts.memoryGb >= MEMORY_THRESHOLD;
  bool anyWaived = false;
  for (const auto& controller : host.controllers) {
    verdicts.controllerLor.push_back(isLorController(controller, verdicts.pexCapable));
    verdicts.controllerPex.push_back(isPexController(controller));
    std::optional<Waiver> waiver;
    // A qualified controller is not looked up, so it is never shown as waived even if a waiver
    // names it.
    if (!isCtrlQualified(controller)) waiver = WaiverFor(hostname, controller);
    if (waiver) {
      // A waiver grants both kinds at once, whatever compatibility the controller has or its first
      // drive is listed for. The host's PEX verdict still depends on release and memory.
      verdicts.controllerLor.back() = true;
      verdicts.controllerPex.back() = true;
      anyWaived = true;
    }
    verdicts.controllerWaiver.push_back(std::move(waiver));
  }
  // The first verdicts looked at controllers on the list, and a waived one may be missing from it,
  // so the host is counted anew from the vectors. One certified LOR controller and one waived make
  // 2 and qualify the host. Without waivers both ways give the same result, since a qualified
  // controller is on the list.
  if (anyWaived) {
    const auto& lor = verdicts.controllerLor;
    const auto& pex = verdicts.controllerPex;
    verdicts.lorQualified = std::count(lor.begin(), lor.end(), true) >= 2;
    verdicts.pexQualified = verdicts.pexCapable &&
                            std::find(pex.begin(), pex.end(), true) != pex.end() &&
                            *verdicts.memoryGb >= MEMORY_THRESHOLD;
  }
  return verdicts;
}

std::string RenderCheckedHost(KoraHostHclInfo& host, const HostSystemInfo& sysInfo,
                              const std::string& hostname, TargetSummary* target) {
  // Must come before the judging, as the verdicts are matched to controllers by index. The sort
  // changes the caller's record, so a summary made from it later has the same order as the
  // fragment.
  sortControllers(host.controllers);
  const HostVerdicts verdicts = JudgeCheckedHost(host, hostname);
  Pieces pieces{"<div>"};
  RenderSummarySection(pieces, host, hostname, verdicts);
  if (target) {
    // Given the host after its sort, so the order it follows is the one the tables above show.
    OrderPlansLike(*target, host);
    pieces.push_back(RenderUpgradeSection(*target));
  }
  hostreport::RenderDetailSection(pieces, host, sysInfo, hostname, verdicts.pexCapable,
                                  verdicts.memoryGb, verdicts.controllerWaiver);
  pieces.push_back("</div>");
  return fmt::format("{}", fmt::join(pieces, "\n"));
}

// Judges the host again instead of taking verdicts from the rendering, so it also works on a
// record that was never rendered. It throws in the same cases as JudgeCheckedHost.
HostSummary SummarizeCheckedHost(const KoraHostHclInfo& host, const std::string& hostname) {
  const HostVerdicts verdicts = JudgeCheckedHost(host, hostname);
  HostSummary summary;
  summary.release = *host.releaseName;
  summary.lorQualified = verdicts.lorQualified;
  // Left absent on a release without PEX, which keeps "does not apply" apart from "not qualified".
  if (verdicts.pexCapable) summary.pexQualified = verdicts.pexQualified;
  // The detail list shows the controllers with a vendor id, each marked qualified or not.
  for (size_t i = 0; i < host.controllers.size(); ++i) {
    const auto& controller = host.controllers[i];
    // The waiver is tested first, so a controller is counted once at most. A waived one counts
    // even without a vendor id, while an unqualified one without it is left out.
    if (verdicts.controllerWaiver[i])
      ++summary.controllersWaived;
    else if (controller.vendorId && !isCtrlQualified(controller))
      ++summary.controllersNotQualified;
  }
  summary.whyNot = WhyNotQualified(host, verdicts);
  return summary;
}

// Explains a missing LOR or PEX qualification in short phrases: failed controllers first, then a
// shortage of LOR devices, then what PEX lacks. `verdicts` must come from the same host with its
// controllers in the same order.
std::vector<std::string> WhyNotQualified(const KoraHostHclInfo& host,
                                         const HostVerdicts& verdicts) {
  std::vector<std::string> reasons;
  const bool shortOfLor = !verdicts.lorQualified;
  const bool shortOfPex = verdicts.pexCapable && !verdicts.pexQualified;
  // PEX counts as missing only where the release allows it, so an older release with LOR qualified
  // gives an empty list.
  if (!shortOfLor && !shortOfPex) return reasons;
  // The failed checks in order of first appearance, with how many controllers fail each first.
  std::vector<std::pair<std::string, std::size_t>> failed;
  bool pexDeviceFailed = false;
  for (size_t i = 0; i < host.controllers.size(); ++i) {
    const auto& controller = host.controllers[i];
    if (!controller.vendorId || isCtrlQualified(controller) || verdicts.controllerWaiver[i])
      continue;
    const bool pexDevice = hasConfig(controller, KoraConfigType::koraPex);
    // Remembered for the end, where a PEX device that failed its check must not also be reported
    // as absent.
    pexDeviceFailed = pexDeviceFailed || pexDevice;
    // Short of PEX alone, only a failed PEX device is a reason.
    if (!shortOfLor && !pexDevice) continue;
    // A controller counts under its first failed check alone. Two that are off the list and one
    // with an uncertified driver give "2 controllers: not on the list" and "1 controller: driver
    // not certified".
    const std::string check = firstFailedCheck(controller);
    auto same = std::find_if(failed.begin(), failed.end(),
                             [&](const auto& entry) { return entry.first == check; });
    if (same == failed.end())
      failed.emplace_back(check, 1);
    else
      ++same->second;
  }
  for (const auto& [check, count] : failed)
    reasons.push_back(fmt::format("{}: {}", controllersText(count), check));
  // Reached when no counted controller failed a check and there are still too few: a host with a
  // single certified LOR controller gets "1 Kora LOR device, 2 needed".
  if (shortOfLor && reasons.empty()) {
    const auto lorDevices = static_cast<std::size_t>(
        std::count(verdicts.controllerLor.begin(), verdicts.controllerLor.end(), true));
    reasons.push_back(host.controllers.empty()
                          ? std::string("no storage controller")
                          : fmt::format("{} Kora LOR device{}, 2 needed", lorDevices,
                                        lorDevices == 1 ? "" : "s"));
  }
  if (shortOfPex) {
    if (verdicts.memoryGb && *verdicts.memoryGb < MEMORY_THRESHOLD)
      reasons.push_back(fmt::format("memory below {} GB", MEMORY_THRESHOLD));
    // The vector includes waived controllers, so a waived device is enough to keep this reason
    // out.
    const bool pexDevice = std::find(verdicts.controllerPex.begin(), verdicts.controllerPex.end(),
                                     true) != verdicts.controllerPex.end();
    // A certified PEX device that fails a check is told above already.
    if (!pexDevice && !pexDeviceFailed) reasons.push_back("no Kora PEX device");
  }
  return reasons;
}

// Host name and failure text both come from outside the page's markup, so both are escaped before
// they go into it.
std::string RenderHostError(const std::string& hostname, const std::exception& failure) {
  return fmt::format(
      "<div class=\"alert alert-danger\">\nProblem connecting to host {}: {}<p>See console output "
      "for more details.</p>\n</div>",
      escapeHtml(hostname), escapeHtml(failure.what()));
}

RenderedHost RenderInterruptedHost() {
  RenderedHost interrupted;
  interrupted.fragment =
      "<div class=\"alert alert-warning\">\nNot checked: the run was interrupted before this "
      "host was checked.\n</div>";
  // Apart from this flag the summary keeps its defaults, so readers should test it before they
  // take the other values for results.
  interrupted.summary.interrupted = true;
  return interrupted;
}

std::string html_encode(const std::string& text) {
  // The entities escapeHtml makes hold no blank or hyphen, so the order of the steps is kept.
  std::string out;
  for (char c : escapeHtml(text)) {
    // Hyphens turn into blanks too: "HBA-330 x" becomes "HBA&nbsp;330&nbsp;x". Escaping has to
    // come first, or the ampersand of "&nbsp;" would itself be escaped.
    if (c == ' ' || c == '-')
      out += "&nbsp;";
    else
      out += c;
  }
  return out;
}

std::string RenderStatus(bool status) {
  return status ? "<span class=\"label label-success\">yes</span>"
                : "<span class=\"label label-danger\">no</span>";
}

std::string RenderWaived() { return "<span class=\"label label-waived\">waived</span>"; }

// A missing verdict counts as failed. Firmware is the exception: its verdict matters when a
// version was reported, and a controller with an absent or empty version passes on the other three
// checks.
bool isCtrlQualified(const KoraHclControllerInfo& controller) {
  return controller.deviceOnHcl.value_or(false) && controller.releaseSupported.value_or(false) &&
         controller.driverVersionSupported.value_or(false) &&
         (controller.fwVersion.value_or("").empty() ||
          controller.fwVersionSupported.value_or(false));
}

std::int64_t roundHalfToEven(std::int64_t n, std::int64_t d) {
  // By the quotient and remainder, without negating n: the most negative value has no opposite.
  const std::int64_t q = n / d;
  const std::int64_t r = n % d;
  const std::int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice < d || (twice == d && q % 2 == 0)) return q;
  return r < 0 ? q - 1 : q + 1;
}

}  // namespace kora
