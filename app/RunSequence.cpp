#include "app/RunSequence.h"

#include <cstdlib>
#include <iostream>
#include <map>

#include "app/CommandLine.h"
#include "app/HclDownload.h"
#include "app/HostVisit.h"
#include "app/Prompts.h"
#include "app/ReportOverview.h"
#include "app/ReportPage.h"
#include "model/KoraHclHostTypes.h"
#include "model/KoraVersions.h"
#include "support/Errors.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Log.h"
#include "support/SslMode.h"

namespace kora {

namespace {

// The tabs and panels, and the overview of the same visits.
struct ReportParts {
  ReportPieces pieces;
  std::string overview;
};

ReportParts GenerateContentAndTabs(const std::vector<std::string>& visitingOrder,
                                   const RunArguments& args, Console& console) {
  std::map<std::string, std::string> fragments;
  std::map<std::string, HostSummary> summaries;
  for (const auto& host : visitingOrder) {
    RenderedHost rendered = ProcessHost(host, args, console);
    fragments[host] = std::move(rendered.fragment);
    summaries[host] = std::move(rendered.summary);
  }
  return {BuildTabsAndPanels(*args.hostname, fragments),
          RenderReportOverview(*args.hostname, summaries)};
}

void run(RunArguments& args, Console& console) {
  SetupEnv();
  if (args.no_ssl_verify) EnableSslUnverifiedMode();
  SetupTalVersions();
  RegisterKoraHclHostTypes();
  PromptInputs(args, console);
  DownloadHclUpdates(*args.hcl_url, console);
  auto order = SortHostByVersion(*args.hostname);
  ReportParts parts = GenerateContentAndTabs(order, args, console);
  WriteReportOutput(
      BindContentToTemplate(parts.pieces.panels, parts.pieces.tabs, ".", parts.overview));
  PressEnterToContinue("Exiting program.", console);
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
  try {
    run(*parsed.args, console);
  } catch (...) {
    logger().debug("Exception message: {}", describeCurrentException());
    logger().error("Unknown Error");
  }
  CloseAllConnections();
  return 0;
}

}  // namespace kora
