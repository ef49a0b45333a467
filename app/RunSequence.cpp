#include "app/RunSequence.h"

#include <cstdlib>
#include <iostream>
#include <map>

#include "app/CommandLine.h"
#include "app/HclDownload.h"
#include "app/HostVisit.h"
#include "app/Prompts.h"
#include "app/ReportPage.h"
#include "model/KoraHclHostTypes.h"
#include "model/KoraVersions.h"
#include "support/Errors.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Log.h"
#include "support/SslMode.h"

namespace kora {

namespace {

ReportPieces GenerateContentAndTabs(const std::vector<std::string>& visitingOrder,
                                    const RunArguments& args, Console& console) {
  std::map<std::string, std::string> fragments;
  for (const auto& host : visitingOrder) fragments[host] = ProcessHost(host, args, console);
  return BuildTabsAndPanels(*args.hostname, fragments);
}

void run(RunArguments& args, Console& console) {
  SetupEnv();
  if (args.no_ssl_verify) EnableSslUnverifiedMode();
  SetupTalVersions();
  RegisterKoraHclHostTypes();
  PromptInputs(args, console);
  DownloadHclUpdates(*args.hcl_url, console);
  auto order = SortHostByVersion(*args.hostname);
  ReportPieces pieces = GenerateContentAndTabs(order, args, console);
  WriteReportOutput(BindContentToTemplate(pieces.panels, pieces.tabs));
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
