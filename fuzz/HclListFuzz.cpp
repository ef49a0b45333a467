// The list feed from any bytes: the list document and the update-time reply are parsed alike,
// then readied for the checks with their indexes, as an install does. The install's parse adds
// members to entries as they end; readying it must give what readying a plain parse gives.
//
// The one-pass reader an install from a file uses must agree with the tree reader on every input
// it does not leave to it: the same refusal, or the same stored text and the same indexes (every
// key with the text of every entry it names). The tree reader alone refuses a text for the memory
// its tree would take; the one-pass reader may then accept it.
#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hcl/HclDocument.h"
#include "hcl/HclListReader.h"
#include "hcl/HclSnapshot.h"
#include "hcl/KoraHclUtil.h"

namespace {

std::optional<boost::json::value> parse(const std::uint8_t* data, std::size_t size,
                                        kora::HclParseMode mode) {
  try {
    kora::HclDocumentParser parser(size, mode);
    // Two pieces, as a download delivers it in blocks.
    parser.write(reinterpret_cast<const char*>(data), size / 2);
    parser.write(reinterpret_cast<const char*>(data) + size / 2, size - size / 2);
    return parser.finish();
  } catch (const kora::HclFormatError&) {
    return std::nullopt;
  }
}

// The readied document's text, or the refusal's message.
std::string readied(boost::json::value document) {
  try {
    kora::prepareHclDocument(document, true, true);
    return boost::json::serialize(document);
  } catch (const kora::HclFormatError& e) {
    return std::string("refused: ") + e.what();
  }
}

// What an install makes of a text: its refusal, or its stored text and indexes.
struct Outcome {
  bool memoryRefusal = false;
  std::string refusal;
  std::string text;
  std::string indexes;
};

std::string pciKey(const kora::PciId& id) {
  return fmt::format("{} {} {} {}", id.vendorId, id.deviceId, id.subVendorId, id.subDeviceId);
}

std::string describe(const kora::HclSnapshot& snapshot) {
  const kora::HclIndexes& indexes = snapshot.indexes;
  auto entries = [&](const kora::HclEntryRefs& refs) {
    std::string out;
    for (kora::HclEntryRef ref : refs) out += boost::json::serialize(snapshot.entry(ref)) + "\n";
    return out;
  };
  std::string out;
  for (const kora::PciId& id : indexes.controllerKeyOrder) {
    out += "controller " + pciKey(id) + "\n" + entries(indexes.controllerMapCache->at(id));
  }
  std::vector<std::string> lines;
  for (const auto& [id, refs] : *indexes.nicMapCache) {
    lines.push_back("nic " + pciKey(id) + "\n" + entries(refs));
  }
  for (const auto& [key, refs] : *indexes.newIdMapCache) {
    lines.push_back(fmt::format("nvme {} {} {}\n", pciKey(key.pci), key.capacity, key.productId) +
                    entries(refs));
  }
  if (indexes.cpuMapCache) {
    for (const auto& [signature, ref] : *indexes.cpuMapCache) {
      lines.push_back("cpu " + signature + "\n" + entries({ref}));
    }
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) out += line;
  for (const auto& guideId : indexes.guideIds) out += guideId ? std::to_string(*guideId) : "-";
  return out;
}

template <class Make>
Outcome install(Make make) {
  Outcome outcome;
  try {
    std::shared_ptr<kora::HclSnapshot> snapshot = make();
    std::optional<std::string_view> text = snapshot->storedText();
    outcome.text = text ? std::string(*text) : boost::json::serialize(snapshot->document());
    outcome.indexes = describe(*snapshot);
  } catch (const kora::HclFormatError& e) {
    outcome.refusal = e.what();
  }
  return outcome;
}

Outcome treeInstall(boost::json::value document) {
  return install([&] {
    kora::getDocumentUpdateTime(document);
    kora::prepareHclDocument(document, true, true);
    auto snapshot = std::make_shared<kora::HclSnapshot>(std::move(document));
    kora::KoraHclUtil::_getDeviceMapsFromDB(*snapshot, true);
    return snapshot;
  });
}

// Nothing when the one-pass reader leaves the text to the tree reader.
std::optional<Outcome> onePassInstall(const std::uint8_t* data, std::size_t size) {
  std::optional<kora::HclReadList> list;
  try {
    kora::HclListReader reader(size, true);
    reader.write(reinterpret_cast<const char*>(data), size / 2);
    reader.write(reinterpret_cast<const char*>(data) + size / 2, size - size / 2);
    list = reader.finish();
    if (!list) return std::nullopt;
  } catch (const kora::HclFormatError& e) {
    return Outcome{false, std::string("not read: ") + e.what(), {}, {}};
  }
  return install([&] {
    kora::getDocumentUpdateTime(list->head);
    if (list->refusal) throw kora::HclFormatError(*list->refusal);
    auto snapshot = std::make_shared<kora::HclSnapshot>(
        std::move(list->text), std::move(list->head), std::move(list->ranges));
    kora::buildHclIndexes(*snapshot, list->facts, list->cpuEntries);
    return snapshot;
  });
}

Outcome treeOutcome(const std::uint8_t* data, std::size_t size) {
  try {
    kora::HclDocumentParser parser(size, kora::HclParseMode::install);
    parser.write(reinterpret_cast<const char*>(data), size / 2);
    parser.write(reinterpret_cast<const char*>(data) + size / 2, size - size / 2);
    return treeInstall(parser.finish());
  } catch (const kora::HclFormatError& e) {
    const std::string message = e.what();
    return Outcome{
        message.starts_with("the list is refused: its first"), "not read: " + message, {}, {}};
  }
}

void compareReaders(const std::uint8_t* data, std::size_t size) {
  std::optional<Outcome> onePass = onePassInstall(data, size);
  if (!onePass) return;
  Outcome tree = treeOutcome(data, size);
  if (tree.memoryRefusal) return;
  if (onePass->refusal != tree.refusal || onePass->text != tree.text ||
      onePass->indexes != tree.indexes) {
    std::fprintf(stderr, "one pass: %s\n%s\n%s\ntree: %s\n%s\n%s\n", onePass->refusal.c_str(),
                 onePass->text.c_str(), onePass->indexes.c_str(), tree.refusal.c_str(),
                 tree.text.c_str(), tree.indexes.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  compareReaders(data, size);
  std::optional<boost::json::value> document = parse(data, size, kora::HclParseMode::plain);
  std::optional<boost::json::value> forInstall = parse(data, size, kora::HclParseMode::install);
  if (document.has_value() != forInstall.has_value()) std::abort();
  if (!document) return 0;
  if (readied(*document) != readied(*forInstall)) std::abort();
  try {
    kora::getDocumentUpdateTime(*document);
  } catch (const kora::HclFormatError&) {
  }
  try {
    kora::buildHclSnapshot(std::move(*forInstall), true);
  } catch (const kora::HclFormatError&) {
  }
  return 0;
}
