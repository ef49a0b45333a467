/*
 * Checks how a host name given as text is split into a host and a port. One test sends two tables
 * through ParseHostAddress: the rows of the first must parse to the host and port beside them, the
 * rows of the second must throw KoraError with the exact message beside them. Nothing is connected
 * to, so the rows need no simulated host.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/report/HostReport.h"
#include "app/visits/HostAddress.h"
#include "fakes/LogCapture.h"
#include "fakes/LoopbackServer.h"
#include "fakes/ScriptedConsole.h"
#include "fakes/SimHosts.h"

namespace kora {
namespace {

using test::TestHost;

TEST(HostAddressTest, HostNamesMayCarryAPort) {
  struct Row {
    std::string given;
    std::string host;
    int port;
  } valid[] = {
      {"tovra01.lab", "tovra01.lab", 443},  // no port: the standard one
      {"tovra01.lab:8443", "tovra01.lab", 8443},
      {"[fe80::1]:4443", "fe80::1", 4443},  // an IPv6 address needs brackets to carry a port
      {"[::1]", "::1", 443},
      {"fe80::1", "fe80::1", 443},  // a bare IPv6 address is all host
      {"[fe80::1%hnk0]:443", "fe80::1%hnk0", 443},
      {"tovra_01-a.lab", "tovra_01-a.lab", 443},
  };
  for (const auto& row : valid) {
    HostAddress address = ParseHostAddress(row.given);
    EXPECT_EQ(address.host, row.host) << row.given;
    EXPECT_EQ(address.port, row.port) << row.given;
  }
  // Ports 0 and 70000 sit on either side of the valid range 1 to 65535. A message quotes the text
  // as it was given, brackets and port included. An input whose host part is empty, such as ":443"
  // or "[]:443", is reported as an empty name and quotes nothing.
  struct Bad {
    std::string given;
    std::string message;
  } invalid[] = {
      {"tovra01:0", "Host name tovra01:0 has an invalid port"},
      {"tovra01:70000", "Host name tovra01:70000 has an invalid port"},
      {"tovra01:https", "Host name tovra01:https has an invalid port"},
      {"tovra01:", "Host name tovra01: has an invalid port"},
      {"[::1", "Host name [::1 lacks its closing ']'"},
      {"[::1]443", "Host name [::1]443 has text after ']'"},
      {"127.0.0.1:99999", "Host name 127.0.0.1:99999 has an invalid port"},
      {"", "A host name is empty"},
      {":443", "A host name is empty"},
      {"[]:443", "A host name is empty"},
      {"a,b", "Host name a,b has a character no host name can have: ','"},
      {"a b", "Host name a b has a character no host name can have: ' '"},
      {"[a b]:443", "Host name [a b]:443 has a character no host name can have: ' '"},
      {"tovra01/sdk", "Host name tovra01/sdk has a character no host name can have: '/'"},
  };
  for (const auto& row : invalid) {
    // A row that is wrongly accepted is noted and the loop goes on, so one run shows every such
    // row.
    try {
      ParseHostAddress(row.given);
      ADD_FAILURE() << "accepted " << row.given;
    } catch (const KoraError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

}  // namespace
}  // namespace kora
