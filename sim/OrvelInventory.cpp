#include "sim/OrvelInventory.h"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kora::sim {

namespace json = boost::json;

namespace {

[[noreturn]] void bad(const std::string& path, std::string_view what) {
  throw FixtureError(fmt::format("Inventory member {}: {}", path, what));
}

// An inventory nests at most this deep; deeper is refused rather than walked by recursion.
constexpr int kMaxDepth = 64;

const json::object& objectOf(const json::value& v, const std::string& path,
                             std::initializer_list<std::string_view> allowed) {
  if (!v.is_object()) bad(path, "expected an object");
  for (const auto& member : v.get_object()) {
    bool known = false;
    for (auto name : allowed) known = known || member.key() == name;
    if (!known) bad(fmt::format("{}.{}", path, std::string_view(member.key())), "unknown member");
  }
  return v.get_object();
}

const json::array& arrayOf(const json::value& v, const std::string& path) {
  if (!v.is_array()) bad(path, "expected an array");
  return v.get_array();
}

std::string textOf(const json::object& o, std::string_view key, const std::string& path,
                   std::optional<std::string> fallback = std::nullopt) {
  const json::value* v = o.if_contains(key);
  if (!v) {
    if (fallback) return *fallback;
    bad(fmt::format("{}.{}", path, key), "missing");
  }
  if (!v->is_string()) bad(fmt::format("{}.{}", path, key), "expected a string");
  return std::string(v->get_string());
}

bool flagOf(const json::object& o, std::string_view key, const std::string& path) {
  const json::value* v = o.if_contains(key);
  if (!v) return false;
  if (!v->is_bool()) bad(fmt::format("{}.{}", path, key), "expected true or false");
  return v->get_bool();
}

WireValue ref(const std::string& type, const std::string& id) {
  return WireValue::reference({type, id});
}

class Reader {
 public:
  explicit Reader(const FixtureSource& fixtures) : fixtures_(fixtures) {}

  OrvelInventory read(const json::value& root) {
    const json::object& top =
        objectOf(root, "inventory", {"about", "login", "faults", "datacenters"});
    if (const json::value* about = top.if_contains("about")) {
      inventory_.about = parseAboutInfo(*about);
    } else {
      inventory_.about =
          WireValue::object("AboutInfo", {{"name", WireValue::string("Harnel Orvel")},
                                          {"fullName", WireValue::string("Harnel Orvel 8.0.2")},
                                          {"vendor", WireValue::string("Harnel")},
                                          {"version", WireValue::string("8.0.2")},
                                          {"apiType", WireValue::string("Orvel")},
                                          {"apiVersion", WireValue::string("8.0.2")}});
    }
    const json::value* login = top.if_contains("login");
    if (!login) bad("inventory.login", "missing");
    const json::object& credentials = objectOf(*login, "login", {"userName", "password"});
    inventory_.userName = textOf(credentials, "userName", "login", "administrator");
    inventory_.password = textOf(credentials, "password", "login");
    if (const json::value* faults = top.if_contains("faults"))
      inventory_.faults = parseFaultRules(*faults, "faults", inventory_.rejectLogin);

    inventory_.objects.push_back({"Folder", "group-d1", {}, false});
    std::vector<std::string> datacenters;
    const json::value* list = top.if_contains("datacenters");
    if (!list) bad("inventory.datacenters", "missing");
    const json::array& items = arrayOf(*list, "datacenters");
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string path = fmt::format("datacenters[{}]", i);
      const json::object& dc = objectOf(items[i], path, {"name", "hostFolder", "vanishes"});
      const std::string id = fmt::format("datacenter-{}", ++next_);
      const std::string folder = fmt::format("group-h{}", next_);
      datacenters.push_back(id);
      kinds_[id] = "Datacenter";
      add("Datacenter", id,
          {{"name", WireValue::string(textOf(dc, "name", path))},
           {"hostFolder", ref("Folder", folder)}},
          flagOf(dc, "vanishes", path));
      std::vector<std::string> children;
      if (const json::value* entries = dc.if_contains("hostFolder"))
        children = readChildren(*entries, path + ".hostFolder", 1);
      addFolder(folder, "host", children, false);
    }
    inventory_.objects.front().properties = {{"name", WireValue::string("Datacenters")}};
    pending_.push_back({0, "childEntity", datacenters});
    resolve();
    return std::move(inventory_);
  }

 private:
  struct Pending {
    std::size_t object;
    std::string field;
    std::vector<std::string> ids;
  };

  void add(std::string type, std::string id, WireValue::Fields properties, bool vanishes) {
    kinds_[id] = type;
    inventory_.objects.push_back({std::move(type), std::move(id), std::move(properties), vanishes});
  }

  void addFolder(const std::string& id, const std::string& name,
                 const std::vector<std::string>& children, bool vanishes) {
    add("Folder", id, {{"name", WireValue::string(name)}}, vanishes);
    pending_.push_back({inventory_.objects.size() - 1, "childEntity", children});
  }

  // A "label" names an entry for a "link" elsewhere in the file: a host listed twice, a loop.
  void label(const json::object& entry, const std::string& path, const std::string& id) {
    if (!entry.contains("label")) return;
    if (!labels_.emplace(textOf(entry, "label", path), id).second)
      bad(path + ".label", "used twice");
  }

  std::vector<std::string> readChildren(const json::value& v, const std::string& path, int depth) {
    if (depth > kMaxDepth) bad(path, "nested too deep");
    std::vector<std::string> ids;
    const json::array& items = arrayOf(v, path);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string at = fmt::format("{}[{}]", path, i);
      if (!items[i].is_object()) bad(at, "expected an object");
      const json::object& entry = items[i].get_object();
      if (entry.contains("link")) {
        objectOf(items[i], at, {"link"});
        ids.push_back("@" + textOf(entry, "link", at));
      } else if (entry.contains("folder")) {
        objectOf(items[i], at, {"folder", "children", "label", "vanishes"});
        const std::string id = fmt::format("group-v{}", ++next_);
        label(entry, at, id);
        std::vector<std::string> children;
        if (const json::value* inner = entry.if_contains("children"))
          children = readChildren(*inner, at + ".children", depth + 1);
        addFolder(id, textOf(entry, "folder", at), children, flagOf(entry, "vanishes", at));
        ids.push_back(id);
      } else if (entry.contains("cluster")) {
        objectOf(items[i], at, {"cluster", "hosts", "label", "vanishes"});
        const std::string id = fmt::format("domain-c{}", ++next_);
        label(entry, at, id);
        std::vector<std::string> hosts;
        if (const json::value* list = entry.if_contains("hosts")) {
          const json::array& members = arrayOf(*list, at + ".hosts");
          for (std::size_t h = 0; h < members.size(); ++h)
            hosts.push_back(readHost(members[h], fmt::format("{}.hosts[{}]", at, h)));
        }
        add("ClusterComputeResource", id,
            {{"name", WireValue::string(textOf(entry, "cluster", at))}},
            flagOf(entry, "vanishes", at));
        pending_.push_back({inventory_.objects.size() - 1, "host", hosts});
        ids.push_back(id);
      } else if (entry.contains("host")) {
        // A stand-alone host is a compute resource of its own, named after the host.
        const std::string host = readHost(items[i], at);
        const std::string id = fmt::format("domain-s{}", ++next_);
        add("ComputeResource", id, {{"name", WireValue::string(inventory_.hosts.back().name)}},
            false);
        pending_.push_back({inventory_.objects.size() - 1, "host", {host}});
        ids.push_back(id);
      } else {
        bad(at, "expected a folder, cluster, host or link");
      }
    }
    return ids;
  }

  std::string readHost(const json::value& v, const std::string& path) {
    if (v.is_object() && v.get_object().contains("link")) {
      objectOf(v, path, {"link"});
      return "@" + textOf(v.get_object(), "link", path);
    }
    const json::object& entry = objectOf(v, path,
                                         {"host", "fixture", "connectionState", "maintenanceMode",
                                          "faults", "latencyMs", "label", "vanishes"});
    InventoryHost host;
    host.id = fmt::format("host-{}", ++next_);
    host.name = textOf(entry, "host", path);
    host.connectionState = textOf(entry, "connectionState", path, "connected");
    if (host.connectionState != "connected" && host.connectionState != "disconnected" &&
        host.connectionState != "notResponding")
      bad(path + ".connectionState", "expected connected, disconnected or notResponding");
    host.maintenanceMode = flagOf(entry, "maintenanceMode", path);
    host.vanishes = flagOf(entry, "vanishes", path);
    if (const json::value* latency = entry.if_contains("latencyMs")) {
      if (!latency->is_int64() || latency->get_int64() < 0 || latency->get_int64() > 60000)
        bad(path + ".latencyMs", "expected 0 to 60000");
      host.latency = std::chrono::milliseconds(latency->get_int64());
    }
    bool rejectLogin = false;
    if (const json::value* faults = entry.if_contains("faults"))
      host.faults = parseFaultRules(*faults, path + ".faults", rejectLogin);
    host.fixture = fixtures_(textOf(entry, "fixture", path));
    label(entry, path, host.id);
    kinds_[host.id] = "HostSystem";
    inventory_.hosts.push_back(std::move(host));
    return inventory_.hosts.back().id;
  }

  void resolve() {
    for (const Pending& pending : pending_) {
      WireValue refs = WireValue::array("ArrayOfManagedObjectReference");
      for (const std::string& given : pending.ids) {
        std::string id = given;
        if (!id.empty() && id.front() == '@') {
          auto found = labels_.find(id.substr(1));
          if (found == labels_.end())
            throw FixtureError(
                fmt::format("Inventory link {}: no entry has that label", id.substr(1)));
          id = found->second;
        }
        refs.append(ref(kinds_.at(id), id));
      }
      inventory_.objects[pending.object].properties.push_back({pending.field, std::move(refs)});
    }
  }

  const FixtureSource& fixtures_;
  OrvelInventory inventory_;
  int next_ = 1;
  std::map<std::string, std::string> kinds_;
  std::map<std::string, std::string> labels_;
  std::vector<Pending> pending_;
};

}  // namespace

OrvelInventory parseOrvelInventory(std::string_view text, const FixtureSource& fixtures) {
  json::error_code ec;
  json::value root = json::parse(text, ec);
  if (ec) throw FixtureError(fmt::format("Inventory is not JSON: {}", ec.message()));
  return Reader(fixtures).read(root);
}

OrvelInventory parseOrvelInventory(std::string_view text, const std::string& baseDirectory) {
  std::map<std::string, std::shared_ptr<const HostFixture>> loaded;
  return parseOrvelInventory(text, [&](const std::string& name) {
    std::filesystem::path path(name);
    if (path.is_relative()) path = std::filesystem::path(baseDirectory) / path;
    auto [at, added] = loaded.try_emplace(path.lexically_normal().string());
    if (added) at->second = std::make_shared<const HostFixture>(loadHostFixture(at->first));
    return at->second;
  });
}

OrvelInventory loadOrvelInventory(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FixtureError(fmt::format("Cannot read inventory {}", path));
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return parseOrvelInventory(text.str(), std::filesystem::path(path).parent_path().string());
  } catch (const FixtureError& e) {
    throw FixtureError(fmt::format("{}: {}", path, e.what()));
  }
}

}  // namespace kora::sim
