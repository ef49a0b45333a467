/*
 * Files the device entries of a hardware list under the keys that controller, NIC, processor and
 * disk queries use, and answers the controller, NIC and disk ones. The PCI and processor indexes
 * hold entry references, which are positions in the snapshot, so facts must arrive in the same
 * order as the snapshot's entries. A lookup takes the current snapshot, brings its input to the
 * form of the keys, and returns pointers into that snapshot together with the snapshot. The map by
 * guide id is built by the first query that needs it, under a lock, and the disk maps are built on
 * request.
 */
#include <fmt/format.h>

#include <boost/json.hpp>

#include "binding/DataObject.h"
#include "hcl/HclJsonAccess.h"
#include "hcl/KoraHclUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace kora {

namespace json = boost::json;

namespace {

// Applied to the vendor id of a query, not to that of an entry: 0x18086 is looked up as 0x8086.
constexpr std::int64_t kVendorIdMask = 0xFFFF;
constexpr std::size_t kListedProductIdLength = 16;

// The four PCI ids of an entry; nullopt (logged) when one is missing, not an integer or not a
// PCI id, which only a stored file edited by hand or a feed id of more than eight digits holds.
std::optional<PciId> entryPciId(const HclEntryFacts& facts) {
  const std::string_view section = kHclDeviceSections[facts.section].name;
  for (std::size_t i = 0; i < facts.ids.size(); ++i) {
    if (!facts.ids[i]) {
      logger().warn("Skipping data.{}[{}]: its {} is not an integer", section, facts.index,
                    kHclIdMembers[i]);
      return std::nullopt;
    }
  }
  PciId id{*facts.ids[0], *facts.ids[1], *facts.ids[2], *facts.ids[3]};
  try {
    // A bad id costs only this entry: the error is logged here and the rest of the list is still
    // indexed.
    checkPciId(id);
  } catch (const ValueError& e) {
    logger().warn("Skipping data.{}[{}]: {}", section, facts.index, e.what());
    return std::nullopt;
  }
  return id;
}

// Files the entries of the sections `first` to `last` (into kHclDeviceSections) under their
// PCI ids; `firstSeen`, when given, receives each new key in the order it first appears.
void indexSections(const std::vector<HclEntryFacts>& facts, std::uint8_t first, std::uint8_t last,
                   PciIndex& index, std::vector<PciId>* firstSeen = nullptr) {
  // An upper bound on the keys, since entries may share a PCI id or be skipped for a bad one.
  std::size_t count = 0;
  for (const HclEntryFacts& entry : facts) count += entry.section >= first && entry.section <= last;
  // Sized once: growing by rehashing would hold the old and the new buckets at once.
  index.reserve(count);
  if (firstSeen) firstSeen->reserve(count);
  // `ref` runs over all facts, also those of other sections, because it is stored as the entry's
  // reference. Numbering only the filed entries would make the index point at the wrong ones.
  for (std::size_t ref = 0; ref < facts.size(); ++ref) {
    const HclEntryFacts& entry = facts[ref];
    if (entry.section < first || entry.section > last) continue;
    auto id = entryPciId(entry);
    if (!id) continue;
    // A new key gets an empty list here, so an empty list below means the key is seen for the
    // first time.
    HclEntryRefs& listed = index[*id];
    if (listed.empty() && firstSeen) firstSeen->push_back(*id);
    listed.push_back(static_cast<HclEntryRef>(ref));
  }
}

// Maps each upper-cased processor signature to its entry. Entries without CPUIDs are left out, and
// when two entries list the same signature the later one wins.
CpuIndex indexCpus(const HclSnapshot& snapshot, const HclEntryRefs& cpus) {
  CpuIndex index;
  for (HclEntryRef ref : cpus) {
    const json::array* signatures = optionalArray(snapshot.entry(ref), "CPUIDs");
    if (!signatures) continue;
    for (const json::value& signature : *signatures) {
      if (!signature.is_string()) throwWrongKind("CPUIDs", "an array of strings", *signatures);
      index[toUpperAscii(signature.get_string())] = ref;
    }
  }
  return index;
}

std::string nvmeKeyText(const NvmeKey& key) {
  return fmt::format("({}, {}, {}, {}, {}, '{}')", key.pci.vendorId, key.pci.deviceId,
                     key.pci.subVendorId, key.pci.subDeviceId, key.capacity, key.productId);
}

// Lives as long as the program, so a lookup result may point to it when the list has no `eula`
// object.
const json::object& emptyObject() {
  static const json::object empty;
  return empty;
}

// Fills the map from guide id to controller entry; the caller must hold hwgId2HclEntryMapLock. It
// walks the keys in the order they first appeared, not in hash order, so that which entry wins a
// duplicate id depends only on the list: the last one visited.
void buildHwgIdMap(const HclIndexes& indexes) {
  std::unordered_map<std::int64_t, HclEntryRef> map;
  for (const PciId& id : indexes.controllerKeyOrder) {
    for (HclEntryRef ref : indexes.controllerMapCache->at(id)) {
      const std::optional<std::int64_t>& value = indexes.guideIds[ref];
      if (!value) {
        throw HclFormatError(
            fmt::format("A controller entry of PCI id {} has no integer id", pciIdText(id)));
      }
      map[*value] = ref;
    }
  }
  // Assigned only when complete. If an entry without an id throws above, the shared map stays
  // empty and the next query tries again, rather than finding half a map.
  indexes.hwgId2HclEntryMap = std::move(map);
}

// A disk entry's `key` upper-cased and trimmed; empty when absent. Present but not a string (null
// included) throws HclFormatError.
std::string diskKey(const json::object& entry, std::string_view key) {
  const json::value* value = entry.if_contains(key);
  if (!value) return {};
  if (!value->is_string()) throwWrongKind(key, "a string", *value);
  return toUpperAscii(trimView(value->get_string()));
}

// Disk entries file under upper-cased, trimmed product ids and part numbers.
void fileDisk(const json::object& entry, HclDiskMap& map) {
  map.productid[diskKey(entry, "productid")].push_back(&entry);
  const std::string partNumbers = diskKey(entry, "partnumber");
  std::string_view rest = partNumbers;
  while (true) {
    auto comma = rest.find(',');
    // "a1, b2" files the entry under "A1" and "B2". After the last comma `comma` is npos, and
    // substr then takes all that is left.
    map.partnumber[trimmed(rest.substr(0, comma))].push_back(&entry);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

const HclEntryList* find(const std::unordered_map<std::string, HclEntryList>& map,
                         const std::string& key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

// Precondition: facts[i] describes the snapshot entry with reference i, and the processor entries
// are already in the snapshot, since indexCpus reads them through it. Without `cpuEntries` the
// processor index is left untouched.
void buildHclIndexes(HclSnapshot& snapshot, const std::vector<HclEntryFacts>& facts,
                     const std::optional<HclEntryRefs>& cpuEntries) {
  HclIndexes& indexes = snapshot.indexes;
  PciIndex controllers;
  indexes.controllerKeyOrder.clear();
  indexSections(facts, 0, 1, controllers, &indexes.controllerKeyOrder);
  PciIndex nics;
  indexSections(facts, 2, 2, nics);
  // Must come before `controllers` is moved away on the next line.
  indexes.newIdMapCache = KoraHclUtil::_getNewIdMapCache(controllers, facts);
  indexes.controllerMapCache = std::move(controllers);
  indexes.nicMapCache = std::move(nics);
  indexes.guideIds.clear();
  indexes.guideIds.reserve(facts.size());
  // One id per fact, absent ones included, so that a reference can be used directly as the
  // position in guideIds.
  for (const HclEntryFacts& entry : facts) indexes.guideIds.push_back(entry.guideId);
  if (cpuEntries) indexes.cpuMapCache = indexCpus(snapshot, *cpuEntries);
}

// Builds the indexes from the document tree: it collects the facts and registers the entries, then
// leaves the filing to buildHclIndexes.
void KoraHclUtil::_getDeviceMapsFromDB(HclSnapshot& snapshot, bool cpuCheck) {
  const json::object& data = snapshot.document().at("data").get_object();
  std::vector<HclEntryFacts> facts;
  for (std::uint8_t s = 0; s < kHclDeviceSections.size(); ++s) {
    const HclDeviceSection& section = kHclDeviceSections[s];
    const json::value* entries = data.if_contains(section.name);
    if (!entries) continue;
    const json::array& list = entries->get_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const json::object& entry = list[i].get_object();
      // Skipped entries go into neither the facts nor the snapshot, which keeps the two in step.
      // The index `i` handed on still counts them, so log messages give the entry's real place in
      // its section.
      if (section.needsVid && !entry.contains("vid")) continue;
      facts.push_back(hclEntryFacts(entry, s, static_cast<std::uint32_t>(i)));
      snapshot.addEntry(entry);
    }
  }
  std::optional<HclEntryRefs> cpus;
  if (cpuCheck) {
    // Processor entries are added after the device entries; adding them earlier would shift the
    // device references away from their positions in `facts`.
    cpus.emplace();
    for (const json::value& entry : data.at("cpu").get_array()) {
      cpus->push_back(snapshot.addEntry(entry.get_object()));
    }
  }
  buildHclIndexes(snapshot, facts, cpus);
}

// Splits PCI ids shared by several entries further by capacity and product id. Ids with a single
// entry are left out because lookupController does not consult this index for them, and entries
// with no product id or no capacity cannot be told apart this way.
NvmeIndex KoraHclUtil::_getNewIdMapCache(const PciIndex& controllerMapCache,
                                         const std::vector<HclEntryFacts>& facts) {
  NvmeIndex index;
  for (const auto& [id, entries] : controllerMapCache) {
    if (entries.size() < 2) continue;
    for (HclEntryRef ref : entries) {
      const HclEntryFacts& entry = facts[ref];
      if (entry.productId.empty()) continue;
      if (!entry.capacity || *entry.capacity == 0) continue;
      std::string key = toLowerAscii(trimView(entry.productId));
      // Trimmed first, then cut: " ABCDEFGHIJKLMNOPQRST" is filed as "abcdefghijklmnop". The min
      // keeps shorter ids from being padded with null characters.
      key.resize(std::min(key.size(), kListedProductIdLength));
      index[NvmeKey{id, *entry.capacity, std::move(key)}].push_back(ref);
    }
  }
  return index;
}

HclControllerLookup KoraHclUtil::lookupController(std::optional<std::int64_t> vendorId,
                                                  std::optional<std::int64_t> deviceId,
                                                  std::optional<std::int64_t> subVendorId,
                                                  std::optional<std::int64_t> subDeviceId,
                                                  std::optional<std::int64_t> nvmeCapacity,
                                                  const std::optional<std::string>& nvmeProductId,
                                                  std::optional<std::int64_t> hwgId) {
  HclControllerLookup result;
  result.snapshot = getHclSnapshot();
  const HclIndexes& indexes = result.snapshot->indexes;
  if (!indexes.controllerMapCache) {
    logger().error("The controller cache shouldn't be NONE!!");
    return result;
  }
  const json::object& top = result.snapshot->head().get_object();
  const json::value* eula = top.if_contains("eula");
  result.eula = eula && eula->is_object() ? &eula->get_object() : &emptyObject();

  // A guide id other than 0 decides alone: when it is not listed the result has no entries, and
  // the PCI ids are not tried.
  if (hwgId && *hwgId != 0) {
    // Snapshots are shared between callers, so both the check for an empty map and the read below
    // need the lock.
    std::lock_guard guard(indexes.hwgId2HclEntryMapLock);
    if (indexes.hwgId2HclEntryMap.empty()) buildHwgIdMap(indexes);
    auto found = indexes.hwgId2HclEntryMap.find(*hwgId);
    if (found != indexes.hwgId2HclEntryMap.end()) {
      result.exact.push_back(&result.snapshot->entry(found->second));
    }
    return result;
  }
  if (!vendorId || !deviceId) return result;

  const PciIndex& index = *indexes.controllerMapCache;
  // The fallback key, with both sub ids 0. If 8086:1234:0001:0002 is not listed, the entries of
  // 8086:1234:0000:0000 are used.
  PciId key{*vendorId & kVendorIdMask, *deviceId, 0, 0};
  const HclEntryRefs* found = nullptr;
  if (subVendorId && subDeviceId) {
    PciId exactKey{key.vendorId, key.deviceId, *subVendorId, *subDeviceId};
    if (auto hit = index.find(exactKey); hit != index.end()) {
      found = &hit->second;
      // The NVMe key below must carry the PCI id that matched, since that index is filed under the
      // entries' own ids.
      key = exactKey;
    }
  }
  if (!found) {
    if (auto hit = index.find(key); hit != index.end()) found = &hit->second;
  }
  if (!found) return result;

  // Narrows several candidates to those with the drive's capacity and product id. Without a match
  // the candidates found by PCI id are kept, with a warning.
  if (nvmeProductId && nvmeCapacity && *nvmeCapacity != 0 && found->size() >= 2) {
    NvmeKey nvme{key, *nvmeCapacity / GBOnPackage, toLowerAscii(trimView(*nvmeProductId))};
    auto hit = indexes.newIdMapCache->find(nvme);
    if (hit != indexes.newIdMapCache->end()) {
      found = &hit->second;
    } else {
      logger().warn(
          "There is no matching entry for newId {}.Return the matched controller entries by PCI "
          "ID",
          nvmeKeyText(nvme));
    }
  }
  result.exact = result.snapshot->entries(*found);
  return result;
}

HclNicLookup KoraHclUtil::lookupNic(std::optional<std::int64_t> vendorId,
                                    std::optional<std::int64_t> deviceId,
                                    std::optional<std::int64_t> subVendorId,
                                    std::optional<std::int64_t> subDeviceId) {
  HclNicLookup result;
  // Unlike for controllers, all four ids are required and there is no fallback to sub ids of 0.
  if (!vendorId || !deviceId || !subVendorId || !subDeviceId) return result;
  result.snapshot = getHclSnapshot();
  const auto& nics = result.snapshot->indexes.nicMapCache;
  if (!nics) {
    logger().error("The NIC cache shouldn't be NONE!!");
    return result;
  }
  auto hit = nics->find(PciId{*vendorId & kVendorIdMask, *deviceId, *subVendorId, *subDeviceId});
  if (hit != nics->end()) result.entries = result.snapshot->entries(hit->second);
  return result;
}

HclDiskMaps KoraHclUtil::getDiskHclsFromHclDb() {
  HclDiskMaps maps;
  maps.snapshot = getHclSnapshot();
  const json::object& data = maps.snapshot->document().at("data").get_object();
  for (std::string_view section : {"ssd", "hdd"}) {
    const json::value* entries = data.if_contains(section);
    if (!entries) continue;
    for (const json::value& element : entries->get_array()) {
      const json::object& entry = element.get_object();
      // An ssd entry with a `vid` counts as PCIe; other ssd entries and all hdd entries go to the
      // SCSI maps.
      fileDisk(entry, section == "ssd" && entry.contains("vid") ? maps.pcie : maps.scsi);
    }
  }
  return maps;
}

// A non-empty part number takes precedence and the product id is then ignored. Passing `maps`
// saves walking the whole list for each disk.
HclDiskLookup KoraHclUtil::lookupDisk(std::string_view productId,
                                      const std::optional<std::string>& partNumber,
                                      const HclDiskMaps* maps) {
  HclDiskMaps built;
  if (!maps) {
    built = getDiskHclsFromHclDb();
    maps = &built;
  }
  HclDiskLookup result;
  // The lists copied below hold pointers into this snapshot, so it goes with them; `built` itself
  // ends with this call.
  result.snapshot = maps->snapshot;
  const bool byPart = partNumber && !partNumber->empty();
  const std::string key = toUpperAscii(trimView(byPart ? *partNumber : productId));
  auto lookIn = [&](const HclDiskMap& map, HclEntryList& into) {
    if (const HclEntryList* hit = find(byPart ? map.partnumber : map.productid, key)) into = *hit;
  };
  lookIn(maps->scsi, result.scsi);
  lookIn(maps->pcie, result.pcie);
  return result;
}

}  // namespace kora
