#pragma once

#include <array>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hcl/HclText.h"

namespace kora {

/// Entries of the document they belong to, in document order.
using HclEntryList = std::vector<const boost::json::object*>;

/// A PCI id quadruple: vendor, device, subsystem vendor, subsystem device.
struct PciId {
  std::int64_t vendorId = 0;
  std::int64_t deviceId = 0;
  std::int64_t subVendorId = 0;
  std::int64_t subDeviceId = 0;
  friend bool operator==(const PciId&, const PciId&) = default;
};

/// The key of an NVMe drive among entries sharing one PCI id: the id, the capacity in decimal
/// gigabytes and the product id (trimmed, lower-cased).
struct NvmeKey {
  PciId pci;
  std::int64_t capacity = 0;
  std::string productId;
  friend bool operator==(const NvmeKey&, const NvmeKey&) = default;
};

/// The widest PCI id accepted: ids are 32-bit (vendor ids are matched by their low 16 bits).
constexpr std::int64_t kPciIdMax = 0xFFFFFFFF;

/// Throws ValueError naming the id when one of the four is negative or wider than 32 bits.
void checkPciId(const PciId& id);

/// "vvvv:dddd:ssss:ssss" (with `separator` between the ids): each id as at least four lower-case
/// hexadecimal digits. Throws ValueError as checkPciId does.
std::string pciIdText(const PciId& id, char separator = ':');

struct PciIdHash {
  std::size_t operator()(const PciId& id) const noexcept;
};
struct NvmeKeyHash {
  std::size_t operator()(const NvmeKey& key) const noexcept;
};

/// An entry of the list by its number in its snapshot.
using HclEntryRef = std::uint32_t;
using HclEntryRefs = std::vector<HclEntryRef>;

using PciIndex = std::unordered_map<PciId, HclEntryRefs, PciIdHash>;
using NvmeIndex = std::unordered_map<NvmeKey, HclEntryRefs, NvmeKeyHash>;
/// Processor signature (upper-cased) to its CPU entry.
using CpuIndex = std::unordered_map<std::string, HclEntryRef>;

/// What the indexes need of one readied entry of the controller, ssd or NIC section, whether
/// read from the document or while its text went by. The entry's number is its place among them.
struct HclEntryFacts {
  std::uint8_t section = 0;  ///< into kHclDeviceSections
  std::uint32_t index = 0;   ///< its place in its section
  /// `vid`, `did`, `svid`, `ssid` as integers; absent when the id is not one.
  std::array<std::optional<std::int64_t>, 4> ids;
  std::optional<std::int64_t> guideId;   ///< `id`
  std::optional<std::int64_t> capacity;  ///< `capacity`
  std::string productId;                 ///< `productid` when it is text, else empty
};

/// The lookup indexes derived from one document; they name entries by their number.
struct HclIndexes {
  std::optional<PciIndex> controllerMapCache;
  /// The keys of controllerMapCache in the order they first appear in the document.
  std::vector<PciId> controllerKeyOrder;
  std::optional<NvmeIndex> newIdMapCache;
  std::optional<PciIndex> nicMapCache;
  /// Null while the processor check is switched off.
  std::optional<CpuIndex> cpuMapCache;
  /// The guide id of each controller, ssd and NIC entry, by its number.
  std::vector<std::optional<std::int64_t>> guideIds;

  /// Guide id to controller entry, built on the first lookup by guide id under its lock; a new
  /// document comes with a new, empty one.
  mutable std::mutex hwgId2HclEntryMapLock;
  mutable std::unordered_map<std::int64_t, HclEntryRef> hwgId2HclEntryMap;
};

/// One installed list: the document in its stored form and the indexes built from it. Never
/// changed once published (apart from what is parsed on demand), so a reader keeps a consistent
/// pair for as long as it holds it.
///
/// A snapshot holds either the document as a tree or, for a list installed from its text, the
/// stored text itself: then an entry becomes a value only when a lookup asks for it, and the
/// whole document only when a reader walks it.
class HclSnapshot {
 public:
  /// Takes the document with its own memory (assigning would copy it into another).
  explicit HclSnapshot(boost::json::value doc);
  /// `text`: the stored form; `head`: its top-level members but `data`; `entries`: the byte
  /// ranges of the entries the indexes name, in their order.
  HclSnapshot(HclText text, boost::json::value head,
              std::vector<std::pair<std::size_t, std::size_t>> entries);

  /// The whole document; for a snapshot of text, parsed on the first call.
  const boost::json::value& document() const;
  /// The top-level object, whose members other than `data` are always at hand.
  const boost::json::value& head() const { return head_; }
  /// The stored form as text, or nothing when the snapshot holds a tree.
  std::optional<std::string_view> storedText() const {
    if (!text_) return std::nullopt;
    return std::string_view(*text_);
  }

  /// The entry of that number, parsed and kept when first asked for.
  const boost::json::object& entry(HclEntryRef ref) const;
  HclEntryList entries(const HclEntryRefs& refs) const;
  /// Calls `visit` with every entry the indexes name, in their order; for a snapshot of text each
  /// is parsed for the call alone and not kept.
  void visitEntries(const std::function<void(const boost::json::object&)>& visit) const;
  /// For a snapshot of a tree: numbers an entry of its document.
  HclEntryRef addEntry(const boost::json::object& entry);

  HclIndexes indexes;

  /// Made once from the snapshot by `make` on the first call, then kept: a value every host's
  /// check reads that costs a walk of the whole list.
  const std::vector<std::string>& releases(
      const std::function<std::vector<std::string>()>& make) const {
    std::call_once(releasesOnce_, [&] { releases_ = make(); });
    return releases_;
  }

  /// The SHA-256 of the list's text as it arrived (lower-case hexadecimal); empty when the list
  /// was not installed from text.
  std::string sha256;

 private:
  std::optional<HclText> text_;
  boost::json::value head_;
  std::vector<std::pair<std::size_t, std::size_t>> ranges_;
  mutable std::mutex lock_;
  mutable std::once_flag releasesOnce_;
  mutable std::vector<std::string> releases_;
  mutable std::vector<std::unique_ptr<boost::json::value>> parsed_;
  mutable std::unique_ptr<boost::json::value> document_;
  std::vector<const boost::json::object*> treeEntries_;
};

/// Fills the indexes of `snapshot` from its entries' facts (the entry numbers are their places
/// in `facts`) and, with `cpuCheck`, its processor entries. Entries whose PCI ids are not
/// integers are left out, with a warning. Throws HclFormatError on processor signatures that are
/// not text.
void buildHclIndexes(HclSnapshot& snapshot, const std::vector<HclEntryFacts>& facts,
                     const std::optional<HclEntryRefs>& cpuEntries);

/// The facts of an entry of the readied document.
HclEntryFacts hclEntryFacts(const boost::json::object& entry, std::uint8_t section,
                            std::uint32_t index);

/// Readies `document` for its readers (sections checked and defaulted, entries tagged; with
/// `sanitize`, the feed form turned into the stored form) and builds its indexes.
/// Throws HclFormatError when the document cannot be used.
std::shared_ptr<const HclSnapshot> buildHclSnapshot(boost::json::value document, bool sanitize);

}  // namespace kora
