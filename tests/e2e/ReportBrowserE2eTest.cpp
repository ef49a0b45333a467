// A written report opened in headless Chromium, as a reader opens it.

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

TEST(ReportBrowserE2eTest, TabsSwitchInChromiumToEachHostsVerdictWithoutNetworkRequests) {
  test::TestHost notLor(test::hostFixture("accept-70u3"));
  test::TestHost pex(test::hostFixture("accept-80u1"));
  test::TempDir dir;
  auto run = test::runConsole({notLor.name(), pex.name()}, dir.path().string(), "\n", {},
                              {{"SSL_CERT_FILE", test::testCertificateFile()}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto reports = test::reportFiles(dir.path());
  ASSERT_EQ(reports.size(), 1u) << run.err;
  const fs::path report = dir.path() / reports[0];

  // The screenshot stays in the build tree for a person to look at.
  const std::string screenshot = std::string(KORA_BINARY_DIR) + "/report-in-chromium.png";
  test::ProgramRun check;
  check.args = {"node",
                std::string(KORA_SOURCE_DIR) + "/tests/browser/checkReport.mjs",
                report.string(),
                screenshot,
                "Qualified for a Kora LOR Cluster (At least two Kora LOR compatible devices on "
                "HCL): no",
                "Qualified for a Kora PEX Cluster (At lease one Kora PEX compatible device on HCL "
                "and host memory is over or equal to 32GB): yes"};
  auto browser = test::runProgram("/usr/bin/env", check);
  if (browser.exitStatus == kBrowserCannotStart) GTEST_SKIP() << browser.err;
  EXPECT_EQ(browser.exitStatus, 0) << browser.err << browser.out;
  EXPECT_TRUE(fs::exists(screenshot));
}

}  // namespace
}  // namespace kora
