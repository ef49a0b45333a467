/*
 * Checks the range tests for memory sizes and link speeds, then that a host record loses the
 * values outside those ranges while its good values stay, and that the log says so.
 */
#include <gtest/gtest.h>

#include <limits>

#include "fakes/LogCapture.h"
#include "model/HostMeasures.h"

namespace kora {
namespace {

TEST(HostMeasuresTest, SizesAndSpeedsNoHostHasAreDroppedWithALogLine) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  for (std::int64_t bytes : {kMin, std::int64_t{-1}, kMaxMemoryBytes + 1})
    EXPECT_FALSE(IsMemorySize(bytes)) << bytes;
  // Both ends of the range are valid: 0 and kMaxMemoryBytes pass, while one byte more fails above.
  for (std::int64_t bytes : {std::int64_t{0}, std::int64_t{274877906944}, kMaxMemoryBytes})
    EXPECT_TRUE(IsMemorySize(bytes)) << bytes;
  EXPECT_FALSE(IsLinkSpeed(-1));
  EXPECT_FALSE(IsLinkSpeed(kMaxLinkSpeedMbps + 1));
  EXPECT_TRUE(IsLinkSpeed(0));  // a link that is down
  EXPECT_TRUE(IsLinkSpeed(400000));

  KoraHostHclInfo host;
  host.computeResource.emplace();
  host.computeResource->memory.memorySize = kMin;
  KoraHclNicInfo down, fast;
  down.deviceName = "hnnic0";
  down.nicLinkSpeedInMbps = -10000;
  fast.deviceName = "hnnic1";
  fast.nicLinkSpeedInMbps = 25000;
  host.pnics.push_back(down);
  host.pnics.push_back(fast);
  test::LogCapture log;
  DropImpossibleMeasures(host, "r.json");
  EXPECT_FALSE(host.computeResource->memory.memorySize.has_value());
  // Only the bad speed is cleared. The adapter itself stays in the list, so pnics[1] is still
  // hnnic1 with its 25000.
  EXPECT_FALSE(host.pnics[0].nicLinkSpeedInMbps.has_value());
  EXPECT_EQ(host.pnics[1].nicLinkSpeedInMbps, 25000);
  EXPECT_TRUE(log.contains(
      "r.json: the memory size -9223372036854775808 bytes is no size; it counts as unreadable"))
      << log.text();
  EXPECT_TRUE(
      log.contains("r.json: the link speed -10000 Mb/s of network adapter hnnic0 is no "
                   "speed; it counts as unreadable"));
}

}  // namespace
}  // namespace kora
