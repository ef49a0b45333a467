/*
 * Builds the detail list of a host's tab and, line by line, the same text in the log.
 * RenderDetailSection writes the host's own lines and then goes through the controllers and, on
 * PEX-capable releases, the adapters and the memory. RenderAdapterReport assembles one controller
 * from the small helpers above it. Most lines go through outputBullet, which escapes values for
 * the page and logs them as they are; the list tags are pushed directly and stay out of the log.
 * Each opened list must be closed by the same function.
 */
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "app/report/HostReport.h"
#include "app/verdicts/HostJudge.h"

namespace kora::hostreport {

namespace {

using ExtraInfo = std::map<std::string, std::string>;

std::string joined(const Array<std::string>& values) {
  return fmt::format("{}", fmt::join(values.items(), ", "));
}

// Padding fills up to four digits and cuts nothing: 121 gives "0079" padded and "79" unpadded,
// while 65536 gives "10000" either way.
std::string hexOrNA(const std::optional<std::int64_t>& value, bool padded) {
  if (!value) return "N/A";
  return padded ? fmt::format("{:04x}", *value) : fmt::format("{:x}", *value);
}

void RenderAdapterInfo(Pieces& pieces, const KoraHclControllerInfo& controller) {
  outputBullet(pieces, "   Device Name: {}", controller.deviceName);
  outputBullet(pieces, "   Driver: {} ({})", orNA(controller.driverName),
               orNA(controller.driverVersion));
  outputBullet(pieces, "   PCI ID: vendor=0x{}, device=0x{}, subVendor=0x{}, subDevice=0x{}",
               hexOrNA(controller.vendorId, true), hexOrNA(controller.deviceId, true),
               hexOrNA(controller.subVendorId, false), hexOrNA(controller.subDeviceId, false));
}

void RenderAdapterHclSupport(Pieces& pieces, const KoraHclControllerInfo& controller) {
  // An unset flag counts as no. The badge's tags are part of the format string, so they are not
  // escaped, and they appear in the log as well.
  if (controller.deviceOnHcl.value_or(false)) {
    outputBullet(pieces, "   Device on Kora HCL: <span class=\"label label-success\">{}</span>",
                 std::string("yes"));
  } else {
    outputBullet(pieces, "   Device on Kora HCL: <span class=\"label label-danger\">{}</span> ({})",
                 std::string("no"),
                 std::string("This controller can not be used to attach Kora Disks. If you are not "
                             "planning to use it for Kora, please ignore this warning."));
  }
}

void RenderAdapterSupportedReleases(Pieces& pieces, const KoraHclControllerInfo& controller) {
  outputBullet(pieces, "Releases supported: {}", joined(controller.releasesOnHcl));
}

void RenderControllerReleaseSupport(Pieces& pieces, const KoraHclControllerInfo& controller,
                                    const ExtraInfo& extraInfo) {
  const bool supported = controller.releaseSupported.value_or(false);
  outputBullet(pieces, "   Controller is Harnel certified for Tovra release: {}",
               Markup{RenderStatus(supported)});
  // The releases are listed for an unsupported controller when its extra information has the key
  // "releases"; the key's value is not used, as the list itself comes from `releasesOnHcl`.
  if (!supported && extraInfo.contains("releases"))
    RenderAdapterSupportedReleases(pieces, controller);
}

void firmwareBullet(Pieces& pieces, bool supported) {
  outputBullet(pieces, "   Firmware supported: {}", Markup{RenderStatus(supported)});
}

void RenderAdapterDriver(Pieces& pieces, const KoraHclControllerInfo& controller) {
  outputBullet(pieces, "   Driver is Harnel certified: {}",
               Markup{RenderStatus(controller.driverVersionSupported.value_or(false))});
}

// Gives the same line as for LOR: one driver flag serves both, whereas the firmware has a verdict
// for each.
void RenderAdapterDriverForPEX(Pieces& pieces, const KoraHclControllerInfo& controller) {
  RenderAdapterDriver(pieces, controller);
}

// `what` becomes part of the format string, so it must be fixed text without braces; a brace in it
// would be read as a placeholder. The versions are passed as a value and are escaped.
void recommendation(Pieces& pieces, const std::string& what, const Array<std::string>& versions) {
  if (!versions.empty())
    outputBullet(pieces, "   Recommended " + what + " version: {}", joined(versions));
  else
    outputBullet(pieces,
                 "   Recommended " + what + " version: <span class=\"label label-info\">{}</span>",
                 std::string("N/A"));
}

void RenderHwgLink(Pieces& pieces, const ExtraInfo& extraInfo) {
  auto link = extraInfo.find("hwglink");
  if (link == extraInfo.end()) return;
  // Logs the bare address, since the bullet for a web link logs its text together with the anchor
  // tags. The href stands in single quotes, so the escaping of the value has to cover that
  // character too.
  logger().info("   HWG URL: {}", link->second);
  // Only web links become anchors: the list is downloaded, and a javascript: link would run.
  if (isWebUrl(link->second))
    outputBullet(pieces, "HWG URL: <a href='{}'>{}</a>", link->second, link->second);
  else
    outputBullet(pieces, "HWG URL: {}", link->second);
}

// Writes the heading, then one list with the waiver, the device data and the support lines. The
// support lines narrow down: release support is shown for a device on the list, versions and
// certification for a supported release. Unset flags count as false in both tests.
void RenderAdapterReport(const KoraHclControllerInfo& controller, const ControllerVerdict& verdict,
                         Pieces& pieces, bool pexCapable) {
  const std::optional<Waiver>& waiver = verdict.waiver;
  ExtraInfo extraInfo;
  // If a key occurs twice, the last entry wins.
  for (const auto& entry : controller.extraInfo) extraInfo[entry.key] = entry.value;
  // html_encode already makes every character of the heading safe.
  outputBullet(pieces, "<div class=\"{}\"><p style=\"margin-left: 25px\">{}</p></div>",
               Markup{verdict.qualified ? "gg-check-o" : "gg-close-o"},
               Markup{html_encode(controller.deviceDisplayName.value_or(""))});
  pieces.push_back("<ul>");
  if (waiver)
    outputBullet(pieces, "   Waived: {} until {} (waivers file line {}): {}",
                 Markup{RenderWaived()}, ExpiresText(*waiver), std::to_string(waiver->line),
                 waiver->reason);
  RenderAdapterInfo(pieces, controller);
  RenderAdapterHclSupport(pieces, controller);
  if (controller.deviceOnHcl.value_or(false))
    RenderControllerReleaseSupport(pieces, controller, extraInfo);
  if (controller.releaseSupported.value_or(false)) {
    // A missing firmware version and an empty one are treated alike: neither the version nor a
    // recommendation for it is shown.
    const bool hasFirmware = !controller.fwVersion.value_or("").empty();
    if (hasFirmware) {
      outputBullet(pieces, "   Firmware version: {}", *controller.fwVersion);
      recommendation(pieces, "firmware", controller.fwVersionOnHcl);
    }
    recommendation(pieces, "driver", controller.driverVersionsOnHcl);
    // An NVMe controller on a PEX-capable release gets two inner lists, one for LOR and one for
    // PEX. For other controllers the LOR lines go straight into the outer list, so the tags that
    // open and close the inner lists must depend on this same flag.
    const bool nvmeBlock = pexCapable && controller.controllerType == KoraControllerType::NVMe;
    if (nvmeBlock) {
      outputBullet(pieces, "{}", Markup{"<b>Kora LOR Compatibility</b>:"});
      pieces.push_back("<ul>");
    }
    if (hasFirmware) firmwareBullet(pieces, verdict.firmwareForLor);
    RenderAdapterDriver(pieces, controller);
    if (nvmeBlock) {
      pieces.push_back("</ul>");
      outputBullet(pieces, "{}", Markup{"<b>Kora PEX Compatibility</b>:"});
      pieces.push_back("<ul>");
      firmwareBullet(pieces, verdict.firmwareForPex);
      RenderAdapterDriverForPEX(pieces, controller);
      pieces.push_back("</ul>");
    }
  }
  RenderHwgLink(pieces, extraInfo);
  pieces.push_back("</ul>");
}

void RenderNetworkReport(const KoraHclNicInfo& nic, const NicVerdict& verdict, Pieces& pieces) {
  outputBullet(pieces, "Device Name: {}", nic.deviceName);
  pieces.push_back("<ul>");
  outputBullet(pieces, "Network Speed: {} Gbps", speedText(verdict));
  // Too little speed is shown as a piece of advice with an "info" badge and not as a failure,
  // unlike too little memory, which gets a red "no".
  if (verdict.meetsPex)
    outputBullet(pieces, "{}",
                 Markup{"Meet network speed requirement: <span class=\"label "
                        "label-success\">yes</span>"});
  else
    outputBullet(pieces,
                 "Meet network speed requirement: <span class=\"label label-primary\">info</span> "
                 "We recommend pnic with >= {} Gbps for Kora PEX cluster",
                 std::to_string(PNIC_THRESHOLD));
  outputBullet(pieces, "Driver Name: {}", orNA(nic.driverName));
  pieces.push_back("</ul>");
}

// The flag chooses the wording, and the size is not compared here, so the flag must have been set
// with the same threshold that the text names.
void RenderMemoryReport(std::int64_t memoryGb, bool meetsPex, Pieces& pieces) {
  outputBullet(pieces, "Host Memory: {} GB", std::to_string(memoryGb));
  const std::string threshold = std::to_string(MEMORY_THRESHOLD);
  if (meetsPex)
    outputBullet(pieces,
                 "Meets host memory requirement: <span class=\"label label-success\">{}</span> "
                 "physical memory is larger than or equal to {} GB",
                 std::string("yes"), threshold);
  else
    outputBullet(pieces,
                 "Meets host memory requirement: <span class=\"label label-danger\">{}</span> "
                 "physical memory is less than {} GB",
                 std::string("no"), threshold);
}

}  // namespace

// The unit is left to the callers, which add "Gbps" themselves.
std::string speedText(const NicVerdict& nic) {
  return nic.gbps ? std::to_string(*nic.gbps) : "N/A";
}

// Controllers and adapters are matched with their verdicts by position, so the verdict lists must
// have the same order and at least the same length. The release name must be set.
void RenderDetailSection(Pieces& pieces, const KoraHostHclInfo& host, const HostSystemInfo& sysInfo,
                         const std::string& hostname, const HostVerdicts& verdicts) {
  const bool pexCapable = verdicts.pexCapable;
  pieces.push_back("<h3>Detail Report</h3>");
  pieces.push_back("<ul>");
  outputBullet(pieces, "Hostname: {}", hostname);
  outputBullet(pieces, "Tovra version: {}", *host.releaseName);
  outputBullet(pieces, "Host Make/Model: {} - {}", sysInfo.vendor, sysInfo.model);
  outputBullet(pieces, "{}", Markup{"<b>Storage Device</b>"});
  pieces.push_back("<ul>");
  for (size_t i = 0; i < host.controllers.size(); ++i) {
    // Controllers that are not shown are skipped, but the index still counts them, which keeps the
    // pairs right.
    if (verdicts.controllers[i].shown)
      RenderAdapterReport(host.controllers[i], verdicts.controllers[i], pieces, pexCapable);
  }
  pieces.push_back("</ul>");
  if (pexCapable) {
    outputBullet(pieces, "{}", Markup{"<b>Network Device(Kora PEX)</b>"});
    pieces.push_back("<ul>");
    for (size_t i = 0; i < host.pnics.size(); ++i)
      RenderNetworkReport(host.pnics[i], verdicts.network[i], pieces);
    pieces.push_back("</ul>");
    outputBullet(pieces, "{}", Markup{"<b>Memory Check(Kora PEX)</b>"});
    pieces.push_back("<ul>");
    // The memory size is read without a check, so it must be known whenever the release is
    // PEX-capable.
    RenderMemoryReport(*verdicts.memoryGb, verdicts.memoryMeetsPex, pieces);
    pieces.push_back("</ul>");
  }
  pieces.push_back("</ul>");
}

}  // namespace kora::hostreport
