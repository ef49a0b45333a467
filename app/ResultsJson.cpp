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

boost::json::object checkedHostJson(const std::string& hostname, const KoraHostHclInfo& host) {
  const HostVerdicts verdicts = JudgeCheckedHost(host, hostname);
  boost::json::object entry{{"name", hostname},
                            {"checked", true},
                            {"release", *host.releaseName},
                            {"lorQualified", verdicts.lorQualified},
                            {"pexCapable", verdicts.pexCapable}};
  if (verdicts.pexCapable) {
    entry["pexQualified"] = verdicts.pexQualified;
    entry["memory"] = {{"sizeGb", *verdicts.memoryGb},
                       {"meetsPex", *verdicts.memoryGb >= MEMORY_THRESHOLD}};
    boost::json::array network;
    for (const auto& nic : host.pnics) {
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
    if (const auto& waiver = verdicts.controllerWaiver[i])
      controller["waived"] = WaiverJson(*waiver);
    controllers.push_back(std::move(controller));
  }
  entry["controllers"] = std::move(controllers);
  return entry;
}

}  // namespace

boost::json::object ResultsToJson(const std::vector<std::string>& hostnames,
                                  const std::map<std::string, HostSummary>& summaries,
                                  HclTime hclUpdated,
                                  const std::vector<std::string>& testOverrides) {
  boost::json::array hosts;
  for (const auto& hostname : hostnames) {
    auto result = summaries.find(hostname);
    if (result != summaries.end() && result->second.record) {
      boost::json::object entry = checkedHostJson(hostname, *result->second.record);
      if (result->second.target) entry["target"] = TargetToJson(*result->second.target);
      hosts.push_back(std::move(entry));
    } else if (result != summaries.end() && result->second.interrupted) {
      hosts.push_back(boost::json::object{{"name", hostname},
                                          {"checked", false},
                                          {"error", "not checked: interrupted"},
                                          {"interrupted", true}});
    } else {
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
  if (size_t blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
  return text + "Z";
}

void WriteResultsJson(const std::string& path, const boost::json::object& results) {
  WriteResultsFile(path, boost::json::serialize(results) + "\n", "JSON results");
}

}  // namespace kora
