/*
 * Checks what a failed visit leaves behind: the HTML fragment for the host, the error in its
 * result and the lines in the log. RenderHostError is called directly for its escaping, while
 * ProcessHost visits a simulated host twice. The first visit fails at the certificate, the second
 * at the login. The order matters, because trust in the test certificate begins between the two
 * and lasts to the end of the test.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/report/HostReport.h"
#include "app/visits/HostVisit.h"
#include "fakes/LogCapture.h"
#include "fakes/LoopbackServer.h"
#include "fakes/ScriptedConsole.h"
#include "fakes/SimHosts.h"

namespace kora {
namespace {

using test::TestHost;

TEST(HostVisitTest, ErrorFragmentEscapesNameAndFailure) {
  EXPECT_EQ(RenderHostError("<h1>", "a & \"b\""),
            "<div class=\"alert alert-danger\">\nProblem connecting to host &lt;h1&gt;: a &amp; "
            "&quot;b&quot;<p>See console output for more details.</p>\n</div>");
}

TEST(HostVisitTest, AFailedVisitIsLoggedAndRenderedAsTheHostsError) {
  TestHost host(test::hostFixture("legacy-65"));
  RunArguments args;
  args.password = "demo";
  {
    // The block ends this capture before the second one starts, so the two visits are compared
    // separately.
    test::LogCapture log;
    RenderedHost rendered = ProcessHost(host.name(), args, Judging{});
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"The server SSL certificate might be self-signed, expired, "
                                        "untrusted, unverifiable, etc...",
                                        "Please use the --noSSLVerify option to override."}));
    EXPECT_NE(rendered.fragment.find("SSL certificate problem: self-signed certificate"),
              std::string::npos);
    // The overview shows the same failure.
    EXPECT_NE(rendered.result.error.value_or("").find("SSL certificate problem"),
              std::string::npos);
    EXPECT_FALSE(rendered.result.checked());
  }
  // With the certificate trusted, the visit gets as far as the login, where the wrong password
  // fails it.
  test::TrustTestCertificate trust;
  args.password = "wrong";
  test::LogCapture log;
  ProcessHost(host.name(), args, Judging{});
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "ProcessHost Exception: Cannot complete login due to an incorrect user name or "
                "password.",
                fmt::format("Connect to Remote Host {} Error. Please check host connection",
                            host.name())}));
}

}  // namespace
}  // namespace kora
