#include "app/RunSequence.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "app/CommandLine.h"
#include "app/HclDownload.h"
#include "app/HostLogBlock.h"
#include "app/HostReport.h"
#include "app/HostVisit.h"
#include "app/OutputDirectory.h"
#include "app/PasswordSource.h"
#include "app/Prompts.h"
#include "app/ReportOverview.h"
#include "app/ReportPage.h"
#include "app/ResultsJson.h"
#include "hcl/KoraHclUtil.h"
#include "model/KoraHclHostTypes.h"
#include "model/KoraVersions.h"
#include "support/Errors.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Log.h"
#include "support/SslMode.h"

namespace kora {

namespace {

// What the visits gave: the tabs and panels, and each host's summary (its checked record or its
// error), from which the overview, the exit status and the JSON results are made.
struct ReportParts {
  ReportPieces pieces;
  std::map<std::string, HostSummary> summaries;
};

// While this lives, an installed list's file is written in the background (the run never reads
// it back); a list installed afterwards in the same process is written at once again.
struct BackgroundListWrite {
  BackgroundListWrite() { KoraHclUtil::setWriteInBackground(true); }
  ~BackgroundListWrite() { KoraHclUtil::setWriteInBackground(false); }
  BackgroundListWrite(const BackgroundListWrite&) = delete;
  BackgroundListWrite& operator=(const BackgroundListWrite&) = delete;
};

void logVisitStart(size_t index, const std::vector<std::string>& visitingOrder) {
  logger().info("Checking host {} of {}: {}", index + 1, visitingOrder.size(),
                visitingOrder[index]);
}

// The visits one after another, each failure paused on at once.
std::vector<RenderedHost> visitInSequence(const std::vector<std::string>& visitingOrder,
                                          const RunArguments& args, Console& console) {
  std::vector<RenderedHost> visits;
  for (size_t i = 0; i < visitingOrder.size(); ++i) {
    logVisitStart(i, visitingOrder);
    visits.push_back(ProcessHost(visitingOrder[i], args, console));
  }
  return visits;
}

// Up to `args.parallel` visits at once. Each visit's log records are held back and written as
// one block, in visiting order, as soon as the visits before it are written; one pause follows
// all visits when any failed. Every thread has ended when this returns.
std::vector<RenderedHost> visitInParallel(const std::vector<std::string>& visitingOrder,
                                          const RunArguments& args, Console& console) {
  struct Visit {
    RenderedHost rendered;
    std::vector<spdlog::details::log_msg_buffer> log;
    bool done = false;
  };
  const size_t count = visitingOrder.size();
  std::vector<Visit> visits(count);
  std::mutex mutex;
  std::condition_variable finished;
  size_t next = 0;
  auto work = [&] {
    for (;;) {
      size_t i = 0;
      {
        std::lock_guard lock(mutex);
        if (next == count) return;
        i = next++;
      }
      HostLogBlock block;
      logVisitStart(i, visitingOrder);
      RenderedHost rendered;
      try {
        rendered = VisitHost(visitingOrder[i], args);
      } catch (...) {
        // VisitHost renders every failure it can name; this keeps any other from ending the run.
        logger().error("Connect to Remote Host {} Error. Please check host connection",
                       visitingOrder[i]);
        rendered.fragment =
            RenderHostError(visitingOrder[i], KoraError(describeCurrentException()));
        rendered.summary.error = describeCurrentException();
      }
      auto log = block.Release();
      {
        std::lock_guard lock(mutex);
        visits[i].rendered = std::move(rendered);
        visits[i].log = std::move(log);
        visits[i].done = true;
      }
      finished.notify_all();
    }
  };
  HostLogBlock::Install();
  {
    std::vector<std::jthread> workers;
    for (size_t n = 0; n < std::min<size_t>(args.parallel, count); ++n) workers.emplace_back(work);
    for (size_t i = 0; i < count; ++i) {
      std::vector<spdlog::details::log_msg_buffer> log;
      {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return visits[i].done; });
        log = std::move(visits[i].log);
      }
      HostLogBlock::Write(log);
    }
  }
  std::vector<RenderedHost> rendered;
  bool anyFailed = false;
  for (auto& visit : visits) {
    anyFailed = anyFailed || visit.rendered.summary.error.has_value();
    rendered.push_back(std::move(visit.rendered));
  }
  if (anyFailed && !args.non_interactive) PressEnterToContinue("Please review error.", console);
  return rendered;
}

ReportParts GenerateContentAndTabs(const std::vector<std::string>& visitingOrder,
                                   const RunArguments& args, Console& console) {
  std::vector<RenderedHost> visits = args.parallel > 1
                                         ? visitInParallel(visitingOrder, args, console)
                                         : visitInSequence(visitingOrder, args, console);
  std::map<std::string, std::string> fragments;
  std::map<std::string, HostSummary> summaries;
  for (size_t i = 0; i < visitingOrder.size(); ++i) {
    fragments[visitingOrder[i]] = std::move(visits[i].fragment);
    summaries[visitingOrder[i]] = std::move(visits[i].summary);
  }
  return {BuildTabsAndPanels(*args.hostname, fragments), std::move(summaries)};
}

ExitStatus statusOfResults(const std::map<std::string, HostSummary>& summaries) {
  ExitStatus status = kAllQualified;
  for (const auto& [hostname, summary] : summaries) {
    if (summary.error) return kHostNotChecked;
    if (!summary.lorQualified) status = kSomeNotQualified;
  }
  return status;
}

// Logs a failure that ends a non-interactive run, and gives its status.
ExitStatus endWith(ExitStatus status, const std::exception& failure) {
  logger().debug("Exception message: {}", describeException(failure));
  logger().error("{}", failure.what());
  return status;
}

ExitStatus run(RunArguments& args, Console& console) {
  SetupEnv();
  if (args.no_ssl_verify) EnableSslUnverifiedMode();
  SetupTalVersions();
  RegisterKoraHclHostTypes();
  const bool interactive = !args.non_interactive;
  if (interactive) PromptInputs(args, console);
  // The version queries need no login and log nothing when they succeed, so they run while the
  // list is filled; what they found (and logged) is taken up only once the list step is over, so
  // a failed download still asks for another URL before anything about a host is said.
  HostLogBlock::Install();
  std::vector<spdlog::details::log_msg_buffer> orderingLog;
  std::future<std::vector<std::string>> ordering =
      std::async(std::launch::async, [&args, &orderingLog] {
        HostLogBlock block;
        try {
          auto order = SortHostByVersion(*args.hostname, args.host_timeout);
          orderingLog = block.Release();
          return order;
        } catch (...) {
          orderingLog = block.Release();
          throw;
        }
      });
  HclTime hclUpdated;
  try {
    BackgroundListWrite write;
    hclUpdated = DownloadHclUpdates(*args.hcl_url, console, HclDbFileForProgram(), interactive);
  } catch (const std::exception& e) {
    if (interactive) throw;
    return endWith(kHclNotLoaded, e);
  }
  ordering.wait();
  HostLogBlock::Write(orderingLog);
  std::vector<std::string> order;
  try {
    order = ordering.get();
  } catch (const std::exception& e) {
    if (interactive) throw;
    return endWith(kHostNotChecked, e);
  }
  const ReportParts parts = GenerateContentAndTabs(order, args, console);
  WriteReportOutput(BindContentToTemplate(parts.pieces.panels, parts.pieces.tabs, ".",
                                          RenderReportOverview(*args.hostname, parts.summaries),
                                          formatHclTime(hclUpdated)),
                    args.output_dir);
  ExitStatus status = statusOfResults(parts.summaries);
  if (args.json) {
    const std::string path = PathInOutputDirectory(args.output_dir, *args.json);
    try {
      WriteResultsJson(path, ResultsToJson(*args.hostname, parts.summaries, hclUpdated));
      logger().info("Wrote JSON results to {}", path);
    } catch (const KoraError& e) {
      logger().error("{}", e.what());
      status = kOutputNotWritten;
    }
  }
  // A failed write of the list's file is told before the last pause, not after it.
  KoraHclUtil::finishHclDbWrite();
  if (interactive) PressEnterToContinue("Exiting program.", console);
  return status;
}

// The inputs a non-interactive run cannot ask for; empty when all are there.
std::string missingInputs(const RunArguments& args) {
  std::vector<std::string> missing;
  if (!args.hcl_url) missing.push_back("--hcl-url");
  if (!args.hostname) missing.push_back("--hostname");
  if (!args.password)
    missing.push_back(fmt::format("--password (or --password-file, or {})", kPasswordVariable));
  return fmt::format("{}", fmt::join(missing, ", "));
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
  // What the command line names must serve before any host is contacted.
  try {
    ResolvePassword(args);
    CheckOutputDirectory(args.output_dir);
  } catch (const KoraError& e) {
    return ReportUsageError(std::cerr, e.what());
  }
  if (args.non_interactive) {
    if (std::string missing = missingInputs(args); !missing.empty()) {
      return ReportUsageError(std::cerr,
                              "with --non-interactive these arguments are required: " + missing);
    }
  }
  ExitStatus status = kOutputNotWritten;
  try {
    status = run(args, console);
  } catch (...) {
    logger().debug("Exception message: {}", describeCurrentException());
    logger().error("Unknown Error");
  }
  CloseAllConnections();
  KoraHclUtil::finishHclDbWrite();
  return args.non_interactive ? status : 0;
}

}  // namespace kora
