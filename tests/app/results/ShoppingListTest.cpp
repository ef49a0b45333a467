/*
 * Hand-made target results for several hosts go through ShoppingListOf, and the list is compared
 * with a second tally built straight from the plans. The tally maps what is needed to host and
 * controller names, so a missing, extra or wrongly merged item shows up as a difference between
 * two maps. Exact order, names and checksums are then checked on single items, and the same
 * results are rendered as CSV and as a panel.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/report/UpgradeSection.h"
#include "app/results/ShoppingList.h"

namespace kora {
namespace {

ControllerPlan changing(std::string device, std::string driver, std::vector<PlanDownload> files) {
  ControllerPlan plan;
  plan.deviceName = std::move(device);
  // The angle brackets are there for the panel check at the end, which expects them escaped.
  plan.displayName = "RAID <" + plan.deviceName + ">";
  plan.driverName = std::move(driver);
  plan.driverTo = "2.0";
  plan.fwTo = "fw2";
  plan.step = PlanStep::change;
  plan.downloads = std::move(files);
  return plan;
}

PlanDownload inbox() {
  PlanDownload download{"driver", "", "", ""};
  download.inbox = true;
  return download;
}

TEST(ShoppingListTest, TheListIsTheUnionOfTheHostPlans) {
  const PlanDownload bundle{"driver", "https://dl.example/drv.zip", std::string(40, 'a'), "zip"};
  // The three files differ in what they carry: a 40-character checksum, a sha256, and none, which
  // the panel has to mention.
  PlanDownload firmware{"firmware", "https://dl.example/fw.bin", "", "rom"};
  firmware.sha256 = std::string(64, 'b');
  const PlanDownload bare{"tool", "https://dl.example/tool.zip", "", ""};
  HostResults results;
  auto target = [&](const std::string& host, std::string release,
                    std::vector<ControllerPlan> plans) {
    TargetResult& t = results[host].target.emplace();
    t.release = std::move(release);
    t.controllers = std::move(plans);
  };
  target("a", "Tovra 8.0",
         {changing("hnhba0", "drv", {bundle, firmware}), changing("hnhba1", "drv", {bundle}),
          changing("hnhba2", "inb", {inbox()})});
  // A plan without a change needs nothing, so hnhba3 must not appear among those that need the
  // tool.
  ControllerPlan unchanged = changing("hnhba3", "drv", {bare});
  unchanged.step = PlanStep::nothingToChange;
  target("b", "Tovra 8.0", {changing("hnhba0", "drv", {bundle, bare}), unchanged});
  // The same driver coming with another release is another item.
  target("c", "Tovra 8.0 U1", {changing("hnhba2", "inb", {inbox()})});
  results["d"].error = "failed";
  // Host a is named twice and must not double its needs; d has an error and no target, so it adds
  // nothing.
  const std::vector<std::string> hosts = {"a", "b", "a", "c", "d"};
  const std::vector<ShoppingItem> items = ShoppingListOf(hosts, results);

  // Built the other way: per host and planned change, what it needs.
  std::map<std::string, std::set<std::string>> needs;
  for (const auto& [host, result] : results) {
    if (!result.target) continue;
    for (const auto& plan : result.target->controllers)
      if (plan.step == PlanStep::change)
        for (const auto& download : plan.downloads)
          needs[download.inbox ? "inbox " + *plan.driverName + " " + result.target->release
                               : download.url]
              .insert(host + "/" + plan.deviceName);
  }
  std::map<std::string, std::set<std::string>> listed;
  for (const ShoppingItem& item : items) {
    auto& of = listed[item.inbox ? "inbox " + item.name + " " + item.release : item.url];
    // The set has to be empty before this item's needs go in; otherwise an earlier item had the
    // same key.
    EXPECT_TRUE(of.empty()) << "listed twice: " << item.url;
    for (const auto& need : item.neededBy) of.insert(need.host + "/" + need.deviceName);
  }
  EXPECT_EQ(listed, needs);
  // Five items: the driver bundle, the firmware, the tool, and the inbox driver once for each of
  // the two releases. The bundle is needed by hnhba0 and hnhba1 on a and hnhba0 on b, hence three.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].url, bundle.url);
  EXPECT_EQ(items[0].neededBy.size(), 3u);
  EXPECT_EQ(items[1].name, "RAID <hnhba0>");
  EXPECT_EQ(items[1].sha256, firmware.sha256);

  const std::string csv = ShoppingListCsv(items);
  EXPECT_NE(csv.find("driver,inb,2.0,comes with Tovra 8.0 U1,,,Tovra 8.0 U1,1,c/hnhba2\r\n"),
            std::string::npos)
      << csv;
  const std::string panel = RenderShoppingList(hosts, results);
  EXPECT_NE(panel.find("5 items"), std::string::npos);
  EXPECT_NE(panel.find("RAID &lt;hnhba0&gt;"), std::string::npos);
  EXPECT_NE(panel.find("no checksum in the list"), std::string::npos);
  EXPECT_EQ(RenderShoppingList({"d"}, results), "");
}

}  // namespace
}  // namespace kora
