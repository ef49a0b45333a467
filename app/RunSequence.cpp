#include "app/RunSequence.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "app/cli/CommandLine.h"
#include "app/cli/HostsFile.h"
#include "app/cli/OutputDirectory.h"
#include "app/cli/PasswordSource.h"
#include "app/cli/Prompts.h"
#include "app/cli/TestOverrides.h"
#include "app/list/HclDownload.h"
#include "app/list/ListLookup.h"
#include "app/report/ChangesPanel.h"
#include "app/report/ClosingSummary.h"
#include "app/report/HostReport.h"
#include "app/report/PanelSpool.h"
#include "app/report/ReportFile.h"
#include "app/report/ReportNotices.h"
#include "app/report/ReportOverview.h"
#include "app/report/ReportPage.h"
#include "app/report/RunNotesPanel.h"
#include "app/results/MergedResults.h"
#include "app/results/ResultsCodec.h"
#include "app/results/ResultsComparison.h"
#include "app/results/ResultsCsv.h"
#include "app/results/ResultsJunit.h"
#include "app/results/ResultsPrometheus.h"
#include "app/results/ShoppingList.h"
#include "app/verdicts/ClusterJudge.h"
#include "app/verdicts/HostJudge.h"
#include "app/verdicts/TargetRelease.h"
#include "app/verdicts/Waivers.h"
#include "app/verdicts/WaiversFile.h"
#include "app/visits/FleetVisits.h"
#include "app/visits/HostTrust.h"
#include "app/visits/HostVisit.h"
#include "app/visits/OrvelHostVisitor.h"
#include "app/visits/OrvelHosts.h"
#include "app/visits/RemoteHostVisitor.h"
#include "hcl/HclCatalogQuery.h"
#include "hcl/KoraHclUtil.h"
#include "model/KoraHclHostTypes.h"
#include "model/KoraVersions.h"
#include "support/Errors.h"
#include "support/InterruptGuard.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Log.h"
#include "support/ProgressLog.h"
#include "support/SecretMemory.h"
#include "support/SslMode.h"

namespace kora {

namespace {

// What the visits gave: the hosts' panels, and each host's result, from which the overview, the
// exit status and the JSON and CSV results are made.
struct ReportParts {
  std::unique_ptr<PanelSpool> panels;
  HostResults results;
};

// While this lives, an installed list's file is written in the background (the run never reads
// it back); a list installed afterwards in the same process is written at once again.
struct BackgroundListWrite {
  BackgroundListWrite() { KoraHclUtil::setWriteInBackground(true); }
  ~BackgroundListWrite() { KoraHclUtil::setWriteInBackground(false); }
  BackgroundListWrite(const BackgroundListWrite&) = delete;
  BackgroundListWrite& operator=(const BackgroundListWrite&) = delete;
};

ReportParts GenerateContentAndTabs(FleetVisits& fleet,
                                   const std::vector<std::string>& visitingOrder,
                                   Console& console) {
  auto panels = std::make_unique<PanelSpool>();
  // Each panel goes out of memory as its visit is told; the page is written from the spool.
  std::vector<RenderedHost> visits = fleet.VisitAll(console, [&](size_t i, RenderedHost& visit) {
    panels->Add(visitingOrder[i], RenderPanelHeading(visitingOrder[i], &visit.result) + "\n",
                visit.fragment);
    visit.fragment = {};
  });
  HostResults results;
  for (size_t i = 0; i < visitingOrder.size(); ++i)
    results[visitingOrder[i]] = std::move(visits[i].result);
  return {std::move(panels), std::move(results)};
}

// With a target release, a host counts as qualified when it is ready for the target as it is.
ExitStatus statusOfResults(const HostResults& results) {
  ExitStatus status = kAllQualified;
  for (const auto& [hostname, result] : results) {
    if (result.error || result.notVisited) return kHostNotChecked;
    const bool qualified =
        result.target ? result.target->verdict == TargetVerdict::ready : IsQualified(result);
    if (!qualified) status = kSomeNotQualified;
  }
  return status;
}

// A value the command line gave that only the list or the central server's inventory shows to be
// bad (a target release the list does not know, a --cluster pattern that matches nothing); told
// as a command-line error.
class LateValueError : public KoraError {
 public:
  using KoraError::KoraError;
};

// Logs a failure that ends a non-interactive run, and gives its status.
ExitStatus endWith(ExitStatus status, const std::exception& failure) {
  logExceptionMessage(describeException(failure));
  logger().error("{}", failure.what());
  return status;
}

// What the command line names besides the hosts, read before any host is contacted.
struct RunInputs {
  Judging judging;
  std::optional<StoredResults> previous;
  /// With --from-json: the hosts of the files, merged.
  std::optional<MergedResults> merged;
  /// The warnings about waivers that had expired, as notes of the run.
  std::vector<RunNote> expiredWaivers;
};

// Whether each of the run's waivers matches a controller of some host checked.
std::vector<bool> waiversMatched(std::size_t count, const HostResults& results) {
  std::vector<bool> matched(count, false);
  for (const auto& [hostname, result] : results)
    for (std::size_t index : result.waiversMatched)
      if (index < count) matched[index] = true;
  return matched;
}

// Writes one results file the command line names, relative to the output directory; a failure is
// logged and makes the status 5, and the other files are still written.
void writeOutput(const RunArguments& args, const std::string& name, std::string_view what,
                 ExitStatus& status, const std::function<void(const std::string&)>& write) {
  const std::string path = PathInOutputDirectory(args.output_dir, name);
  try {
    write(path);
    progressLogger().info("Wrote {} to {}", what, path);
  } catch (const KoraError& e) {
    logger().error("{}", e.what());
    status = kOutputNotWritten;
  }
}

// The end of every run, of hosts checked now or of merged results: the report, the JSON, CSV,
// Prometheus and JUnit results, the closing summary and the exit status, all from the host results.
// `run` is the top level of the results; `notices` go above the overview.
// `listInstalled`: the list the hosts were checked with is at hand, so the clusters' release
// coverage can be told.
ExitStatus FinishRun(const RunArguments& args, const RunInputs& inputs, ReportParts parts,
                     RunSummary run, const std::string& notices, const std::string& hclDate,
                     bool listInstalled) {
  const std::string hclSha256 = run.hclSha256.value_or("");
  const std::vector<std::string>& hostnames = *args.hostname;
  run.clusters =
      JudgeClusters(hostnames, parts.results, run.qualifyFor,
                    {run.hclPublished, currentUtcTime(), listInstalled}, args.chosen_clusters);
  std::string changesPanel;
  if (inputs.previous) {
    ResultsComparison comparison =
        CompareResults(*inputs.previous, hostnames, parts.results, run.hclPublished);
    for (auto& [hostname, changes] : comparison.changes) {
      auto result = parts.results.find(hostname);
      if (result != parts.results.end()) result->second.changes = changes;
    }
    if (const auto& missing = comparison.previous.previousHostsNotChecked; !missing.empty())
      logger().warn("The previous run checked {} host{} this run did not: {}", missing.size(),
                    missing.size() == 1 ? "" : "s", fmt::join(missing, ", "));
    changesPanel = RenderChangesPanel(comparison, hostnames);
    run.compared = std::move(comparison.previous);
  }
  // What the console tells about the run as a whole, the page and the results keep too.
  if (const auto interrupted = InterruptedNote(hostnames, parts.results))
    run.notes.push_back(*interrupted);
  if (args.waivers) {
    for (std::string& text :
         WarnUnmatchedWaivers(inputs.judging.waivers.waivers,
                              waiversMatched(inputs.judging.waivers.waivers.size(), parts.results)))
      run.notes.push_back({"waiverUnmatched", std::move(text)});
  }
  // The notices and banners qualify the whole report: every template shows them.
  const std::string banners =
      notices + RenderInterruptedBanner(hostnames, parts.results) + RenderRunNotesLink(run.notes);
  const std::string overview =
      changesPanel + RenderReportOverview(hostnames, parts.results, run.qualifyFor, run.clusters);
  const std::string page = ReadReportTemplate(".");
  WriteReportOutput(
      [&](const TextSink& out) {
        BindContentToTemplate(page, hostnames, *parts.panels, overview,
                              FormatPageTime(run.hclPublished), hclSha256, out, banners,
                              RenderRunNotes(run.notes));
      },
      args.output_dir);
  // The spool's file is not kept open to the last pause.
  parts.panels.reset();
  ExitStatus status = statusOfResults(parts.results);
  if (args.json)
    writeOutput(args, *args.json, "JSON results", status, [&](const std::string& path) {
      WriteResultsJson(path, ResultsToJson(hostnames, parts.results, run));
    });
  if (args.csv)
    writeOutput(args, *args.csv, "CSV results", status, [&](const std::string& path) {
      WriteResultsCsv(path, ResultsToCsv(hostnames, parts.results));
    });
  if (args.plan_csv)
    writeOutput(args, *args.plan_csv, "the download list as CSV", status,
                [&](const std::string& path) {
                  WriteResultsCsv(path, ShoppingListCsv(ShoppingListOf(hostnames, parts.results)));
                });
  if (args.prometheus)
    writeOutput(args, *args.prometheus, "Prometheus metrics", status, [&](const std::string& path) {
      WriteResultsPrometheus(path, ResultsToPrometheus(hostnames, parts.results, run));
    });
  if (args.junit)
    writeOutput(args, *args.junit, "JUnit results", status, [&](const std::string& path) {
      WriteResultsJunit(path, ResultsToJunit(hostnames, parts.results, run));
    });
  LogClosingSummary(hostnames, parts.results, hclDate, run.hclSha256, run.clusters);
  return status;
}

// A report of the results earlier runs wrote: no host, no list, no prompt. Each host's tab is
// rendered from its result as read back, and tells that run's times.
ExitStatus runMerged(RunArguments& args, RunInputs& inputs) {
  MergedResults merged = std::move(*inputs.merged);
  std::vector<std::string> hostnames;
  HclTime newestList = merged.hosts.front().origin->hclPublished;
  HclTime oldestList = newestList;
  HclTime newestRun = merged.hosts.front().origin->runTime;
  std::optional<std::string> newestSha256 = merged.hosts.front().origin->hclSha256;
  for (const HostResult& host : merged.hosts) {
    hostnames.push_back(host.hostname);
    if (host.origin->hclPublished > newestList) newestSha256 = host.origin->hclSha256;
    newestList = std::max(newestList, host.origin->hclPublished);
    oldestList = std::min(oldestList, host.origin->hclPublished);
    newestRun = std::max(newestRun, host.origin->runTime);
  }
  args.hostname = hostnames;
  ReportParts parts{std::make_unique<PanelSpool>(), {}};
  for (HostResult& host : merged.hosts) {
    const std::string name = host.hostname;
    parts.panels->Add(name, RenderPanelHeading(name, &host) + "\n", RenderHostReport(host));
    parts.results[name] = std::move(host);
  }
  RunSummary run;
  run.programVersion = ProgramVersion();
  run.hclPublished = newestList;
  run.hclSha256 = newestSha256;
  run.runTime = newestRun;
  run.qualifyFor = args.qualify_for;
  run.testOverrides = merged.testOverrides;
  run.mergedFrom = merged.files;
  run.waivers = merged.waivers;
  run.notes = std::move(merged.notes);
  if (InterruptGuard::Received())
    run.notes.push_back(
        {"interrupted", "The merge was interrupted: its report and results were written whole"});
  if (!merged.testOverrides.empty()) {
    logger().warn(
        "Test overrides were in effect in some of the runs merged: {}; the report and the "
        "results are marked as made with them",
        JoinTestOverrides(merged.testOverrides));
  }
  return FinishRun(args, inputs, std::move(parts), std::move(run),
                   RenderTestOverridesBanner(merged.testOverrides) +
                       RenderHclAgeBand(oldestList, currentUtcTime()) +
                       RenderMergedListsNote(merged),
                   formatHclTime(newestList), false);
}

// Runs the whole check; `interruptedBy` gets the signal that interrupted the visits, if any.
ExitStatus run(RunArguments& args, Console& console, const RunInputs& inputs, int& interruptedBy) {
  SetupEnv();
  // Fabricated devices can make a host look certified: every output of such a run says so.
  const std::vector<std::string> overrides = TestOverridesInEffect();
  if (!overrides.empty()) {
    logger().warn(
        "Test overrides from stress.json are in effect: {}; the report and the results "
        "are marked as made with them",
        JoinTestOverrides(overrides));
  }
  if (args.no_ssl_verify) EnableSslUnverifiedMode();
  SetupTalVersions();
  RegisterKoraHclHostTypes();
  const bool interactive = !args.non_interactive;
  if (interactive) PromptInputs(args, console);
  const HclTime started = currentUtcTime();
  // The hosts are asked for their versions while the list is filled, and visited only once it is
  // in place; what they logged is told only once the list step is over, so a failed download
  // still asks for another URL before anything about a host is said.
  // With a target release, no host is contacted before the list has shown that it knows it.
  // Hosts found through a central server are known only once its inventory is walked, after the
  // list step.
  RemoteHostVisitor visitor(args, inputs.judging);
  // Declared before the visits, which use them until they end.
  std::optional<OrvelHosts> orvel;
  std::optional<OrvelHostVisitor> orvelVisitor;
  std::optional<FleetVisits> fleet;
  if (!args.target_release && !args.orvel) fleet.emplace(args, visitor);
  HclTime hclUpdated;
  try {
    BackgroundListWrite write;
    hclUpdated = DownloadHclUpdates(*args.hcl_url, console, HclDbFileForProgram(), interactive);
  } catch (const std::exception& e) {
    if (interactive) throw;
    return endWith(kHclNotLoaded, e);
  }
  // Every host's check reads the releases the list knows, which takes a walk of the whole list:
  // it is made while the first host is logged in to rather than after its answers are in. A
  // walk that fails here fails again, and is told, where a check asks for it.
  std::jthread releasesAhead;
  {
    InterruptsBlocked blocked;
    releasesAhead = std::jthread([] {
      try {
        KoraHclUtil::getHclDbKnownReleases();
      } catch (...) {
      }
    });
  }
  if (args.target_release) {
    try {
      args.target_release =
          ResolveTargetRelease(*args.target_release, KoraHclUtil::getHclDbKnownReleases());
    } catch (const KoraError& e) {
      throw LateValueError(e.what());
    }
  }
  if (args.orvel) {
    try {
      orvel = FindOrvelHosts(args);
    } catch (const NoClusterMatches& e) {
      throw LateValueError(e.what());
    } catch (const std::exception& e) {
      return endWith(kHostNotChecked, e);
    }
    orvelVisitor.emplace(*orvel->session, orvel->chosen, args, inputs.judging, visitor);
  }
  if (!fleet) {
    if (orvelVisitor)
      fleet.emplace(args, *orvelVisitor);
    else
      fleet.emplace(args, visitor);
  }
  // From here an interrupt ends the visits but still writes what they found.
  std::optional<InterruptGuard> interrupts;
  interrupts.emplace([&fleet] {
    logger().warn(
        "Interrupted: the hosts not checked yet are reported as not checked; the report of all "
        "the hosts is written. Interrupt again to end at once.");
    fleet->Interrupt();
  });
  std::vector<std::string> order;
  try {
    order = fleet->Order();
  } catch (const std::exception& e) {
    if (interactive) throw;
    return endWith(kHostNotChecked, e);
  }
  ReportParts parts = GenerateContentAndTabs(*fleet, order, console);
  // The central server's session ends with the visits (logged out, its connections closed): it
  // is not held open while the report is written and through the last pause. The visits are
  // over, so nothing calls the visitor any more.
  orvelVisitor.reset();
  orvel.reset();
  // Every login is done: the password is needed no more.
  WipeSecret(args.password);
  RunSummary summary;
  summary.programVersion = ProgramVersion();
  summary.hclPublished = hclUpdated;
  summary.hclSha256 = KoraHclUtil::getHclDbSha256();
  summary.runTime = currentUtcTime();
  summary.runStart = started;
  summary.qualifyFor = args.qualify_for;
  summary.testOverrides = overrides;
  if (args.waivers) summary.waivers = inputs.judging.waivers.waivers;
  summary.notes = inputs.expiredWaivers;
  ExitStatus status = FinishRun(
      args, inputs, std::move(parts), std::move(summary),
      RenderTestOverridesBanner(overrides) + RenderHclAgeBand(hclUpdated, currentUtcTime()),
      formatHclTime(hclUpdated), true);
  // A failed write of the list's file is told before the last pause, not after it.
  KoraHclUtil::finishHclDbWrite();
  // At the last pause, Ctrl-C ends the program as it always has.
  interrupts.reset();
  interruptedBy = InterruptGuard::Received();
  if (interruptedBy) return status;
  if (interactive) PressEnterToContinue("Exiting program.", console);
  return status;
}

// The inputs a non-interactive run cannot ask for; empty when all are there.
std::string missingInputs(const RunArguments& args) {
  std::vector<std::string> missing;
  if (!args.hcl_url) missing.push_back("--hcl-url");
  if (!args.hostname && !args.orvel) missing.push_back("--hostname");
  // Hosts found through a central server need no host password.
  if (!args.password && (args.hostname || !args.orvel))
    missing.push_back(fmt::format("--password (or --password-file, or {})", kPasswordVariable));
  if (args.orvel && !args.orvel_password)
    missing.push_back(fmt::format("--orvel-password-file (or {})", kOrvelPasswordVariable));
  return fmt::format("{}", fmt::join(missing, ", "));
}

// --lookup: loads the list from --hcl-url as a run loads it (no host is contacted), prints the
// answer to `out` and with --json writes it as JSON. Returns 0 when something matched (or the list
// was described), 1 when nothing did, 2 for a malformed query, a missing --hcl-url or a release
// the list does not know, 4 when the list could not be loaded, 5 when the JSON could not be
// written.
int runLookup(RunArguments& args, Console& console, std::ostream& out, std::ostream& err) {
  if (!args.hcl_url) return ReportUsageError(err, "argument --lookup: --hcl-url is required");
  if (args.lookup_query) {
    try {
      ParseHclCatalogQuery(*args.lookup_query);
    } catch (const KoraError& e) {
      return ReportValueError(err, fmt::format("argument --lookup: {}", e.what()));
    }
  }
  SetupEnv();
  if (args.no_ssl_verify) EnableSslUnverifiedMode();
  KoraHclUtil::setPinnedSha256(args.hcl_sha256);
  try {
    DownloadHclUpdates(*args.hcl_url, console, HclDbFileForProgram(), false);
  } catch (const std::exception& e) {
    logger().error("{}", e.what());
    return kHclNotLoaded;
  }
  KoraHclUtil::finishHclDbWrite();
  std::optional<std::string> release;
  if (args.target_release) {
    try {
      release = ResolveTargetRelease(
          *args.target_release,
          KoraHclUtil::getHclDbSupportedReleases().value_or(std::vector<std::string>{}));
    } catch (const KoraError& e) {
      return ReportValueError(err, e.what());
    }
  }
  boost::json::object answer;
  try {
    answer = args.lookup_query ? LookupInList(*args.lookup_query, release) : DescribeList();
  } catch (const KoraError& e) {
    logger().error("{}", e.what());
    return kHclNotLoaded;
  }
  out << LookupText(answer);
  int status = kAllQualified;
  if (args.lookup_query) {
    const char* counted = release ? "listedForRelease" : "matched";
    status = answer.at(counted).to_number<std::int64_t>() > 0 ? kAllQualified : kSomeNotQualified;
  }
  if (args.json) {
    const std::string path = PathInOutputDirectory(args.output_dir, *args.json);
    try {
      WriteResultsJson(path, answer);
      progressLogger().info("Wrote the lookup as JSON to {}", path);
    } catch (const KoraError& e) {
      logger().error("{}", e.what());
      return kOutputNotWritten;
    }
  }
  return status;
}

// A run of --from-json: the files read, then the merged report and results written.
int runMergedOf(RunArguments& args, RunInputs& inputs) {
  try {
    CheckOutputDirectory(args.output_dir);
    RegisterKoraHclHostTypes();
    inputs.merged = LoadResultsToMerge(*args.from_json, args.qualify_for);
    if (args.compare) inputs.previous = LoadPreviousResults(*args.compare);
  } catch (const KoraError& e) {
    return ReportUsageError(std::cerr, e.what());
  }
  try {
    return runMerged(args, inputs);
  } catch (...) {
    logExceptionMessage(describeCurrentException());
    logger().error("Unknown Error");
    return kOutputNotWritten;
  }
}

}  // namespace

void SetupEnv() {
  setenv("KORA_TOVRA_MODE", "True", 1);
  const char* debug = std::getenv("debug");
  if (debug && *debug) {
    logger().info("Debug Mode: Yes");
    KoraHealthStressOptions::load("stress.json");
  }
}

void EnableSslUnverifiedMode() { SslMode::disableVerification(); }

int RunMain(const std::vector<std::string>& argv, Console& console) {
  ParseOutcome parsed = ParseArguments(argv, std::cout, std::cerr);
  if (!parsed.args) return parsed.exitStatus;
  RunArguments& args = *parsed.args;
  if (args.quiet) setQuietLogging(true);
  if (args.lookup) {
    try {
      CheckOutputDirectory(args.output_dir);
    } catch (const KoraError& e) {
      return ReportUsageError(std::cerr, e.what());
    }
    return runLookup(args, console, std::cout, std::cerr);
  }
  // What the command line names must serve before any host is contacted.
  RunInputs inputs;
  if (args.from_json) {
    // A merge is all or nothing: an interrupt lets the outputs be written whole first.
    InterruptGuard interrupts([] {
      logger().warn(
          "Interrupted: the merged report and results are written first. Interrupt again to end "
          "at once.");
    });
    const int status = runMergedOf(args, inputs);
    if (int signal = InterruptGuard::Received()) return 128 + signal;
    return status;
  }
  try {
    ResolvePassword(args);
    CheckOutputDirectory(args.output_dir);
    AddHostsFromFile(args);
    for (const std::string& hostname : args.hostname.value_or(std::vector<std::string>{}))
      ParseHostAddress(hostname);
    if (args.orvel) {
      try {
        ParseHostAddress(*args.orvel);
      } catch (const KoraError& e) {
        throw KoraError(fmt::format("argument --orvel: {}", e.what()));
      }
    }
    inputs.judging.qualifyFor = args.qualify_for;
    if (args.waivers) {
      std::vector<std::string> expired;
      inputs.judging.waivers.waivers =
          DropExpiredWaivers(LoadWaiversFile(*args.waivers), TodayLocal(), &expired);
      for (std::string& text : expired)
        inputs.expiredWaivers.push_back({"waiverExpired", std::move(text)});
    }
    if (args.compare) {
      RegisterKoraHclHostTypes();
      inputs.previous = LoadPreviousResults(*args.compare);
    }
    if (args.fingerprint && !args.hostname)
      throw KoraError("argument --fingerprint: the hosts must be given (--hostname, --hosts-file)");
  } catch (const KoraError& e) {
    return ReportUsageError(std::cerr, e.what());
  }
  if (args.fingerprint) return PrintFingerprints(args, std::cout);
  try {
    SetupKnownHosts(args);
  } catch (const KoraError& e) {
    return ReportUsageError(std::cerr, e.what());
  }
  // Forgetting a host is a run of its own unless hosts are given to check.
  if (args.forget_host && !args.hostname && !args.orvel) return 0;
  KoraHclUtil::setPinnedSha256(args.hcl_sha256);
  if (args.non_interactive) {
    if (std::string missing = missingInputs(args); !missing.empty()) {
      return ReportUsageError(std::cerr,
                              "with --non-interactive these arguments are required: " + missing);
    }
  }
  ExitStatus status = kOutputNotWritten;
  int interruptedBy = 0;
  try {
    status = run(args, console, inputs, interruptedBy);
  } catch (const LateValueError& e) {
    status = kBadCommandLine;
    ReportValueError(std::cerr, e.what());
  } catch (...) {
    logExceptionMessage(describeCurrentException());
    logger().error("Unknown Error");
  }
  CloseAllConnections();
  KoraHclUtil::finishHclDbWrite();
  // An interrupted run ends as the interrupt would have ended it, whoever watches it.
  if (interruptedBy) return 128 + interruptedBy;
  return args.non_interactive || status == kBadCommandLine ? status : 0;
}

}  // namespace kora
