// A written report opened in headless Chromium, as a reader opens it: hosts of three releases
// and one that fails, so that the overview has a row of every kind.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

// Exit status of the browser script when Chromium cannot start on this machine.
constexpr int kBrowserCannotStart = 77;

TEST(ReportBrowserE2eTest, TabsSwitchAndTheOverviewLeadsToEachHostInChromiumWithoutNetwork) {
  test::TestHost notLor(test::hostFixture("accept-70u3"));
  test::TestHost pex(test::hostFixture("accept-80u1"));
  test::TestHost lor(test::hostFixture("accept-65"));
  // Answers the version query, then fails the inventory's PCI listing.
  test::TestHost broken(test::hostFixture(
      "accept-70u3", "",
      R"([{"on": "hardware.pci", "kind": "soapFault", "message": "PCI listing failed"}])"));
  test::TempDir dir;
  // ENTER at the pause after the failing host and at the end.
  auto run =
      test::runConsole({notLor.name(), pex.name(), lor.name(), broken.name()}, dir.path().string(),
                       "\n\n", {}, {{"SSL_CERT_FILE", test::testCertificateFile()}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto reports = test::reportFiles(dir.path());
  ASSERT_EQ(reports.size(), 1u) << run.err;
  const fs::path report = dir.path() / reports[0];

  // Host, release, LOR, PEX, storage controllers not qualified, error; in the tabs' order.
  const std::string overview = fmt::format(
      R"({{"counts": {{"checked": 4, "lor": 1, "pex": 1, "failed": 1}},
          "rows": [["{}", "Tovra 7.0 U3", "no", "", "3", ""],
                   ["{}", "Tovra 8.0 U1", "no", "yes", "0", ""],
                   ["{}", "Kora 6.6", "yes", "", "0", ""],
                   ["{}", "", "", "", "", "PCI listing failed"]],
          "filter": "PCI listing"}})",
      notLor.name(), pex.name(), lor.name(), broken.name());
  // The screenshots stay in the build tree for a person to look at.
  const std::string screenshot = std::string(KORA_BINARY_DIR) + "/report-in-chromium.png";
  const std::string overviewShot =
      std::string(KORA_BINARY_DIR) + "/report-overview-in-chromium.png";
  // The hosts of the first two tabs both fall short of LOR: their releases tell them apart.
  test::ProgramRun check;
  check.args = {"node",
                std::string(KORA_SOURCE_DIR) + "/tests/browser/checkReport.mjs",
                report.string(),
                screenshot,
                "Tovra version: Tovra 7.0 U3",
                "Qualified for a Kora PEX Cluster (At lease one Kora PEX compatible device on HCL "
                "and host memory is over or equal to 32GB): yes",
                "--overview",
                overview,
                "--overview-shot",
                overviewShot};
  auto browser = test::runProgram("/usr/bin/env", check);
  if (browser.exitStatus == kBrowserCannotStart) GTEST_SKIP() << browser.err;
  EXPECT_EQ(browser.exitStatus, 0) << browser.err << browser.out;
  EXPECT_TRUE(fs::exists(screenshot));
  EXPECT_TRUE(fs::exists(overviewShot));
}

}  // namespace
}  // namespace kora
