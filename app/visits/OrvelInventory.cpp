/*
 * Walks a central server's inventory breadth first from its root folder, and picks clusters from
 * the result by pattern. Each level is read as one batch through the caller's `reads`, and its
 * answers are then handled in order after the batch, so the walk's shared state needs no lock.
 * Clusters met on the way register their hosts by id; the hosts' summaries are read in a last
 * batch, when names are settled and unreadable hosts dropped. An object that answers with a fault
 * costs a warning, while passing the object limit ends the walk.
 */
#include "app/visits/OrvelInventory.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fnmatch.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "app/visits/HostAddress.h"
#include "binding/BindingErrors.h"

namespace kora {

namespace {

// How many clusters a message about a pattern names.
constexpr std::size_t kClustersNamed = 20;

// Control characters would break the log's lines and the results' rows; each becomes U+FFFD.
std::string printable(const std::string& name, bool& mended) {
  std::string out;
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, count as
  // below 0x20 and be replaced. A tab between "a" and "b" becomes one U+FFFD between them.
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += "\xEF\xBF\xBD";
      mended = true;
    } else {
      out += c;
    }
  }
  return out;
}

// One object to read, with the datacenter it lies in (empty above the datacenters).
struct Item {
  ManagedObjectRef ref;
  std::string datacenter;
};

// What reading one object gave: its name, the objects below it, or the fault that made it vanish.
struct Read {
  std::string name;
  std::vector<ManagedObjectRef> children;
  std::optional<WireValue> summary;
  std::optional<std::string> vanished;
};

// An unset value is an empty list; a value of another kind throws, which readObject turns into a
// vanished object.
std::vector<ManagedObjectRef> refsOf(const WireValue& value) {
  std::vector<ManagedObjectRef> refs;
  if (value.isUnset()) return refs;
  if (value.kind() != WireValue::Kind::Array)
    throw MalformedAnswerError("a list of objects was expected");
  for (const WireValue& item : value.asArray()) {
    if (item.kind() != WireValue::Kind::Reference)
      throw MalformedAnswerError("a list of objects holds something else");
    refs.push_back(item.asRef());
  }
  return refs;
}

std::string textOf(const WireValue& value) {
  if (value.isUnset()) return {};
  if (value.kind() != WireValue::Kind::String) throw MalformedAnswerError("a text was expected");
  return value.asString();
}

bool isComputeResource(const std::string& type) {
  return type == "ComputeResource" || type == "ClusterComputeResource";
}

// Reads what the walk needs for the object's type and leaves the other fields empty. A folder's
// name is not asked for, and of a datacenter just the host folder is followed.
Read readObject(const Item& item, StubAdapter& stub) {
  Read read;
  const std::string& type = item.ref.type;
  try {
    if (type == "Folder") {
      read.children = refsOf(stub.InvokeAccessor(item.ref, "childEntity"));
    } else if (type == "Datacenter") {
      read.name = textOf(stub.InvokeAccessor(item.ref, "name"));
      const WireValue folder = stub.InvokeAccessor(item.ref, "hostFolder");
      if (folder.kind() != WireValue::Kind::Reference)
        throw MalformedAnswerError("the datacenter has no host folder");
      read.children.push_back(folder.asRef());
    } else if (isComputeResource(type)) {
      read.name = textOf(stub.InvokeAccessor(item.ref, "name"));
      read.children = refsOf(stub.InvokeAccessor(item.ref, "host"));
    } else if (type == "HostSystem") {
      read.summary = stub.InvokeAccessor(item.ref, "summary");
      if (read.summary->kind() != WireValue::Kind::Object)
        throw MalformedAnswerError("the host has no summary");
    }
  } catch (const SoapFault& e) {
    // A fault or malformed answer stays with this one object; a failure of another type leaves the
    // function. Fields read before the failure may be filled, so callers test `vanished` first.
    read.vanished = e.what();
  } catch (const MalformedAnswerError& e) {
    read.vanished = e.what();
  }
  return read;
}

std::string describe(const ManagedObjectRef& ref) {
  return fmt::format("{} {}", ref.type, ref.value);
}

class Walk {
 public:
  explicit Walk(const InventoryReads& reads) : reads_(reads) {}

  OrvelInventory run(const ManagedObjectRef& root) {
    std::vector<Item> level{{root, ""}};
    // The root counts as met, so a folder that lists it again cannot start a loop.
    seen_.insert(root.value);
    while (!level.empty()) level = next(level);
    // The hosts wait until the levels are done, when their list is complete and one batch can read
    // them.
    readHosts();
    return std::move(inventory_);
  }

 private:
  std::vector<Read> readAll(const std::vector<Item>& items) {
    // Sized beforehand so that each task writes its own slot and tasks running at once do not
    // share an element; answers keep the order of `items`. `reads_` must return only when its
    // tasks are done.
    std::vector<Read> reads(items.size());
    reads_(items.size(), [&](std::size_t i, const std::shared_ptr<StubAdapter>& stub) {
      reads[i] = readObject(items[i], *stub);
    });
    return reads;
  }

  void warn(std::string text) { inventory_.warnings.push_back(std::move(text)); }

  std::string nameOf(const std::string& given, const ManagedObjectRef& ref) {
    bool mended = false;
    std::string name = printable(given, mended);
    if (mended)
      warn(
          fmt::format("The inventory's {} has control characters in its name; they are shown as "
                      "\"\xEF\xBF\xBD\": {}",
                      describe(ref), name));
    return name;
  }

  // Counts an object met, once however often it is listed; false for one met before.
  bool meet(const ManagedObjectRef& ref) {
    if (!seen_.insert(ref.value).second) return false;
    // The root is counted too; exactly kMaxInventoryObjects passes, one more throws.
    if (seen_.size() > kMaxInventoryObjects)
      throw KoraError(fmt::format(
          "The inventory holds more than {} objects; the walk stops rather than read without end",
          kMaxInventoryObjects));
    return true;
  }

  std::vector<Item> next(const std::vector<Item>& level) {
    std::vector<Read> reads = readAll(level);
    std::vector<Item> below;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const Item& item = level[i];
      Read& read = reads[i];
      if (read.vanished) {
        warn(
            fmt::format("The inventory's {} could not be read while it was walked ({}); it is "
                        "left out",
                        describe(item.ref), *read.vanished));
        continue;
      }
      const std::string& type = item.ref.type;
      if (isComputeResource(type)) {
        addCluster(item, read);
        continue;
      }
      // A datacenter's children carry its own name, while a folder hands down the one it lies in:
      // a folder inside "DC1" gives its clusters "DC1".
      const std::string datacenter =
          type == "Datacenter" ? nameOf(read.name, item.ref) : item.datacenter;
      for (const ManagedObjectRef& child : read.children) {
        // Folders may be anywhere, datacenters only outside a datacenter and compute resources
        // only inside one. With `item.datacenter` empty, a Datacenter child is taken and a
        // ClusterComputeResource refused; with "DC1" it is the reverse.
        const bool belongs = child.type == "Folder" ||
                             (child.type == "Datacenter" && item.datacenter.empty()) ||
                             (isComputeResource(child.type) && !item.datacenter.empty());
        if (!belongs) {
          warn(fmt::format("The inventory lists {} under {}, where none belongs; it is left out",
                           describe(child), describe(item.ref)));
          continue;
        }
        // Comes after the place test, so a listing in the wrong place does not mark the object as
        // met and it can still be walked where it belongs.
        if (!meet(child)) {
          warn(
              fmt::format("The inventory reaches {} a second time (a loop or a second listing); "
                          "it is walked once",
                          describe(child)));
          continue;
        }
        below.push_back({child, datacenter});
      }
    }
    return below;
  }

  void addCluster(const Item& item, const Read& read) {
    OrvelCluster cluster;
    cluster.datacenter = item.datacenter;
    cluster.name = nameOf(read.name, item.ref);
    cluster.standalone = item.ref.type == "ComputeResource";
    for (const ManagedObjectRef& host : read.children) {
      if (host.type != "HostSystem") {
        warn(fmt::format("The inventory lists {} as a host of {}; it is left out", describe(host),
                         cluster.name));
        continue;
      }
      // The list's current size is the index this host gets when it is pushed below; a host
      // already there keeps its first cluster.
      auto [placed, added] = hostIndex_.try_emplace(host.value, inventory_.hosts.size());
      if (!added) {
        const OrvelHost& first = inventory_.hosts[placed->second];
        warn(
            fmt::format("The inventory lists host {} in {}/{} and in {}/{}; it is checked once, "
                        "in {}",
                        host.value, first.datacenter, first.cluster, cluster.datacenter,
                        cluster.name, first.cluster));
        continue;
      }
      // Counts the host toward the object limit; the answer is not needed, since hostIndex_ has
      // settled repeats.
      meet(host);
      OrvelHost found;
      found.id = host.value;
      found.datacenter = cluster.datacenter;
      found.cluster = cluster.name;
      cluster.hosts.push_back(inventory_.hosts.size());
      inventory_.hosts.push_back(std::move(found));
    }
    inventory_.clusters.push_back(std::move(cluster));
  }

  void readHosts() {
    std::vector<Item> items;
    // Item i is host i of the inventory, a pairing the loops below rely on, so hosts are at first
    // only marked in `kept` and removed at the end.
    for (const OrvelHost& host : inventory_.hosts) items.push_back({{"HostSystem", host.id}, ""});
    std::vector<Read> reads = readAll(items);
    std::set<std::string> names;
    std::vector<bool> kept(items.size(), true);
    for (std::size_t i = 0; i < items.size(); ++i) {
      OrvelHost& host = inventory_.hosts[i];
      if (reads[i].vanished) {
        warn(
            fmt::format("Host {} of {}/{} could not be read while the inventory was walked ({}); "
                        "it is left out",
                        host.id, host.datacenter, host.cluster, *reads[i].vanished));
        kept[i] = false;
        continue;
      }
      const WireValue& summary = *reads[i].summary;
      try {
        host.name = nameOf(textOf(summary.field("config").field("name")), items[i].ref);
        host.connectionState = textOf(summary.field("runtime").field("connectionState"));
        const WireValue& maintenance = summary.field("runtime").field("inMaintenanceMode");
        host.maintenanceMode = !maintenance.isUnset() && maintenance.asBool();
        host.version = textOf(summary.field("config").field("product").field("version"));
      } catch (const std::exception& e) {
        warn(fmt::format("Host {} has a summary that cannot be read ({}); it is left out", host.id,
                         e.what()));
        kept[i] = false;
        continue;
      }
      if (host.connectionState.empty()) host.connectionState = "unknown";
      // The run names a host by the inventory's name; one that could never be a host's, or a
      // second host of the same name, is named by its id.
      bool usable = true;
      try {
        ParseHostAddress(host.name);
      } catch (const KoraError&) {
        usable = false;
      }
      if (!usable || names.count(host.name)) {
        warn(fmt::format("Host {} is named \"{}\" in the inventory, {}; it is reported as {}",
                         host.id, host.name,
                         usable ? "as another host is" : "which cannot be a host's name", host.id));
        // Replaced after the warning, which still quotes the old name. Two hosts named a1 with ids
        // h-1 and h-2 are reported as a1 and h-2.
        host.name = host.id;
      }
      names.insert(host.name);
    }
    // Left-out hosts leave their clusters and the list, which keeps the others' indexes in step.
    std::vector<std::size_t> renumbered(items.size());
    std::vector<OrvelHost> hosts;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The new index is the number of hosts kept so far. With `kept` {true, false, true} this
      // gives {0, 1, 1}, so a cluster of {0, 1, 2} becomes {0, 1}; a dropped host's entry is not
      // used.
      renumbered[i] = hosts.size();
      if (kept[i]) hosts.push_back(std::move(inventory_.hosts[i]));
    }
    for (OrvelCluster& cluster : inventory_.clusters) {
      std::vector<std::size_t> members;
      for (std::size_t index : cluster.hosts)
        if (kept[index]) members.push_back(renumbered[index]);
      cluster.hosts = std::move(members);
    }
    inventory_.hosts = std::move(hosts);
  }

  const InventoryReads& reads_;
  OrvelInventory inventory_;
  std::set<std::string> seen_;
  std::map<std::string, std::size_t> hostIndex_;
};

std::string clusterPath(const OrvelCluster& cluster) {
  return cluster.datacenter + "/" + cluster.name;
}

bool matches(const std::string& pattern, const std::string& text) {
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

OrvelInventory WalkOrvelInventory(const ManagedObjectRef& rootFolder, const InventoryReads& reads) {
  return Walk(reads).run(rootFolder);
}

std::vector<const OrvelCluster*> SelectOrvelClusters(
    const OrvelInventory& inventory, const std::vector<std::string>& clusterPatterns,
    const std::vector<std::string>& datacenterPatterns) {
  // Builds the exception and leaves the throwing to the caller. With 25 clusters the message gives
  // the count 25 and the first 20 paths; an empty inventory has its own wording, as there is no
  // name to list.
  auto failure = [&](const std::string& what) {
    std::vector<std::string> names;
    for (const OrvelCluster& cluster : inventory.clusters) {
      if (names.size() == kClustersNamed) break;
      names.push_back(clusterPath(cluster));
    }
    const std::size_t count = inventory.clusters.size();
    if (count == 0) return NoClusterMatches(what + "; the inventory has no cluster");
    return NoClusterMatches(
        fmt::format("{}; the inventory has {} cluster{}{}: {}", what, count, count == 1 ? "" : "s",
                    count > kClustersNamed ? ", the first 20" : "", fmt::join(names, ", ")));
  };
  // Each pattern has to match something by itself, so a misspelt one is reported even when the
  // others find clusters.
  for (const std::string& pattern : clusterPatterns) {
    bool any = false;
    for (const OrvelCluster& cluster : inventory.clusters)
      any = any || matches(pattern, cluster.name) || matches(pattern, clusterPath(cluster));
    if (!any) throw failure(fmt::format("argument --cluster: '{}' matches no cluster", pattern));
  }
  // Compared with the datacenters of clusters, so a datacenter that holds no cluster counts as
  // unmatched.
  for (const std::string& pattern : datacenterPatterns) {
    bool any = false;
    for (const OrvelCluster& cluster : inventory.clusters)
      any = any || matches(pattern, cluster.datacenter);
    if (!any)
      throw failure(fmt::format("argument --datacenter: '{}' matches no datacenter", pattern));
  }
  // Holds pointers into `inventory`, which must outlive them unchanged. Going by cluster keeps
  // inventory order and takes a cluster once, however many patterns match it.
  std::vector<const OrvelCluster*> chosen;
  for (const OrvelCluster& cluster : inventory.clusters) {
    // An empty pattern list lets every cluster pass; patterns within a list are alternatives,
    // while the two lists must both agree.
    bool byName = clusterPatterns.empty();
    for (const std::string& pattern : clusterPatterns)
      byName = byName || matches(pattern, cluster.name) || matches(pattern, clusterPath(cluster));
    bool byDatacenter = datacenterPatterns.empty();
    for (const std::string& pattern : datacenterPatterns)
      byDatacenter = byDatacenter || matches(pattern, cluster.datacenter);
    if (byName && byDatacenter) chosen.push_back(&cluster);
  }
  // Each pattern matched something, so only the two together can leave nothing.
  if (chosen.empty() && !clusterPatterns.empty() && !datacenterPatterns.empty())
    throw failure("no cluster matches both --cluster and --datacenter");
  return chosen;
}

}  // namespace kora
