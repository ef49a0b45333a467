/*
 * Merges what the planned changes of the checked hosts need into one list and writes that list as
 * CSV. ShoppingListOf walks the hosts, their controller plans and each plan's downloads, makes an
 * item of each download with itemOf and looks for its equal with sameItem, so a file needed by
 * many controllers stays one item with many needs. ShoppingListCsv formats the items in the order
 * it gets them.
 */
#include "app/results/ShoppingList.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "app/results/ResultsCsv.h"

namespace kora {

namespace {

ShoppingItem itemOf(const ControllerPlan& plan, const PlanDownload& download,
                    const std::string& release) {
  ShoppingItem item;
  item.kind = download.kind;
  const bool firmware = download.kind == "firmware";
  // A plan without a driver name falls back on the controller's display name; a missing version
  // becomes an empty text.
  item.name = firmware ? plan.displayName : plan.driverName.value_or(plan.displayName);
  item.version = (firmware ? plan.fwTo : plan.driverTo).value_or("");
  item.url = download.url;
  item.sha1sum = download.sha1sum;
  item.sha256 = download.sha256;
  item.release = release;
  item.inbox = download.inbox;
  return item;
}

// Kind and inbox must agree first. A file is then told by its link alone, so when hosts need one
// link for different releases, the item keeps the name, version and release it was first made
// with.
bool sameItem(const ShoppingItem& a, const ShoppingItem& b) {
  if (a.inbox != b.inbox || a.kind != b.kind) return false;
  if (a.inbox) return a.name == b.name && a.version == b.version && a.release == b.release;
  return a.url == b.url;
}

}  // namespace

std::vector<ShoppingItem> ShoppingListOf(const std::vector<std::string>& hostnames,
                                         const HostResults& results) {
  std::vector<ShoppingItem> items;
  std::set<std::string> seen;
  for (const std::string& name : hostnames) {
    auto found = results.find(name);
    // The insert comes first, so a hostname given twice adds nothing the second time; the test
    // against end() must come before `found` is used.
    if (!seen.insert(name).second || found == results.end() || !found->second.target) continue;
    const TargetResult& target = *found->second.target;
    for (const ControllerPlan& plan : target.controllers) {
      if (plan.step != PlanStep::change) continue;
      for (const PlanDownload& download : plan.downloads) {
        ShoppingItem item = itemOf(plan, download, target.release);
        auto same = std::find_if(items.begin(), items.end(),
                                 [&](const ShoppingItem& other) { return sameItem(other, item); });
        // The insert can move the vector's storage, so `same` is taken anew from its return value.
        if (same == items.end()) same = items.insert(items.end(), std::move(item));
        const ShoppingNeed need{name, plan.deviceName};
        if (std::find(same->neededBy.begin(), same->neededBy.end(), need) == same->neededBy.end())
          same->neededBy.push_back(need);
      }
    }
  }
  return items;
}

std::string ShoppingListCsv(const std::vector<ShoppingItem>& items) {
  std::string out = "Kind,Name,Version,Link,SHA-1,SHA-256,Release,Controllers,Needed by\r\n";
  for (const ShoppingItem& item : items) {
    std::vector<std::string> needs;
    for (const ShoppingNeed& need : item.neededBy)
      needs.push_back(fmt::format("{}/{}", need.host, need.deviceName));
    const std::string link = item.inbox ? fmt::format("comes with {}", item.release) : item.url;
    // The fields must stay in the order of the header's columns. Two needs give "2" and
    // "tovra01/vmhba0; tovra02/vmhba1" as the last two.
    const std::vector<std::string> fields = {item.kind,
                                             item.name,
                                             item.version,
                                             link,
                                             item.sha1sum,
                                             item.sha256,
                                             item.release,
                                             std::to_string(item.neededBy.size()),
                                             fmt::format("{}", fmt::join(needs, "; "))};
    std::vector<std::string> quoted;
    for (const std::string& field : fields) quoted.push_back(CsvField(field));
    out += fmt::format("{}\r\n", fmt::join(quoted, ","));
  }
  return out;
}

}  // namespace kora
