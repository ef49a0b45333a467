/*
 * Renders a run as Prometheus text in one string that grows from top to bottom.
 * ResultsToPrometheus first reduces the host names to rows that point at their results, then
 * writes one metric family after another: per host, by outcome, per cluster and for the run
 * itself. A Family writes its header when it is built and its samples go straight to the shared
 * string, so a family must get all its samples before the next one is built. Writing the string to
 * disk is a separate step.
 */
#include "app/results/ResultsPrometheus.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>

#include "app/results/ResultsFile.h"
#include "app/verdicts/HostOutcome.h"
#include "support/Utf8.h"

namespace kora {

namespace {

// One metric family: its HELP and TYPE lines, then its samples, which must follow them at once.
class Family {
 public:
  // Keeps a reference to `out`, which must outlive the family. The prefixed name is stored because
  // each sample repeats it: "hosts" becomes "kora_hcl_check_hosts" in the header and in the
  // samples.
  Family(std::string& out, std::string_view name, std::string_view help) : out_(out) {
    name_ = fmt::format("{}{}", kMetricPrefix, name);
    out_ += fmt::format("# HELP {} {}\n# TYPE {} gauge\n", name_, help, name_);
  }
  // A sample with `labels`, each a name and a value to quote.
  void sample(const std::vector<std::pair<std::string_view, std::string>>& labels,
              std::string_view value) {
    out_ += name_;
    // Without labels the braces are left out too, giving just the name, a space and the value.
    if (!labels.empty()) {
      out_ += '{';
      for (std::size_t i = 0; i < labels.size(); ++i)
        out_ += fmt::format("{}{}=\"{}\"", i ? "," : "", labels[i].first,
                            PrometheusLabelValue(labels[i].second));
      out_ += '}';
    }
    out_ += fmt::format(" {}\n", value);
  }

 private:
  std::string& out_;
  std::string name_;
};

std::string flag(bool value) { return value ? "1" : "0"; }

std::string unixSeconds(HclTime time) {
  // Rounds towards the earlier second: 12.9 s after the epoch gives 12, and half a second before
  // it gives -1.
  return std::to_string(std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count());
}

// A host name of the run, its result (nullptr when it has none) and, when it was checked, its
// verdicts.
struct HostRow {
  // The pointers lead into the caller's host names and results, so a row is valid only as long as
  // those are. When `verdicts` is set `result` is set as well, which the value functions below
  // rely on when they read the target.
  const std::string* name;
  const HostResult* result;
  const HostVerdicts* verdicts;
};

using Labels = std::vector<std::pair<std::string_view, std::string>>;

// The labels of a cluster, or of a placed host after its name: the names known, so that hosts
// placed nowhere keep the series they had.
void appendPlacementLabels(Labels& labels, const std::string& orvel, const std::string& datacenter,
                           const std::string& cluster) {
  if (!orvel.empty()) labels.emplace_back("orvel", orvel);
  if (!datacenter.empty()) labels.emplace_back("datacenter", datacenter);
  if (!cluster.empty()) labels.emplace_back("cluster", cluster);
}

Labels hostLabels(const HostRow& host) {
  Labels labels{{"host", *host.name}};
  if (host.result && host.result->placement) {
    const HostPlacement& placed = *host.result->placement;
    appendPlacementLabels(labels, placed.orvel, placed.datacenter, placed.cluster);
  }
  return labels;
}

Labels clusterLabels(const ClusterKey& key) {
  Labels labels;
  appendPlacementLabels(labels, key.orvel, key.datacenter, key.cluster);
  return labels;
}

}  // namespace

// The text is made valid UTF-8 first and then escaped byte by byte. That cannot split a character,
// since the bytes of a multi-byte sequence are all above 0x7F and match none of the three escaped
// ones. Example: a"b\c becomes a\"b\\c.
std::string PrometheusLabelValue(std::string_view text) {
  std::string out;
  for (char c : ValidUtf8(text)) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string ResultsToPrometheus(const std::vector<std::string>& hostnames,
                                const HostResults& results, const RunSummary& run) {
  std::vector<HostRow> hosts;
  std::set<std::string_view> seen;
  for (const auto& name : hostnames) {
    // A name given twice would yield two samples with the same labels, which the format does not
    // allow; the first occurrence keeps its place in the order.
    if (!seen.insert(name).second) continue;
    const HostResult* result = ResultOf(results, name);
    const bool checked = result && result->checked();
    hosts.push_back({&name, result, checked ? &*result->verdicts : nullptr});
  }
  std::string out;
  // A family of one sample per checked host for which `value` gives one.
  using SampleOf = std::function<std::optional<std::string>(const HostRow&)>;
  auto perCheckedHost = [&](std::string_view name, std::string_view help, const SampleOf& value,
                            bool withReleases = false) {
    // The values are gathered before the family is built, because building it writes the header:
    // when no host has a value, nothing at all is written. `value` is called only for rows with
    // verdicts, so it may dereference them unchecked.
    std::vector<std::pair<const HostRow*, std::string>> samples;
    for (const HostRow& host : hosts)
      if (host.verdicts)
        if (auto v = value(host)) samples.emplace_back(&host, *v);
    if (samples.empty()) return;
    Family family(out, name, help);
    for (const auto& [host, v] : samples) {
      Labels labels = hostLabels(*host);
      // Only the info metric carries the releases, so that an upgrade starts no new series.
      if (withReleases) {
        labels.emplace_back("release", host->verdicts->release);
        if (host->result->target)
          labels.emplace_back("target_release", host->result->target->release);
      }
      family.sample(labels, v);
    }
  };

  {
    Family family(out, "host_checked",
                  "Whether the host was checked (1), or its visit failed or never came (0).");
    // Unlike the families made by perCheckedHost, this one has a sample for every row; a null
    // `verdicts` pointer converts to false and gives 0.
    for (const HostRow& host : hosts) family.sample(hostLabels(host), flag(host.verdicts));
  }
  perCheckedHost(
      "host_info", "The release of a checked host, and the release its upgrade is planned for.",
      [](const HostRow&) { return "1"; }, true);
  perCheckedHost("host_qualified",
                 "Whether the checked host is qualified for the cluster kind the run counts.",
                 [](const HostRow& h) { return flag(h.verdicts->qualified); });
  perCheckedHost("host_qualified_lor", "Whether the checked host is qualified for Kora LOR.",
                 [](const HostRow& h) { return flag(h.verdicts->lorQualified); });
  perCheckedHost(
      "host_qualified_pex",
      "Whether the checked host is qualified for Kora PEX; absent where its release has none.",
      [](const HostRow& h) -> std::optional<std::string> {
        // No sample rather than 0: a 0 would read as a host that could be qualified but is not.
        if (!h.verdicts->pex()) return std::nullopt;
        return flag(*h.verdicts->pex());
      });
  perCheckedHost(
      "host_controllers_not_qualified",
      "Storage controllers of the checked host that are not qualified and not waived.",
      [](const HostRow& h) { return std::to_string(h.verdicts->controllersNotQualified); });
  perCheckedHost("host_controllers_waived",
                 "Storage controllers of the checked host that count as qualified by a waiver.",
                 [](const HostRow& h) { return std::to_string(h.verdicts->controllersWaived); });
  perCheckedHost("host_target_ready",
                 "Whether the checked host is ready as it is for the target release.",
                 [](const HostRow& h) -> std::optional<std::string> {
                   if (!h.result->target) return std::nullopt;
                   return flag(h.result->target->verdict == TargetVerdict::ready);
                 });

  {
    const HostCounts counts = CountHosts(hostnames, results);
    Family family(out, "hosts", "Hosts of the run by outcome.");
    // `checked` includes the hosts not qualified, so they are subtracted: 10 checked with 3 not
    // qualified give 7 qualified, and no host is counted under two outcomes.
    family.sample({{"outcome", "qualified"}}, std::to_string(counts.checked - counts.notQualified));
    family.sample({{"outcome", "not_qualified"}}, std::to_string(counts.notQualified));
    family.sample({{"outcome", "failed"}}, std::to_string(counts.failed));
    family.sample({{"outcome", "not_checked"}}, std::to_string(counts.notChecked));
  }
  if (!run.clusters.empty()) {
    // This family and the two after it live in the same scope but take turns: each has its last
    // sample before the next one's header is written.
    Family qualified(out, "cluster_qualified",
                     "Whether every host of the cluster is checked and qualified for the cluster "
                     "kind the run counts.");
    for (const ClusterResult& cluster : run.clusters)
      qualified.sample(clusterLabels(cluster.key), flag(cluster.outcome == HostOutcome::qualified));
    Family counts(out, "cluster_hosts", "Hosts of the cluster by outcome.");
    for (const ClusterResult& cluster : run.clusters) {
      const std::pair<const char*, int> outcomes[] = {
          {"qualified", cluster.counts.checked - cluster.counts.notQualified},
          {"not_qualified", cluster.counts.notQualified},
          {"failed", cluster.counts.failed},
          {"not_checked", cluster.counts.notChecked}};
      // Outcomes with a count of 0 are written too, so a cluster keeps the same four series from
      // run to run. The labels are built afresh each time, as the outcome is appended to them.
      for (const auto& [outcome, number] : outcomes) {
        Labels labels = clusterLabels(cluster.key);
        labels.emplace_back("outcome", outcome);
        counts.sample(labels, std::to_string(number));
      }
    }
    Family drift(out, "cluster_drift",
                 "What differs between the cluster's hosts: 1 for hosts on several releases, and "
                 "1 for each controller run with different drivers or firmware.");
    // The value is a sum, not a flag: hosts on two releases and three drifting controllers give 1
    // + 3 = 4, and a cluster on one release without controller drift gives 0.
    for (const ClusterResult& cluster : run.clusters)
      drift.sample(
          clusterLabels(cluster.key),
          std::to_string((cluster.releases.size() > 1 ? 1 : 0) + cluster.controllers.size()));
  }
  {
    Family family(out, "run_info", "The program's version and the SHA-256 of the list it used.");
    std::vector<std::pair<std::string_view, std::string>> labels{{"version", run.programVersion}};
    if (run.hclSha256) labels.emplace_back("hcl_sha256", *run.hclSha256);
    family.sample(labels, "1");
  }
  Family(out, "published_timestamp_seconds", "When the list was published, as a Unix time.")
      .sample({}, unixSeconds(run.hclPublished));
  if (run.runTime)
    Family(out, "run_end_timestamp_seconds", "When the run ended, as a Unix time.")
        .sample({}, unixSeconds(*run.runTime));
  if (run.runTime && run.runStart) {
    // An end before the start, as when the clock is set back during the run, is written as 0.000
    // instead of a negative duration. Otherwise 2.5 s reads "2.500".
    const auto took = std::chrono::duration<double>(*run.runTime - *run.runStart).count();
    Family(out, "run_duration_seconds", "How long the run took to check its hosts.")
        .sample({}, fmt::format("{:.3f}", took < 0 ? 0.0 : took));
  }
  return out;
}

void WriteResultsPrometheus(const std::string& path, const std::string& metrics) {
  WriteResultsFileNoLink(path, metrics, "Prometheus metrics");
}

}  // namespace kora
