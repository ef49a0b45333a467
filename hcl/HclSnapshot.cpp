/*
 * Holds one list either as a parsed tree or as stored text with byte ranges, behind the same
 * calls. For text, document() and entry() parse on first request under lock_ and keep the result,
 * while visitEntries() parses each entry afresh. For a tree, addEntry() has to number an entry
 * before entry() can find it. The remaining functions check and hash the index keys and draw the
 * facts from an entry.
 */
#include "hcl/HclSnapshot.h"

#include <fmt/format.h>

#include <boost/json.hpp>

#include "binding/DataObject.h"
#include "hcl/HclDocument.h"
#include "hcl/HclJsonAccess.h"
#include "hcl/KoraHclUtil.h"
#include "support/KoraConfigUtil.h"

namespace kora {

namespace json = boost::json;

namespace {

// The stored form is what the list's own writer wrote: parsed as it is, without limits.
json::value parseStoredText(std::string_view text) {
  json::parse_options options;
  // Text nested deeper than 64 levels makes the parse throw.
  options.max_depth = 64;
  return json::parse(text, {}, options);
}

void mix(std::size_t& seed, std::size_t value) {
  // The shifts of the seed make the order of the values count, so 1 then 2 and 2 then 1 generally
  // give different seeds.
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

void checkPciId(const PciId& id) {
  const std::pair<const char*, std::int64_t> parts[] = {{"vendor id", id.vendorId},
                                                        {"device id", id.deviceId},
                                                        {"subsystem vendor id", id.subVendorId},
                                                        {"subsystem device id", id.subDeviceId}};
  for (const auto& [name, value] : parts) {
    if (value < 0 || value > kPciIdMax) {
      throw ValueError(
          fmt::format("The {} {} is not a PCI id (0 to 0x{:x})", name, value, kPciIdMax));
    }
  }
}

std::string pciIdText(const PciId& id, char separator) {
  checkPciId(id);
  // Four digits is a minimum width, not a cut: 0x5 gives 0005 and 0x12345 gives 12345.
  return fmt::format("{:04x}{}{:04x}{}{:04x}{}{:04x}", id.vendorId, separator, id.deviceId,
                     separator, id.subVendorId, separator, id.subDeviceId);
}

std::size_t PciIdHash::operator()(const PciId& id) const noexcept {
  std::size_t seed = 0;
  for (std::int64_t part : {id.vendorId, id.deviceId, id.subVendorId, id.subDeviceId}) {
    mix(seed, std::hash<std::int64_t>()(part));
  }
  return seed;
}

std::size_t NvmeKeyHash::operator()(const NvmeKey& key) const noexcept {
  std::size_t seed = PciIdHash()(key.pci);
  mix(seed, std::hash<std::int64_t>()(key.capacity));
  mix(seed, std::hash<std::string>()(key.productId));
  return seed;
}

HclSnapshot::HclSnapshot(json::value doc) : head_(std::move(doc)) {}

// Makes one empty slot in parsed_ for each range. The count comes from ranges_ because `entries`
// has been moved from by then, which relies on ranges_ being declared before parsed_ in the class.
HclSnapshot::HclSnapshot(HclText text, json::value head,
                         std::vector<std::pair<std::size_t, std::size_t>> entries)
    : text_(std::move(text)),
      head_(std::move(head)),
      ranges_(std::move(entries)),
      parsed_(ranges_.size()) {}

const json::value& HclSnapshot::document() const {
  if (!text_) return head_;
  // The lock covers both the test and the parse, so readers arriving together parse the text once
  // and share the result.
  std::lock_guard guard(lock_);
  if (!document_) document_ = std::make_unique<json::value>(parseStoredText(*text_));
  return *document_;
}

const json::object& HclSnapshot::entry(HclEntryRef ref) const {
  if (!text_) return *treeEntries_.at(ref);
  std::lock_guard guard(lock_);
  // at() throws std::out_of_range for an unknown number, which also keeps the unchecked
  // ranges_[ref] below in bounds, as both vectors have the same length.
  std::unique_ptr<json::value>& parsed = parsed_.at(ref);
  if (!parsed) {
    const auto& [begin, end] = ranges_[ref];
    parsed = std::make_unique<json::value>(
        parseStoredText(std::string_view(text_->data() + begin, end - begin)));
  }
  return parsed->get_object();
}

void HclSnapshot::visitEntries(const std::function<void(const boost::json::object&)>& visit) const {
  if (!text_) {
    for (const json::object* entry : treeEntries_) visit(*entry);
    return;
  }
  for (const auto& [begin, end] : ranges_) {
    const json::value entry = parseStoredText(std::string_view(*text_).substr(begin, end - begin));
    if (entry.is_object()) visit(entry.get_object());
  }
}

HclEntryList HclSnapshot::entries(const HclEntryRefs& refs) const {
  HclEntryList list;
  list.reserve(refs.size());
  // entry() may take lock_ on each turn, so this loop must not run with it held: std::mutex is not
  // recursive.
  for (HclEntryRef ref : refs) list.push_back(&entry(ref));
  return list;
}

HclEntryRef HclSnapshot::addEntry(const json::object& entry) {
  // Only the address is kept, so the entry must stay where it is for as long as the snapshot is
  // used.
  treeEntries_.push_back(&entry);
  return static_cast<HclEntryRef>(treeEntries_.size() - 1);
}

HclEntryFacts hclEntryFacts(const json::object& entry, std::uint8_t section, std::uint32_t index) {
  HclEntryFacts facts;
  facts.section = section;
  facts.index = index;
  for (std::size_t i = 0; i < kHclIdMembers.size(); ++i) {
    // A missing member leaves its id empty, and the position in kHclIdMembers decides the slot in
    // ids.
    if (const json::value* id = entry.if_contains(kHclIdMembers[i])) facts.ids[i] = jsonInt(*id);
  }
  if (const json::value* guideId = entry.if_contains("id")) facts.guideId = jsonInt(*guideId);
  if (const json::value* capacity = entry.if_contains("capacity")) {
    facts.capacity = jsonInt(*capacity);
  }
  if (const json::value* productId = entry.if_contains("productid");
      productId && productId->is_string()) {
    facts.productId = productId->get_string();
  }
  return facts;
}

std::shared_ptr<const HclSnapshot> buildHclSnapshot(boost::json::value document, bool sanitize) {
  // Read once, so that preparing and indexing follow the same setting even if it changes in
  // between.
  const bool cpuCheck = isKoraCpuCheckEnabled();
  prepareHclDocument(document, sanitize, cpuCheck);
  auto snapshot = std::make_shared<HclSnapshot>(std::move(document));
  KoraHclUtil::_getDeviceMapsFromDB(*snapshot, cpuCheck);
  return snapshot;
}

}  // namespace kora
