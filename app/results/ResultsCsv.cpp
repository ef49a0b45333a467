/*
 * Renders a run's results as one CSV text in which every row has the same columns. ResultsToCsv
 * first scans all results to decide which optional column groups appear, then writes the header
 * and walks the host names. Each row is put together from hostColumns, controllerColumns or an
 * equal number of blanks, and finally the target and placement cells. Cells stay raw text until
 * appendRow passes them through CsvField. The header arrays and the functions that fill the rows
 * are tied by position alone, so they have to change together.
 */
#include "app/results/ResultsCsv.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "app/results/ResultsFile.h"
#include "app/verdicts/ControllerIdentity.h"
#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/TargetRelease.h"

namespace kora {

namespace {

// The first eight names are filled by hostColumns, the rest by controllerColumns, in exactly this
// order.
constexpr const char* kHeader[] = {"Host",
                                   "Checked",
                                   "Qualified",
                                   "Tovra version",
                                   "Kora LOR",
                                   "Kora PEX",
                                   "Storage devices not qualified",
                                   "Why not",
                                   "Storage device",
                                   "Device name",
                                   "PCI ids",
                                   "Kora LOR compatible",
                                   "Kora PEX compatible",
                                   "On HCL",
                                   "Release supported",
                                   "Driver",
                                   "Driver version",
                                   "Driver certified",
                                   "Recommended driver versions",
                                   "Firmware version",
                                   "Firmware certified",
                                   "Recommended firmware versions",
                                   "Waiver"};
// The 8 is the number of cells hostColumns returns, so 23 names leave 15 for the controller. A new
// host column has to raise it, or rows without controllers come out with the wrong width.
constexpr size_t kControllerColumns = std::size(kHeader) - 8;
// Added at the end of every row when some host was checked at a target release.
constexpr const char* kTargetHeader[] = {"Target release", "Target verdict",  "Target plan",
                                         "Target driver",  "Target firmware", "Target reasons"};

using Row = std::vector<std::string>;

std::string yesNo(bool value) { return value ? "yes" : "no"; }

// An unknown verdict becomes an empty cell, which keeps it apart from a definite "no".
std::string yesNo(const std::optional<bool>& value) { return value ? yesNo(*value) : ""; }

// Escaping happens here and nowhere earlier, so callers must pass unescaped cells; escaping them
// beforehand would double the quotes.
void appendRow(std::string& out, const Row& row) {
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) out += ',';
    out += CsvField(row[i]);
  }
  out += "\r\n";
}

// Both returns give eight cells. `summary` may be null, for a host that has no result.
Row hostColumns(const std::string& hostname, const HostResult* summary) {
  const HostOutcome outcome = OutcomeOf(summary);
  const bool checked = outcome == HostOutcome::qualified || outcome == HostOutcome::notQualified;
  // A failed host carries "failed" in the Kora LOR column, while one that was not visited or was
  // interrupted leaves it empty. The last cell holds the reason in either case.
  if (!checked)
    return {hostname,
            "no",
            "",
            "",
            outcome == HostOutcome::failed ? "failed" : "",
            "",
            "",
            !summary                                      ? "The host was not visited"
            : summary->interrupted || summary->notVisited ? NotCheckedText(*summary)
                                                          : WhyNotText(summary)};
  // Reached for the two checked outcomes alone, so `summary` and its verdicts are expected to be
  // there.
  const HostVerdicts& verdicts = *summary->verdicts;
  return {hostname,
          "yes",
          yesNo(verdicts.qualified),
          verdicts.release,
          yesNo(verdicts.lorQualified),
          yesNo(verdicts.pex()),
          std::to_string(verdicts.controllersNotQualified),
          WhyNotText(summary)};
}

// A firmware the check did not look at is told as such, never as "no".
std::string firmwareText(const KoraHclControllerInfo& controller,
                         const ControllerVerdict& verdict) {
  if (verdict.firmware == FirmwareVerdict::notChecked) return "not checked";
  return yesNo(controller.fwVersionSupported);
}

// `index` is the controller's place in the record, and the verdict at the same place must belong
// to it. Returns the 15 cells that kControllerColumns counts.
Row controllerColumns(const KoraHclControllerInfo& controller, const HostVerdicts& verdicts,
                      size_t index) {
  const ControllerVerdict& verdict = verdicts.controllers[index];
  const auto& waiver = verdict.waiver;
  const std::string lor = waiver ? "waived" : yesNo(verdict.lor);
  // On a host that is not PEX capable the cell stays empty, even for a waived controller.
  // Otherwise a waiver replaces the verdict, as it does for LOR.
  std::string pex = verdicts.pexCapable ? yesNo(verdict.pex) : "";
  if (waiver && verdicts.pexCapable) pex = "waived";
  return {controller.deviceDisplayName.value_or(""),
          controller.deviceName,
          PciIdsText(controller),
          lor,
          pex,
          yesNo(controller.deviceOnHcl),
          yesNo(controller.releaseSupported),
          controller.driverName.value_or(""),
          controller.driverVersion.value_or(""),
          yesNo(controller.driverVersionSupported),
          fmt::format("{}", fmt::join(controller.driverVersionsOnHcl, "; ")),
          controller.fwVersion.value_or(""),
          firmwareText(controller, verdict),
          fmt::format("{}", fmt::join(controller.fwVersionOnHcl, "; ")),
          waiver ? fmt::format("until {}: {}", ExpiresText(*waiver), waiver->reason) : ""};
}

// "from -> to" for a change, the host's version when there is nothing to change.
std::string changeText(const std::optional<std::string>& from, const std::optional<std::string>& to,
                       bool change) {
  // With a change, a missing old version and a new 2.1 give "none -> 2.1". Without one, the
  // current version stands alone, or the cell is empty when it is unknown.
  if (!change) return from.value_or("");
  return fmt::format("{} -> {}", from.value_or("none"), to.value_or(""));
}

Row targetColumns(const HostResult* summary, const std::string& deviceName) {
  // A host without a target still gets six empty cells, so that the placement columns after them
  // do not shift.
  if (!summary || !summary->target) return Row(std::size(kTargetHeader));
  const TargetResult& target = *summary->target;
  std::vector<std::string> reasons = TargetReasons(target);
  if (std::string stay = StayNotCertifiedText(target); !stay.empty()) reasons.push_back(stay);
  // Release, verdict and reasons belong to the host and repeat on each of its rows. The three
  // blanks are plan, driver and firmware, filled below by index 2, 3 and 4.
  Row row{target.release,
          std::string(TargetVerdictText(target.verdict)),
          "",
          "",
          "",
          fmt::format("{}", fmt::join(reasons, "; "))};
  auto plan = std::find_if(target.controllers.begin(), target.controllers.end(),
                           [&](const ControllerPlan& p) { return p.deviceName == deviceName; });
  // An empty device name marks a row without a controller. That row, and one whose controller has
  // no plan, keeps the three blanks.
  if (deviceName.empty() || plan == target.controllers.end()) return row;
  row[2] =
      plan->step == PlanStep::notCertified ? plan->reason : std::string(planStepText(plan->step));
  if (plan->advice) row[2] += " (advice)";
  row[3] = changeText(plan->driverFrom, plan->driverTo, plan->driverChange);
  row[4] = changeText(plan->fwFrom, plan->fwTo, plan->fwChange);
  return row;
}

}  // namespace

std::string CsvField(std::string_view text) {
  std::string field;
  // The prefix is added before the quoting test, so it ends up inside the quotes: -5,"a" becomes
  // "'-5,""a""". A leading CR gets both treatments, a leading tab the prefix alone.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
    field += '\'';
  field += text;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string ResultsToCsv(const std::vector<std::string>& hostnames, const HostResults& results) {
  std::string out;
  // Decided over all results before the header is written, since one host with a target widens
  // every row.
  const bool anyTarget = std::any_of(results.begin(), results.end(),
                                     [](const auto& entry) { return entry.second.target; });
  // The placement's columns come last, and only in runs that place some host, so that the
  // columns of every other run, and their positions in any run, stay as they were.
  const bool anyPlaced = std::any_of(results.begin(), results.end(), [](const auto& entry) {
    return entry.second.placement && !entry.second.placement->cluster.empty();
  });
  const bool anyOrvel = std::any_of(results.begin(), results.end(), [](const auto& entry) {
    return entry.second.placement && !entry.second.placement->orvel.empty();
  });
  Row header(std::begin(kHeader), std::end(kHeader));
  if (anyTarget) header.insert(header.end(), std::begin(kTargetHeader), std::end(kTargetHeader));
  if (anyPlaced) header.insert(header.end(), {"Datacenter", "Cluster"});
  if (anyOrvel) header.insert(header.end(), {"Central server", "Maintenance mode"});
  appendRow(out, header);
  // Every row ends with the target release's columns when there are any, then the placement's.
  auto withTarget = [&](Row row, const HostResult* summary, const std::string& deviceName) {
    if (anyTarget) {
      const Row target = targetColumns(summary, deviceName);
      row.insert(row.end(), target.begin(), target.end());
    }
    // An empty placement stands in for a host that has none, which yields blank cells without a
    // separate branch.
    const HostPlacement none;
    const HostPlacement& placed = summary && summary->placement ? *summary->placement : none;
    if (anyPlaced) row.insert(row.end(), {placed.datacenter, placed.cluster});
    // Maintenance mode is left blank when `orvel` is empty, because "no" would state something
    // about a host with no such server.
    if (anyOrvel)
      row.insert(row.end(), {placed.orvel, placed.orvel.empty()     ? ""
                                           : placed.maintenanceMode ? "yes"
                                                                    : "no"});
    return row;
  };
  for (const auto& hostname : hostnames) {
    auto found = results.find(hostname);
    const HostResult* summary = found == results.end() ? nullptr : &found->second;
    const Row host = hostColumns(hostname, summary);
    // The rows are the controllers the page shows.
    const bool hasControllers =
        summary && summary->record && summary->verdicts &&
        std::any_of(summary->verdicts->controllers.begin(), summary->verdicts->controllers.end(),
                    [](const ControllerVerdict& c) { return c.shown; });
    // Pads the 8 host cells with 15 blanks to the header's 23. This covers hosts without a result
    // and hosts whose controllers are all hidden.
    if (!hasControllers) {
      Row row = host;
      row.resize(row.size() + kControllerColumns);
      appendRow(out, withTarget(std::move(row), summary, ""));
      continue;
    }
    const KoraHostHclInfo& record = *summary->record;
    const HostVerdicts& verdicts = *summary->verdicts;
    // Starts each row from a copy of the host's cells, so every row can be read alone. `i` counts
    // hidden controllers too, which keeps record and verdicts in step.
    for (size_t i = 0; i < record.controllers.size(); ++i) {
      if (!verdicts.controllers[i].shown) continue;
      Row row = host;
      const Row controller = controllerColumns(record.controllers[i], verdicts, i);
      row.insert(row.end(), controller.begin(), controller.end());
      appendRow(out, withTarget(std::move(row), summary, record.controllers[i].deviceName));
    }
  }
  return out;
}

void WriteResultsCsv(const std::string& path, const std::string& csv) {
  WriteResultsFile(path, csv, "CSV results");
}

}  // namespace kora
