/*
 * Builds the run's results as a JSON object, writes it to a file, and turns times into the text
 * used there and back. ResultsToJson makes the entries and leaves each host with a record to
 * checkedHostJson, which works the verdicts out from that record. The object is handed back before
 * it is written, because the callers still add members to it, such as the run's time, waivers and
 * changes; WriteResultsJson has to come after them. IsoUtc and ParseIsoUtc share one form, so a
 * change to either must be made in both.
 */
#include "app/ResultsJson.h"

#include <boost/json/serialize.hpp>

#include "app/CommandLine.h"
#include "app/HostReport.h"
#include "app/ResultsFile.h"
#include "app/TargetRelease.h"
#include "app/Waivers.h"
#include "binding/RecordJson.h"

namespace kora {

namespace {

// Needs `summary.record` to be set, which ResultsToJson tests before the call, and a release name
// in that record.
boost::json::object checkedHostJson(const std::string& hostname, const HostSummary& summary) {
  const KoraHostHclInfo& host = *summary.record;
  const HostVerdicts verdicts = JudgeCheckedHost(host, hostname);
  boost::json::object entry{{"name", hostname},
                            {"checked", true},
                            {"release", *host.releaseName},
                            {"lorQualified", verdicts.lorQualified},
                            {"pexCapable", verdicts.pexCapable}};
  // These members are left out, not set to null or false, for a host that is not PEX capable, so a
  // reader must look at pexCapable first. The memory size is read without a test, so the verdicts
  // must hold one whenever pexCapable is true.
  if (verdicts.pexCapable) {
    entry["pexQualified"] = verdicts.pexQualified;
    entry["memory"] = {{"sizeGb", *verdicts.memoryGb},
                       {"meetsPex", *verdicts.memoryGb >= MEMORY_THRESHOLD}};
    boost::json::array network;
    for (const auto& nic : host.pnics) {
      // The speed starts as null and is replaced only when one is known, so the key is there for
      // every adapter.
      boost::json::object adapter{{"name", nic.deviceName},
                                  {"speedGbps", nullptr},
                                  {"meetsPex", !hostreport::isSlowPnic(nic)}};
      if (auto gbps = hostreport::roundedGbps(nic)) adapter["speedGbps"] = *gbps;
      network.push_back(std::move(adapter));
    }
    entry["network"] = std::move(network);
  }
  boost::json::array controllers;
  for (size_t i = 0; i < host.controllers.size(); ++i) {
    boost::json::object controller = toJson(host.controllers[i]);
    controller["lorCompatible"] = static_cast<bool>(verdicts.controllerLor[i]);
    if (verdicts.pexCapable)
      controller["pexCompatible"] = static_cast<bool>(verdicts.controllerPex[i]);
    // The compatibility verdicts stay beside the waiver here, whereas the CSV writes "waived" in
    // their place.
    if (const auto& waiver = verdicts.controllerWaiver[i])
      controller["waived"] = WaiverJson(*waiver);
    controllers.push_back(std::move(controller));
  }
  entry["controllers"] = std::move(controllers);
  entry["system"] = {{"vendor", summary.systemInfo.vendor}, {"model", summary.systemInfo.model}};
  // The rest of the record the tab was rendered from; its controllers are the entries above.
  boost::json::object record = toJson(host);
  // stable_erase keeps the order of the remaining members; a plain erase would move the last one
  // into the gap.
  record.stable_erase("controllers");
  entry["record"] = std::move(record);
  return entry;
}

}  // namespace

// Makes exactly one entry per host name, in the order given. runMerged relies on this when it
// writes each host's times into the entries by index, so no name may be skipped.
boost::json::object ResultsToJson(const std::vector<std::string>& hostnames,
                                  const std::map<std::string, HostSummary>& summaries,
                                  HclTime hclUpdated,
                                  const std::vector<std::string>& testOverrides) {
  boost::json::array hosts;
  for (const auto& hostname : hostnames) {
    auto result = summaries.find(hostname);
    // A record decides first: a host that has one is reported as checked even if its summary is
    // also marked interrupted.
    if (result != summaries.end() && result->second.record) {
      boost::json::object entry = checkedHostJson(hostname, result->second);
      if (result->second.target) entry["target"] = TargetToJson(*result->second.target);
      hosts.push_back(std::move(entry));
    } else if (result != summaries.end() && result->second.interrupted) {
      hosts.push_back(boost::json::object{{"name", hostname},
                                          {"checked", false},
                                          {"error", "not checked: interrupted"},
                                          {"interrupted", true}});
    } else {
      // True only when there is an error to show; a host without a summary and one whose summary
      // has no error both get the fixed text.
      const bool visited = result != summaries.end() && result->second.error;
      hosts.push_back(boost::json::object{
          {"name", hostname},
          {"checked", false},
          {"error", visited ? *result->second.error : std::string("The host was not visited")}});
    }
  }
  boost::json::object results{{"schemaVersion", kResultsSchemaVersion},
                              {"programVersion", ProgramVersion()},
                              {"hclPublished", IsoUtc(hclUpdated)},
                              {"hosts", std::move(hosts)}};
  if (!testOverrides.empty()) {
    results["testOverrides"] = boost::json::array(testOverrides.begin(), testOverrides.end());
  }
  return results;
}

std::string IsoUtc(HclTime time) {
  std::string text = formatHclTime(time);
  // Only the first blank, the one between date and time, is replaced: "2024-01-31 18:30:05"
  // becomes "2024-01-31T18:30:05Z".
  if (size_t blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
  return text + "Z";
}

std::optional<HclTime> ParseIsoUtc(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS" with an optional six-digit fraction, then "Z".
  constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:dd";
  // The form has 19 characters, so a text has 20 with the "Z", or 27 with a point, six digits and
  // the "Z". Other lengths end here, which also keeps back() away from an empty text and the loop
  // below within bounds.
  const bool fraction = text.size() == kForm.size() + 8;
  if (text.size() != kForm.size() + 1 && !fraction) return std::nullopt;
  if (text.back() != 'Z' || (fraction && text[kForm.size()] != '.')) return std::nullopt;
  const std::string_view form = fraction ? "dddd-dd-ddTdd:dd:dd.ddddddZ" : "dddd-dd-ddTdd:dd:ddZ";
  for (std::size_t i = 0; i < form.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A "d" in the form stands for any digit; every other character must match exactly.
    if (form[i] == 'd' ? !digit : text[i] != form[i]) return std::nullopt;
  }
  // Has no checks of its own: it relies on the loop above having found digits at the places it
  // reads.
  auto number = [&](std::size_t from, std::size_t length) {
    int value = 0;
    for (std::size_t i = from; i < from + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  const int hours = number(11, 2), minutes = number(14, 2), seconds = number(17, 2);
  // The form lets through numbers that are no real time: ok() refuses a date such as 2023-02-30,
  // and the limits refuse hour 24 and second 60.
  if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  return HclTime(std::chrono::sys_days(date) + std::chrono::hours(hours) +
                 std::chrono::minutes(minutes) + std::chrono::seconds(seconds) +
                 std::chrono::microseconds(fraction ? number(20, 6) : 0));
}

void WriteResultsJson(const std::string& path, const boost::json::object& results) {
  WriteResultsFile(path, boost::json::serialize(results) + "\n", "JSON results");
}

}  // namespace kora
