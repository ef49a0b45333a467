// The one session with a central server: one login, further connections in the same session,
// never more of them than asked for, and the logout at its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "app/visits/OrvelSession.h"
#include "binding/BindingErrors.h"
#include "fakes/SimHosts.h"

namespace kora {
namespace {

std::size_t countOf(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

TEST(OrvelSessionTest, ReadsHostsAtOnceInTheSessionOfOneLogin) {
  test::TrustTestCertificate trust;
  test::TestOrvel orvel("two-sites");
  {
    // The last argument is the limit on connections that the checks below hold the session to.
    OrvelSession session(orvel.address(), "kora-reader@orvel.local", "orvel-secret", 3);
    const std::vector<std::string> ids = {"host-5",  "host-6",  "host-7",  "host-8",
                                          "host-10", "host-11", "host-12", "host-13"};
    // Forty tasks share eight hosts, so each host is read five times: tasks 0, 8, 16, 24 and 32
    // all ask for host-5. Each task writes to its own element, so the names need no lock.
    std::vector<std::string> names(40);
    std::atomic<int> running{0}, most{0};
    session.forEach(names.size(), [&](std::size_t i, const std::shared_ptr<StubAdapter>& stub) {
      const int now = ++running;
      int seen = most.load();
      // Raises `most` to `now` unless another task has already stored as much. A failed exchange
      // reloads `seen`, so the loop ends once the stored value is no longer below `now`.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      names[i] = stub->InvokeAccessor({"HostSystem", ids[i % ids.size()]}, "name").asString();
      --running;
    });
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), ids.size());
    // An upper bound, not an exact count, because the scheduling may let fewer tasks overlap.
    EXPECT_LE(most.load(), 3);
    EXPECT_LE(session.connectionsOpened(), 3u);
    EXPECT_LE(orvel.server().connectionsAccepted(), 3u);
    // A failure of one task comes out once all have ended.
    EXPECT_THROW(session.forEach(
                     5,
                     [&](std::size_t i, const std::shared_ptr<StubAdapter>& stub) {
                       // Only task 2 asks for host-99, which the server does not know; its fault
                       // must reach the caller of forEach.
                       stub->InvokeAccessor({"HostSystem", i == 2 ? "host-99" : "host-5"}, "name");
                     }),
                 SoapFault);
  }
  // Read after the block has closed, because the logout comes with the end of the session.
  const std::vector<std::string> calls = orvel.calls();
  EXPECT_EQ(countOf(calls, "Login"), 1u);
  EXPECT_EQ(countOf(calls, "Logout"), 1u);
}

TEST(OrvelSessionTest, ARejectedLoginCarriesTheServersText) {
  test::TrustTestCertificate trust;
  test::TestOrvel orvel("two-sites");
  try {
    // The constructor itself logs in. As it throws, no session object exists whose end could send
    // a logout, hence the count of zero below.
    OrvelSession session(orvel.address(), "kora-reader@orvel.local", "wrong", 2);
    FAIL() << "logged in";
  } catch (const SoapFault& e) {
    EXPECT_EQ(e.faultType(), "InvalidLogin");
    EXPECT_STREQ(e.what(), "Cannot complete login due to an incorrect user name or password.");
  }
  EXPECT_EQ(countOf(orvel.calls(), "Logout"), 0u);
}

}  // namespace
}  // namespace kora
