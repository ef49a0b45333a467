/*
 * Checks how waivers are applied once read: which day counts as today, which host and controller a
 * waiver covers, and when it lapses. The waivers are built in memory and the day is passed in, so
 * just the test of TodayLocal depends on the clock. Expired waivers are dropped first, and the
 * rest go into a WaiverSet that is asked by host and controller.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "app/verdicts/Waivers.h"
#include "app/verdicts/WaiversFile.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// The ids are fixed at 1000:005d:1028:1f49, so a case can match by ids while the name varies.
KoraHclControllerInfo controller(const std::string& name) {
  KoraHclControllerInfo c;
  c.deviceName = name;
  c.vendorId = 0x1000;
  c.deviceId = 0x5d;
  c.subVendorId = 0x1028;
  c.subDeviceId = 0x1f49;
  return c;
}

TEST(WaiversTest, TodayIsTheDateWhereTheProgramRuns) {
  // Kiritimati is 14 hours ahead of UTC and Pago Pago 11 behind: their dates always differ.
  const char* saved = std::getenv("TZ");
  // Copied because setenv may overwrite the string that getenv points to.
  const std::string before = saved ? saved : "";
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  const auto ahead = TodayLocal();
  setenv("TZ", "Pacific/Pago_Pago", 1);
  tzset();
  const auto behind = TodayLocal();
  // An unset TZ means the system's zone and an empty one UTC, so the two are restored differently.
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_LT(behind, ahead);
}

TEST(WaiversTest, MatchesByNameByPatternAndByPciIds) {
  struct Case {
    const char* host;
    const char* controllerText;
    const char* hostname;
    const char* deviceName;
    bool matches;
  };
  // Host patterns ignore case. Where a waiver gives ids the device name plays no part: hnhba4 is
  // covered through 1f49 and not through 1f4a.
  const Case cases[] = {
      {"tovra01", "hnhba1", "tovra01", "hnhba1", true},
      {"tovra01", "hnhba1", "tovra01", "hnhba10", false},  // no prefix match of device names
      {"tovra01", "hnhba1", "tovra02", "hnhba1", false},
      {"TOVRA0[1-3].example.com", "hnhba1", "tovra03.example.com", "hnhba1", true},
      {"tovra0*", "hnhba1", "tovra1", "hnhba1", false},
      {"tovra0*", "1000:005D:1028:1f49", "tovra07", "hnhba4", true},  // ids in either case
      {"tovra0*", "1000:005d:1028:1f4a", "tovra07", "hnhba4", false},
  };
  for (const auto& c : cases) {
    Waiver waiver{c.host, c.controllerText, "r", year(2027) / 1 / 1, 1};
    EXPECT_EQ(WaiverMatches(waiver, c.hostname, controller(c.deviceName)), c.matches)
        << c.host << " " << c.controllerText << " " << c.hostname << " " << c.deviceName;
  }
}

TEST(WaiversTest, ExpiredWaiversAreDroppedAndTheSetFindsTheFirstThatMatches) {
  const std::vector<Waiver> read = {{"a", "hnhba1", "old", year(2026) / 12 / 15, 1},
                                    {"a", "hnhba1", "today", year(2026) / 12 / 16, 6}};
  const auto kept = DropExpiredWaivers(read, year(2026) / 12 / 16);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].reason, "today");  // a waiver holds through its last day
  const WaiverSet set{kept, {}};
  ASSERT_TRUE(set.For("a", controller("hnhba1")));
  EXPECT_EQ(set.For("a", controller("hnhba1"))->line, 6);
  EXPECT_FALSE(set.For("b", controller("hnhba1")));
  EXPECT_FALSE(WaiverSet{}.For("a", controller("hnhba1")));
}

}  // namespace
}  // namespace kora
