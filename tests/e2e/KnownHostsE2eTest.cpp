// The console program trusting hosts by the known hosts file, and the list by its digest,
// against simulated hosts over real TLS.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

#include "fakes/LoopbackServer.h"
#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "sim/HclFeedServer.h"
#include "support/FileUtil.h"
#include "support/KnownHosts.h"
#include "support/Sha256.h"

namespace kora {
namespace {

using test::TempDir;
using test::TestHost;

// No root trusts the hosts: only the known hosts file can.
std::map<std::string, std::optional<std::string>> noRoots() {
  // The store holds a certificate for another name, so a refusal comes from missing trust and not
  // from a missing store. The file name differs from that of the other untrusted store beside it,
  // so neither overwrites the other.
  static const std::string file = [] {
    std::string path = test::testCertificateFile() + ".known-hosts-untrusted";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << sim::makeSelfSignedIdentity({"elsewhere.example"}).certificatePem;
    return path;
  }();
  return {{"SSL_CERT_FILE", file}, {"SSL_CERT_DIR", std::nullopt}};
}

// Reads with the program's own parser, so a line the program could not read back would show up
// here too.
std::vector<KnownHost> linesOf(const std::filesystem::path& file) {
  return ParseKnownHosts(readFile(file.string()), file.string());
}

bool loggedIn(const TestHost& host) {
  // Taken once into a local, so that begin and end belong to the same vector. The answer comes
  // from what the host received, not from what the program logged.
  const std::vector<std::string> calls = host.calls();
  return std::find(calls.begin(), calls.end(), "Login") != calls.end();
}

// The steps build on each other: each run starts from the known hosts file the one before left,
// and the host keeps its address and port throughout. Moving a step changes what the later ones
// meet.
TEST(KnownHostsE2eTest, TrustedOnFirstUseThenByTheFileAndAChangedCertificateIsRefusedBeforeLogin) {
  TempDir dir;
  const std::string knownHosts = (dir / "known_hosts").string();
  const std::vector<std::string> pinning = {"--known-hosts", knownHosts, "--non-interactive"};
  // Takes its list by value, so the shared options can be put in front of it without touching the
  // caller's.
  auto withPins = [&](std::vector<std::string> more) {
    more.insert(more.begin(), pinning.begin(), pinning.end());
    return more;
  };
  const sim::TlsIdentity first = sim::makeSelfSignedIdentity({"127.0.0.1"});
  // Held by pointer so that it can be stopped and started again halfway through with another
  // certificate.
  auto host = std::make_unique<TestHost>(test::hostFixture("raid-sas-70u3"), first);
  const std::string name = host->name();
  // The file knows a host by address and port. The restarted host must take the same port, or it
  // would count as a new host and not as a changed one.
  const int port = host->port();

  // Without the file or a root, the host is refused as always.
  auto result = test::runConsole({name}, dir.path().string(), "", withPins({}), noRoots());
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_FALSE(loggedIn(*host));

  result = test::runConsole({name}, dir.path().string(), "", withPins({"--trust-new"}), noRoots());
  EXPECT_EQ(result.exitStatus, 1) << result.err;  // checked: a driver not certified
  // Asserted rather than expected, because the next line takes the first element.
  ASSERT_EQ(linesOf(knownHosts).size(), 1u);
  const KnownHost line = linesOf(knownHosts)[0];
  EXPECT_EQ(line.endpoint, name);
  EXPECT_EQ(line.fingerprint, test::certificateFingerprint(first.certificatePem));
  EXPECT_NE(result.err.find(fmt::format("First contact with {}: its certificate {} is trusted "
                                        "from now on and recorded in {}",
                                        name, line.fingerprint, knownHosts)),
            std::string::npos)
      << result.err;

  // The next run needs neither --trust-new nor --noSSLVerify.
  result = test::runConsole({name}, dir.path().string(), "", withPins({}), noRoots());
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  // The same status as before without a first contact shows that the trust now comes from the
  // recorded line.
  EXPECT_EQ(result.err.find("First contact"), std::string::npos) << result.err;

  // The line printed out of band is the one the file holds, but for its time.
  test::ProgramRun print;
  // Neither a password nor a known hosts file is given, and no root trusts the host, yet the run
  // must end with 0: printing a fingerprint does not depend on trust.
  print.args = {"--fingerprint", "--hostname", name};
  print.env = noRoots();
  auto printed = test::runProgram(test::consoleProgram(), print);
  EXPECT_EQ(printed.exitStatus, 0) << printed.err;
  std::vector<KnownHost> printedLines = ParseKnownHosts(printed.out, "out");
  ASSERT_EQ(printedLines.size(), 1u) << printed.out;
  EXPECT_EQ(printedLines[0].endpoint, line.endpoint);
  EXPECT_EQ(printedLines[0].fingerprint, line.fingerprint);
  // The time is the last field, so cutting both texts at their last space drops it, along with a
  // line end after it, and compares the rest character by character.
  EXPECT_EQ(printed.out.substr(0, printed.out.rfind(' ')),
            FormatKnownHost(line).substr(0, FormatKnownHost(line).rfind(' ')));

  // Restarted with a new certificate: refused at the version query, watched or not, whatever
  // --noSSLVerify says, before any login.
  host.reset();
  // The names in the certificate stay the same, so only the fingerprint can tell the two
  // identities apart.
  const sim::TlsIdentity second = sim::makeSelfSignedIdentity({"127.0.0.1"});
  host = std::make_unique<TestHost>(test::hostFixture("raid-sas-70u3"), second, port);
  const std::string changed = fmt::format(
      "The certificate of {} has changed: the known hosts file {} holds {} for it "
      "(recorded {}), the host presents {}. Nothing was sent to the host.",
      name, knownHosts, line.fingerprint, line.recorded,
      test::certificateFingerprint(second.certificatePem));
  // The first pass adds no option, the second adds --noSSLVerify. Both must be refused with the
  // same words.
  for (const auto& extra : std::vector<std::vector<std::string>>{{}, {"--noSSLVerify"}}) {
    result = test::runConsole({name}, dir.path().string(), "", withPins(extra), noRoots());
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_NE(result.err.find(changed), std::string::npos) << result.err;
    // The usual advice to skip the check must not appear, since skipping it does not get past a
    // changed certificate.
    EXPECT_EQ(result.err.find("--noSSLVerify option"), std::string::npos) << result.err;
  }
  test::ProgramRun watched;
  // Without --non-interactive the same refusal ends with status 0 instead of 3, so the log has to
  // prove it.
  watched.args = {"--hcl-url",     KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json",
                  "--password",    "demo",
                  "--hostname",    name,
                  "--known-hosts", knownHosts};
  watched.input = "\n";
  watched.env = noRoots();
  watched.workDir = dir.path().string();
  result = test::runProgram(test::consoleProgram(), watched);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find(changed), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Unknown Error"), std::string::npos) << result.err;
  // This host object is new since the restart, so its empty record covers all three refused runs:
  // two from the loop and the watched one.
  EXPECT_TRUE(host->calls().empty());
  // A refused certificate must not replace the recorded one, or the next run would accept it.
  EXPECT_EQ(linesOf(knownHosts)[0].fingerprint, line.fingerprint);

  // Accepted on purpose: forgotten, then met anew.
  result = test::runConsole({name}, dir.path().string(), "",
                            withPins({"--forget-host", name, "--trust-new"}), noRoots());
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  // Still one line: the new fingerprint takes the place of the old one and is not added beside it.
  ASSERT_EQ(linesOf(knownHosts).size(), 1u);
  EXPECT_EQ(linesOf(knownHosts)[0].fingerprint,
            test::certificateFingerprint(second.certificatePem));
  EXPECT_TRUE(loggedIn(*host));
}

// Up to eight first contacts at a time write to one file. An update lost between two of them would
// leave fewer than twenty lines.
TEST(KnownHostsE2eTest, TwentyHostsMetAtOnceGiveTwentyLines) {
  std::vector<std::unique_ptr<TestHost>> hosts;
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    hosts.push_back(std::make_unique<TestHost>(test::hostFixture("raid-sas-70u3")));
    names.push_back(hosts.back()->name());
  }
  TempDir dir;
  const std::string knownHosts = (dir / "known_hosts").string();
  auto result = test::runConsole(
      names, dir.path().string(), "",
      {"--known-hosts", knownHosts, "--trust-new", "--parallel", "8", "--non-interactive"},
      noRoots());
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  const std::vector<KnownHost> lines = linesOf(knownHosts);
  std::set<std::string> endpoints;
  for (const KnownHost& line : lines) endpoints.insert(line.endpoint);
  // The count and the set are both needed. A line written twice leaves the set equal but makes 21
  // lines, while a lost line made up for by a double keeps 20 but shrinks the set. The order is
  // left open, as parallel visits finish in no fixed one.
  EXPECT_EQ(lines.size(), 20u);
  EXPECT_EQ(endpoints, std::set<std::string>(names.begin(), names.end()));
}

// The digest must be checked in the same way whether the list is read from disk or downloaded,
// hence both sources with the right and the wrong digest.
TEST(KnownHostsE2eTest, APinnedListDigestAcceptsItsListAndRefusesAnother) {
  TestHost host(test::hostFixture("raid-sas-70u3"));
  const std::string listFile = KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json";
  const std::string digest = Sha256::Hex(readFile(listFile));
  // As long as a SHA-256 in hex, so it is refused for not matching and not for its form.
  const std::string wrong(64, 'e');
  std::shared_ptr<sim::HclFeed> feed;
  // The callback stores the feed in a variable declared before the server, which therefore
  // outlives it.
  test::LoopbackServer server(
      [&](httplib::Server& s) { feed = sim::mountHclFeed(s, {.documentFile = listFile}); });
  const std::string url = server.url("/service/kora/all.json");
  auto env = noRoots();
  // The host is trusted by a root here, so only the list's digest can make a run fail.
  env["SSL_CERT_FILE"] = test::testCertificateFile();
  env["http_proxy"] = std::nullopt;
  env["HTTP_PROXY"] = std::nullopt;
  const std::string refused =
      fmt::format("The HCL's SHA-256 is {}, not the pinned {}; refused", digest, wrong);

  TempDir dir;
  for (const std::string& from : {listFile, url}) {
    SCOPED_TRACE(from);
    test::ProgramRun run;
    // The digest stands last so that the second run can swap it through back() and leave all else
    // equal.
    run.args = {"--hcl-url",  from,        "--password",        "demo",
                "--hostname", host.name(), "--non-interactive", "--hcl-sha256",
                digest};
    run.env = env;
    run.workDir = dir.path().string();
    auto result = test::runProgram(test::consoleProgram(), run);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("HCL SHA-256: " + digest), std::string::npos) << result.err;

    run.args.back() = wrong;
    result = test::runProgram(test::consoleProgram(), run);
    // 4 tells a refused list from the 1 of a completed check that found something and the 3 of a
    // host that was refused.
    EXPECT_EQ(result.exitStatus, 4) << result.err;
    EXPECT_NE(result.err.find(refused), std::string::npos) << result.err;
  }
  // A watched run asks for another list, as after any failed download.
  test::ProgramRun run;
  run.args = {"--hcl-url",  url,         "--password",   "demo",
              "--hostname", host.name(), "--hcl-sha256", wrong};
  run.env = env;
  run.workDir = dir.path().string();
  // No input is given, so the question meets the end of input. The test looks at what was asked
  // and leaves the exit status open.
  auto result = test::runProgram(test::consoleProgram(), run);
  EXPECT_NE(result.err.find("Problem with getting HCL DB by url: " + url), std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("Enter a valid URL for the HCL (http://path/to/hcl.db or absolute "
                            "local file path) or Ctrl-C to exit: "),
            std::string::npos)
      << result.out;
  // The pointer is filled only by the mount callback, hence the check.
  if (feed) feed->stop();
}

}  // namespace
}  // namespace kora
