// The console program run from a script: no prompts, no pauses, the result in the exit status,
// the password kept off the command line, the results as JSON beside the report.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <filesystem>
#include <iterator>
#include <regex>
#include <sstream>

#include "fakes/LoopbackServer.h"
#include "fakes/ProgramRun.h"
#include "fakes/ResultsSchema.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;
using test::TestHost;

// Runs the console program against simulated hosts and judges it from outside, by its exit status,
// its output, its log and the report and JSON files it leaves. Each test first sets up its hosts,
// then passes their names to the fixture's run(), which adds a complete unattended setup that the
// test's own arguments and environment can override. The hosts have to outlive the runs that visit
// them. All runs of one test share one output directory, so tests that count or read reports empty
// it between runs. Log lines are compared through messages(), which removes the part that differs
// from run to run.
constexpr const char* kSampleList = KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json";
// Also the text searched for in logs, reports and JSON to show that the password did not leak, so
// it must be a string that cannot turn up there for another reason.
constexpr const char* kPassword = "demo-s3cret";

// A simulated host that takes only kPassword.
sim::HostFixture hostWithPassword(std::string_view name, std::string_view faultsJson = "") {
  auto fixture = test::hostFixture(name, "", faultsJson);
  fixture.password = kPassword;
  return fixture;
}

class UnattendedE2eTest : public ::testing::Test {
 protected:
  // A non-interactive run with the sample list, the password in the environment (unless the
  // arguments name another source) and the report in `out` (unless the arguments name another
  // directory, whose later --output-dir wins).
  test::ProgramResult run(std::vector<std::string> args,
                          std::map<std::string, std::optional<std::string>> env = {}) {
    test::ProgramRun how;
    how.args = {"--non-interactive", "--output-dir", out().string()};
    how.args.insert(how.args.end(), args.begin(), args.end());
    // An entry of nullopt stands for a variable that is not set. The certificate variables make
    // the program accept the test certificate whatever the machine has configured, and `debug` is
    // cleared because a value inherited from the developer's shell would let test overrides take
    // effect.
    how.env = {{"SSL_CERT_FILE", test::testCertificateFile()},
               {"SSL_CERT_DIR", std::nullopt},
               {"debug", std::nullopt},
               {"KORA_HCL_PASSWORD", kPassword}};
    // Assigning through the index replaces a default or adds a new variable. A nullopt given here
    // takes a default away, which is how the row without any password is made.
    for (auto& [name, value] : env) how.env[name] = value;
    how.input = "\n\n\n";  // a prompt or pause that slipped in would eat these
    // The working directory is the parent of out(). An override file written to dir_ is found
    // there by its bare name, while a relative --json path such as r.json ends up in the output
    // directory.
    how.workDir = dir_.path().string();
    return test::runProgram(test::consoleProgram(), how);
  }
  // The names come last, so a caller can append another option after them. Names are passed on as
  // given, duplicates included.
  std::vector<std::string> hostArgs(const std::vector<const TestHost*>& hosts) {
    std::vector<std::string> args{"--hcl-url", kSampleList, "--hostname"};
    for (const auto* host : hosts) args.push_back(host->name());
    return args;
  }
  // Creates the directory on every call, so a test may delete it and the next run still finds it.
  // The program refuses an output directory that does not exist.
  fs::path out() {
    fs::create_directories(dir_ / "out");
    return dir_ / "out";
  }
  // GoogleTest builds a new fixture for each test, so files are shared between the runs of one
  // test but not between tests.
  test::TempDir dir_;
};

// The lines of a log without their time stamps.
std::vector<std::string> messages(const std::string& err) {
  std::vector<std::string> out;
  size_t start = 0;
  // Only lines ended by a newline are taken; text after the last newline is dropped.
  for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = err.substr(start, end - start);
    // The first " - " ends the time stamp, as the hyphens within the date have no spaces around
    // them. Later ones belong to the message: "2024-03-15 04:30:00,123 - a - b" becomes "a - b". A
    // line without the separator is kept whole.
    const size_t dash = line.find(" - ");
    out.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
  }
  return out;
}

TEST_F(UnattendedE2eTest, ExitStatusTellsTheResult) {
  TestHost qualified(hostWithPassword("accept-65"));
  TestHost notQualified(hostWithPassword("accept-70u3"));
  TestHost failing(hostWithPassword(
      "accept-70u3",
      R"([{"on": "hardware.pci", "kind": "soapFault", "message": "PCI listing failed"}])"));
  // A port that was free a moment ago: nothing answers there.
  const std::string deadUrl = [] {
    // The server lives only inside this lambda: it takes a port, its URL is copied into the
    // result, and it is destroyed on return, which leaves the port closed.
    test::LoopbackServer gone([](httplib::Server&) {});
    return gone.url("/service/kora/all.json");
  }();
  struct Row {
    std::vector<std::string> args;
    // 0 means all qualified, 1 some host not qualified, 3 some host failed, 4 no list, 5 JSON not
    // written. A failure outranks a missing qualification: the third row has both and expects 3.
    // The last row's host is qualified, so its 5 comes from the JSON file alone.
    int status;
    bool report;
    const char* catches;
  } rows[] = {
      {hostArgs({&qualified}), 0, true, "every host checked and qualified"},
      {hostArgs({&qualified, &notQualified}), 1, true, "one host not qualified for LOR"},
      {hostArgs({&qualified, &failing, &notQualified}), 3, true, "one host fails its visit"},
      {{"--hcl-url", deadUrl, "--hostname", qualified.name()}, 4, false, "list unreachable"},
      {{"--hcl-url", kSampleList, "--hostname", qualified.name(), "--json", "/nonexistent/r.json"},
       5,
       true,
       "JSON not writable: the report is still written"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.catches);
    // Without this the reports of earlier rows would be counted in this one.
    for (const auto& entry : fs::directory_iterator(out())) fs::remove(entry.path());
    auto result = run(row.args);
    EXPECT_EQ(result.exitStatus, row.status) << result.err;
    EXPECT_EQ(result.out, "") << "no prompt and no pause";
    EXPECT_EQ(test::reportFiles(out()).size(), row.report ? 1u : 0u) << result.err;
    EXPECT_EQ(result.err.find(kPassword), std::string::npos);
  }
  // The failing list and the failing JSON say what failed.
  auto noList = run({"--hcl-url", deadUrl, "--hostname", qualified.name()});
  EXPECT_NE(noList.err.find(" - Problem with getting HCL DB by url: " + deadUrl + "\n"),
            std::string::npos)
      << noList.err;
  EXPECT_EQ(noList.err.find("Enter a valid URL"), std::string::npos);
  // Told once, with its cause, also in a quiet run, and every line of it with its time.
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    std::vector<std::string> args = {"--hcl-url", deadUrl, "--hostname", qualified.name()};
    if (quiet) args.push_back("--quiet");
    const auto failed = run(args);
    EXPECT_EQ(failed.exitStatus, 4);
    const auto lines = messages(failed.err);
    // Compares whole messages, so the "Exception message: " line, which repeats the same text
    // after its prefix, is not counted as a second telling.
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "Problem with getting HCL DB by url: " + deadUrl), 1)
        << failed.err;
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Exception message: Problem with getting HCL DB by url: " + deadUrl),
              lines.end())
        << failed.err;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const auto& line) { return line.starts_with("Caused by: "); }));
    // Used with regex_match, which must cover the whole line. A cause or message that spilled onto
    // a second line without its own time stamp would therefore fail.
    const std::regex timed(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - .*)");
    std::istringstream err(failed.err);
    for (std::string line; std::getline(err, line);)
      EXPECT_TRUE(std::regex_match(line, timed)) << line;
  }
  auto noJson = run(
      {"--hcl-url", kSampleList, "--hostname", qualified.name(), "--json", "/nonexistent/r.json"});
  // Stops at the colon, because the reason that follows is not pinned here.
  EXPECT_NE(noJson.err.find(" - Cannot write JSON results to /nonexistent/r.json: "),
            std::string::npos)
      << noJson.err;
}

TEST_F(UnattendedE2eTest, ClosingSummaryEndsTheRunAndQuietKeepsOnlyWhatMatters) {
  TestHost qualified(hostWithPassword("accept-65"));
  TestHost notQualified(hostWithPassword("accept-70u3"));
  // A fault text of two lines with markup: the summary keeps it on one line.
  TestHost failing(hostWithPassword(
      "accept-70u3",
      R"([{"on": "hardware.pci", "kind": "soapFault", "message": "PCI <b>listing</b>\nfailed"}])"));
  // The first host is named twice on purpose. The summary must still give it one row, at the place
  // of its first mention.
  std::vector<std::string> args = hostArgs({&qualified, &failing, &notQualified, &qualified});
  args.insert(args.end(), {"--json", "r.json"});

  const auto full = run(args);
  ASSERT_EQ(full.exitStatus, 3) << full.err;
  const auto lines = messages(full.err);
  const auto summary = std::find(lines.begin(), lines.end(), "Summary of the hosts checked:");
  ASSERT_NE(summary, lines.end()) << full.err;
  // After the report and the JSON, one line per host in the order given, each name once.
  EXPECT_LT(std::find_if(lines.begin(), lines.end(),
                         [](const auto& line) { return line.starts_with("Wrote JSON results"); }),
            summary);
  ASSERT_GE(lines.end() - summary, 6) << full.err;
  // The first column is as wide as the names and "Host" fills 4 characters of it: a name of 15
  // characters gives a pad of 11. The rows below put just two spaces after each name, so the three
  // names must be equally long.
  const std::string pad(qualified.name().size() - 4, ' ');
  EXPECT_EQ(summary[1], "Host" + pad + "  Release       LOR  PEX  Why not");
  EXPECT_EQ(summary[2], qualified.name() + "  Kora 6.6      yes  -");
  // The line break in the fault text is expected as the two characters backslash and n, while the
  // markup stays as it was, because this is plain text and not the HTML report.
  EXPECT_EQ(summary[3],
            failing.name() + "  -             -    -    failed: PCI <b>listing</b>\\nfailed");
  EXPECT_EQ(summary[4], notQualified.name() +
                            "  Tovra 7.0 U3  no   -    1 controller: driver not certified; 1 "
                            "controller: release not certified; 1 controller: not on the list");
  // Four arguments name three different hosts. Of these, 2 were checked (1 qualified and 1 not)
  // and 1 failed, so checked and failed add up to given.
  EXPECT_EQ(summary[5],
            "Totals: 3 given, 2 checked, 1 qualified for Kora LOR, 1 not qualified, 1 failed");
  // The list the verdicts rest on: its time and the digest of its bytes as they arrived.
  EXPECT_TRUE(summary[6].starts_with("HCL published 2024-03-15 04:30:00 UTC, SHA-256 "))
      << summary[6];
  // A SHA-256 digest is 32 bytes, or 64 hex digits. The exact length shows that the digest is
  // complete and that nothing follows it, without fixing its value.
  EXPECT_EQ(summary[6].size(),
            std::string("HCL published 2024-03-15 04:30:00 UTC, SHA-256 ").size() + 64);
  // The default output is what it was: every bullet, the debug lines, the list's age.
  for (const char* line : {"<b>Storage Device Check</b>", "HCL current as of: 2024-03-15 04:30:00",
                           "ProcessHost Exception: PCI <b>listing</b>"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;

  // Works on a copy of the arguments, so that the two runs differ in --quiet alone and their
  // summaries can be compared line by line.
  const auto quiet = run([&] {
    auto quietArgs = args;
    quietArgs.push_back("--quiet");
    return quietArgs;
  }());
  EXPECT_EQ(quiet.exitStatus, 3) << quiet.err;
  const auto kept = messages(quiet.err);
  const auto quietSummary = std::find(kept.begin(), kept.end(), "Summary of the hosts checked:");
  ASSERT_NE(quietSummary, kept.end()) << quiet.err;
  // The same summary, and nothing after it.
  EXPECT_EQ(std::vector<std::string>(quietSummary, kept.end()),
            std::vector<std::string>(summary, summary + 7));
  // Before the summary: warnings and errors and the progress lines, nothing else. The two runs
  // may share a second, and the warning that the second report took a suffix is one of them.
  std::vector<std::string> unexpected;
  // Collects the lines of no expected kind instead of only counting them, so a failure prints the
  // offending lines. A new kind of progress line in quiet runs has to be added here.
  std::copy_if(kept.begin(), quietSummary, std::back_inserter(unexpected), [](const auto& line) {
    return !line.starts_with("Checking host ") && !line.starts_with("Wrote report to ") &&
           !line.starts_with("Wrote JSON results to ") && !line.starts_with("The HCL is ") &&
           !line.starts_with("Connect to Remote Host ") &&
           line.find(" exists already; wrote the report to ") == std::string::npos;
  });
  EXPECT_EQ(unexpected, std::vector<std::string>{}) << quiet.err;
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                          [](const auto& line) { return line.starts_with("Checking host "); }),
            4);
  EXPECT_NE(std::find(kept.begin(), kept.end(),
                      fmt::format("Connect to Remote Host {} Error. Please check host connection",
                                  failing.name())),
            kept.end());
  EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                          [](const auto& line) { return line.starts_with("The HCL is "); }));
}

TEST_F(UnattendedE2eTest, WhatCannotServeIsACommandLineErrorBeforeAnyHostIsContacted) {
  // A working host that the rows name beside their one mistake. Its call record, checked after the
  // last row, shows that the program stopped before any visit.
  TestHost host(hostWithPassword("accept-65"));
  // The mode is set explicitly after writing, so the 0644 quoted in the expected message does not
  // depend on the umask.
  writeFile(dir_ / "open-pw", "x\n");
  ::chmod((dir_ / "open-pw").c_str(), 0644);
  const std::string missingDir = (dir_ / "missing").string();
  const std::string badHosts = (dir_ / "hosts").string();
  writeFile(badHosts, "# site 2\n" + host.name() + "\n127.0.0.1:99999\n");
  struct Row {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string message;
  } rows[] = {
      {{"--hcl-url", kSampleList, "--hostname", host.name()},
       {{"KORA_HCL_PASSWORD", std::nullopt}},
       "with --non-interactive these arguments are required: --password (or --password-file, or "
       "KORA_HCL_PASSWORD)"},
      {{"--hostname", host.name()},
       {},
       "with --non-interactive these arguments are required: "
       "--hcl-url"},
      {{"--hcl-url", kSampleList},
       {},
       "with --non-interactive these arguments are required: "
       "--hostname"},
      {{"--hcl-url", kSampleList, "--hostname", host.name(), "--password-file",
        (dir_ / "open-pw").string()},
       {},
       "Password file " + (dir_ / "open-pw").string() +
           " is accessible by group or others (mode 0644); restrict it with chmod 600"},
      {{"--hcl-url", kSampleList, "--hostname", host.name(), "--output-dir", missingDir},
       {},
       "Output directory " + missingDir + " does not exist"},
      {{"--hcl-url", kSampleList, "--hostname", host.name(), "127.0.0.1:99999"},
       {},
       "Host name 127.0.0.1:99999 has an invalid port"},
      {{"--hcl-url", kSampleList, "--hostname", host.name(), "tovra01,tovra02"},
       {},
       "Host name tovra01,tovra02 has a character no host name can have: ','"},
      {{"--hcl-url", kSampleList, "--hosts-file", badHosts},
       {},
       "Hosts file " + badHosts + ", line 3: Host name 127.0.0.1:99999 has an invalid port"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    auto result = run(row.args, row.env);
    EXPECT_EQ(result.exitStatus, 2);
    // Searching backwards from position 0 can match only at the very start, so the usage must come
    // first.
    EXPECT_EQ(result.err.rfind("usage: kora-hcl-check", 0), 0u) << result.err;
    // The newline closes the match, so the message has to end exactly where the row's text ends.
    EXPECT_NE(result.err.find("kora-hcl-check: error: " + row.message + "\n"), std::string::npos)
        << result.err;
  }
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(UnattendedE2eTest, HostsFromAFileAfterTheCommandLineEachOnce) {
  TestHost qualified(hostWithPassword("accept-65"));
  TestHost notQualified(hostWithPassword("accept-70u3"));
  const std::string hosts = (dir_ / "hosts").string();
  // The first host again, by another name's case, and the second one twice.
  const std::string again = "LocalHost:" + std::to_string(qualified.port());
  writeFile(hosts, "# site 2\n" + notQualified.name() + "\n" + again + "\n" + notQualified.name() +
                       "  # twice\n");
  auto result =
      run({"--hcl-url", kSampleList, "--hostname", "localhost:" + std::to_string(qualified.port()),
           "--hosts-file", hosts, "--json", "r.json"});
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  auto json = boost::json::parse(readFile(out() / "r.json"));
  std::vector<std::string> checked;
  for (const auto& host : json.at("hosts").as_array())
    checked.emplace_back(host.at("name").as_string());
  // Command line hosts come before those from the file, and a host keeps the spelling of its first
  // mention: "localhost", not "LocalHost".
  EXPECT_EQ(checked, (std::vector<std::string>{"localhost:" + std::to_string(qualified.port()),
                                               notQualified.name()}));
  EXPECT_NE(result.err.find(" - Host " + again + " on line 3 of hosts file " + hosts +
                            " is named already; it is checked once\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("on line 4 of hosts file"), std::string::npos);
}

TEST_F(UnattendedE2eTest, PasswordFromTheFileOrTheEnvironmentLogsIn) {
  TestHost host(hostWithPassword("accept-65"));
  // The file ends with a newline that is not part of the password. The host would refuse the login
  // if it were sent along.
  writeFile(dir_ / "pw", std::string(kPassword) + "\n");
  ::chmod((dir_ / "pw").c_str(), 0600);
  auto args = hostArgs({&host});
  args.insert(args.end(), {"--json", "r.json"});
  // The host takes only kPassword: a qualified result shows that it arrived.
  for (const auto& [extra, env] : std::vector<
           std::pair<std::vector<std::string>, std::map<std::string, std::optional<std::string>>>>{
           {{}, {}},
           {{"--password-file", (dir_ / "pw").string()}, {{"KORA_HCL_PASSWORD", "wrong"}}}}) {
    // The first pass uses the password that run() puts in the environment. The second sets a wrong
    // one there, so it succeeds only if the password file takes precedence.
    auto withExtra = args;
    withExtra.insert(withExtra.end(), extra.begin(), extra.end());
    auto result = run(withExtra, env);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err.find(kPassword), std::string::npos);
    EXPECT_EQ(readFile(out() / "r.json").find(kPassword), std::string::npos);
    EXPECT_EQ(test::onlyReport(out()).find(kPassword), std::string::npos);
    // Report names carry the second they were written in; the next run starts from none.
    fs::remove_all(out());
  }
}

TEST_F(UnattendedE2eTest, TestOverridesMarkTheReportTheResultsAndTheLog) {
  TestHost host(hostWithPassword("accept-70u3"));
  // The file is present in both passes, so only the `debug` variable decides whether it has an
  // effect.
  writeFile(dir_ / "stress.json", R"({"kora.health.hcl.override.tovrarelease": "Tovra 8.0 U1"})");
  auto args = hostArgs({&host});
  args.insert(args.end(), {"--json", "r.json"});
  for (const bool debug : {true, false}) {
    SCOPED_TRACE(debug ? "debug set" : "debug unset");
    fs::remove_all(out());
    auto result = run(args, {{"debug", debug ? std::optional<std::string>("1") : std::nullopt}});
    // Either verdict will do, as the marking is what is tested. A higher status would mean a run
    // that went wrong, with no results worth reading.
    ASSERT_LE(result.exitStatus, 1) << result.err;
    const std::string report = test::onlyReport(out());
    const boost::json::value results = boost::json::parse(readFile(out() / "r.json"));
    EXPECT_EQ(test::resultsSchemaViolations(out() / "r.json"), "");
    const std::string banner = "Test overrides in effect";
    const std::string started =
        " - Test overrides from stress.json are in effect: kora.health.hcl.override.tovrarelease;";
    const std::string applied =
        fmt::format(" - Test overrides applied to host {}: kora.health.hcl.override.tovrarelease\n",
                    host.name());
    if (debug) {
      EXPECT_NE(report.find(banner), std::string::npos);
      EXPECT_EQ(results.at("testOverrides"),
                boost::json::array{"kora.health.hcl.override.tovrarelease"});
      EXPECT_NE(result.err.find(started), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(applied), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(report.find(banner), std::string::npos);
      // Without overrides the key has to be absent, not an empty array.
      EXPECT_FALSE(results.as_object().contains("testOverrides"));
      // Both log messages begin with these words, so one search rules out the two of them.
      EXPECT_EQ(result.err.find("Test overrides"), std::string::npos) << result.err;
    }
  }
}

}  // namespace
}  // namespace kora
