// The list step and the hosts' version queries side by side: a failed download is asked about
// before any host's failure is told, and no host is logged in to before the list is in place, in
// any mode.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes/LoopbackServer.h"
#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "sim/HclFeedServer.h"

namespace kora {
namespace {

using test::TestHost;

// Both failures are ready almost at once, so only the program's own ordering can put the question
// about the list ahead of the host's error.
TEST(ListAndHostsE2eTest, AFailedDownloadIsAskedAboutBeforeAnyHostFailure) {
  // Nothing listens on port 1: the download and the version query both fail at once.
  test::TempDir dir;
  test::ProgramRun run;
  run.args = {"--hcl-url",  "http://127.0.0.1:1/service/kora/all.json",
              "--hostname", "127.0.0.1:1",
              "--password", "demo"};
  // The answer to the question about the list: a file that loads, so the run gets as far as
  // telling the host's failure.
  run.input = KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json\n";
  // A proxy from the surrounding environment could answer in place of the closed port, so none is
  // passed on.
  run.env = {{"debug", std::nullopt}, {"http_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt}};
  run.workDir = dir.path().string();
  test::ProgramResult result = test::runProgram(test::consoleProgram(), run);
  // Compared as a whole, so a second question or any other output fails the test.
  EXPECT_EQ(result.out,
            "Enter a valid URL for the HCL (http://path/to/hcl.db or absolute local file path) "
            "or Ctrl-C to exit: ");
  const std::string& err = result.err;
  size_t at = 0;
  for (const std::string line :
       {" - Problem with getting HCL DB by url: http://127.0.0.1:1/service/kora/all.json\n",
        " - HCL current as of: ", " - Exception message: Something wrong with host: 127.0.0.1:1",
        " - Unknown Error\n"}) {
    // Each search starts where the previous line was found, so a line that appears only earlier
    // counts as missing.
    at = err.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " missing or out of order\n" << err;
  }
  // The first mention of the address must be the one inside the list's URL, where both searches
  // stop at the same position. A host failure told earlier would make the left one smaller.
  EXPECT_EQ(err.find("127.0.0.1:1"), err.find("127.0.0.1:1/service"))
      << "the host is named first in the ordering's failure\n"
      << err;
  EXPECT_TRUE(test::reportFiles(dir.path()).empty());
}

// The host itself is healthy and answers at once, so nothing but the wait for the list holds back
// a login.
TEST(ListAndHostsE2eTest, AListThatNeverLoadsLogsInToNoHost) {
  // The list fails after 1.5 s: time enough for a visit begun early to log in.
  TestHost host{test::hostFixture("accept-70u3")};
  test::LoopbackServer list([](httplib::Server& server) {
    server.Get("/service/kora/all.json", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.status = 500;
    });
  });
  // Visits one after another and visits in parallel are both tried, as each could start a visit
  // too early.
  for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{
           {"--non-interactive"}, {"--non-interactive", "--parallel", "4"}}) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(mode, " ")));
    test::TempDir dir;
    test::ProgramRun run;
    run.args = mode;
    run.args.insert(run.args.end(), {"--hcl-url", list.url("/service/kora/all.json"), "--hostname",
                                     host.name(), "--password", "demo"});
    run.env = {{"SSL_CERT_FILE", test::testCertificateFile()},
               {"SSL_CERT_DIR", std::nullopt},
               {"debug", std::nullopt}};
    run.workDir = dir.path().string();
    // A run that hangs is ended and reported as timed out instead of holding up the whole test
    // program.
    run.timeout = std::chrono::seconds(40);
    test::ProgramResult result = test::runProgram(test::consoleProgram(), run);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitStatus, 4) << result.err;
    const auto calls = host.calls();
    // The host serves both modes and its record grows, so zero here also covers the mode before.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Login"), 0) << "logged in";
    EXPECT_EQ(result.err.find("Checking host"), std::string::npos)
        << "nothing about the host is said";
    EXPECT_EQ(result.err.find(host.name()), std::string::npos) << result.err;
  }
}

TEST(ListAndHostsE2eTest, NoHostIsLoggedInToBeforeTheListIsInPlace) {
  // The list is held back 1.5 s; what the host had received when it was sent is kept.
  TestHost host{test::hostFixture("accept-70u3")};
  // Guards callsBeforeList, which a server thread writes and the test thread reads. Both are
  // declared before the server, whose handler holds references to them.
  std::mutex mutex;
  std::vector<std::string> callsBeforeList;
  auto feed = std::make_shared<sim::HclFeed>(
      sim::HclFeedConfig{.documentFile = KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json"});
  test::LoopbackServer list([&](httplib::Server& server) {
    server.Get("/service/kora/all.json", [&](const httplib::Request& req, httplib::Response& res) {
      // Requests that carry lastupdatedtime go straight to the feed, so they neither wait nor
      // overwrite the record.
      if (req.target.find("lastupdatedtime") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::lock_guard lock(mutex);
        // Copied after the wait, not before it: a login made too early, during the 1.5 seconds,
        // has to be in the copy.
        callsBeforeList = host.calls();
      }
      feed->handle(req, res);
    });
  });
  struct Mode {
    std::vector<std::string> args;
    // The watched modes get a newline to answer a prompt, the unattended one gets no input.
    std::string input;
  } modes[] = {{{}, "\n"}, {{"--non-interactive"}, ""}, {{"--parallel", "4"}, "\n"}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(mode.args, " ")));
    // The host's record runs on over the three modes. If the first run leaves 12 calls, the second
    // one's own calls begin at index 12.
    const std::size_t earlierCalls = host.calls().size();
    test::TempDir dir;
    test::ProgramRun run;
    run.args = mode.args;
    run.args.insert(run.args.end(), {"--hcl-url", list.url("/service/kora/all.json"), "--hostname",
                                     host.name(), "--password", "demo"});
    run.input = mode.input;
    run.env = {{"SSL_CERT_FILE", test::testCertificateFile()},
               {"SSL_CERT_DIR", std::nullopt},
               {"debug", std::nullopt}};
    run.workDir = dir.path().string();
    test::ProgramResult result = test::runProgram(test::consoleProgram(), run);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(test::reportFiles(dir.path()).size(), 1u) << result.err;
    std::lock_guard lock(mutex);
    // Keeps the iterator below within the vector: a copy shorter than the earlier count would put
    // its start past the end.
    ASSERT_GE(callsBeforeList.size(), earlierCalls);
    EXPECT_EQ(std::vector<std::string>(callsBeforeList.begin() + static_cast<long>(earlierCalls),
                                       callsBeforeList.end()),
              std::vector<std::string>{"RetrieveProperty:content"})
        << "only the version query comes before the list";
    const auto calls = host.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Login"), calls.end());
  }
  feed->stop();
}

}  // namespace
}  // namespace kora
