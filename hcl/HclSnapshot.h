#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

using PciIndex = std::unordered_map<PciId, HclEntryList, PciIdHash>;
using NvmeIndex = std::unordered_map<NvmeKey, HclEntryList, NvmeKeyHash>;
/// Processor signature (upper-cased) to its CPU entry.
using CpuIndex = std::unordered_map<std::string, const boost::json::object*>;

/// The lookup indexes derived from one document. They point into that document.
struct HclIndexes {
  std::optional<PciIndex> controllerMapCache;
  /// The keys of controllerMapCache in the order they first appear in the document.
  std::vector<PciId> controllerKeyOrder;
  std::optional<NvmeIndex> newIdMapCache;
  std::optional<PciIndex> nicMapCache;
  /// Null while the processor check is switched off.
  std::optional<CpuIndex> cpuMapCache;

  /// Guide id to controller entry, built on the first lookup by guide id under its lock; a new
  /// document comes with a new, empty one.
  mutable std::mutex hwgId2HclEntryMapLock;
  mutable std::unordered_map<std::int64_t, const boost::json::object*> hwgId2HclEntryMap;
};

/// One installed list: the document in its stored form and the indexes built from it. Never
/// changed once published (apart from the lazily built guide-id index), so a reader keeps a
/// consistent pair for as long as it holds it.
struct HclSnapshot {
  /// Takes the document with its own memory (assigning would copy it into another).
  explicit HclSnapshot(boost::json::value doc) : document(std::move(doc)) {}

  boost::json::value document;
  HclIndexes indexes;
  /// The SHA-256 of the list's text as it arrived (lower-case hexadecimal); empty when the list
  /// was not installed from text.
  std::string sha256;
};

/// Readies `document` for its readers (sections checked and defaulted, entries tagged; with
/// `sanitize`, the feed form turned into the stored form) and builds its indexes.
/// Throws HclFormatError when the document cannot be used.
std::shared_ptr<const HclSnapshot> buildHclSnapshot(boost::json::value document, bool sanitize);

}  // namespace kora
