/*
 * Starts the registered vendor tools and finds the one that recognizes a given adapter. The
 * constructor walks the table, lets each present tool take its listing, and keeps in tools_ those
 * that succeed. findController later turns an adapter's PCI record into an address and ids and
 * asks the kept tools in the same order until one returns a non-null index. A tool that throws is
 * logged and passed over in both phases, so it does not stop the others.
 */
#include "inventory/VendorToolAbstraction.h"

#include <fmt/format.h>

#include <boost/json/serialize.hpp>

#include "inventory/KoraMockControllerTool.h"
#include "inventory/KoraTovracliNvme.h"
#include "support/Log.h"

namespace kora {

// These base versions report nothing and change nothing, so a tool overrides only the operations
// it supports.
boost::json::array VendorTool::remediateControllerIssues(const boost::json::value&) { return {}; }

void VendorTool::remediateCacheSettings(const boost::json::value&, std::int64_t,
                                        std::optional<bool>) {}

std::optional<boost::json::object> VendorTool::getTargetInfo(const boost::json::value&,
                                                             std::int64_t, std::optional<bool>) {
  return std::nullopt;
}

// Both issue lists start as empty arrays, so the keys exist even when a tool has nothing to
// report. Arguments are taken by value and moved in: a caller passing a member, as the NVMe tool
// does with its listing, keeps its own copy.
boost::json::object controllerInfo(boost::json::value firmwareVersion,
                                   boost::json::value firmwareAuxVersion,
                                   boost::json::value toolName, boost::json::value toolVersion,
                                   boost::json::value rawData) {
  return {{"firmwareVersion", std::move(firmwareVersion)},
          {"firmwareAuxVersion", std::move(firmwareAuxVersion)},
          {"toolName", std::move(toolName)},
          {"toolVersion", std::move(toolVersion)},
          {"issues", boost::json::array()},
          {"remediableIssues", boost::json::array()},
          {"rawData", std::move(rawData)}};
}

boost::json::array VendorTool::claimEmptyDrives(const boost::json::value&) { return {}; }

std::string pciAddressText(std::int64_t segment, std::int64_t bus, std::int64_t slot,
                           std::int64_t function) {
  // Two hex digits are a minimum, not a limit: segment 0, bus 26, slot 0, function 1 gives
  // "00:1a:00:01", while a segment of 256 prints as "100".
  return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}", segment, bus, slot, function);
}

const std::vector<VendorToolRegistration>& VendorToolAbstraction::registrationTable() {
  // Row order is lookup priority, since findController stops at the first tool that claims an
  // adapter.
  static const std::vector<VendorToolRegistration> table = {
      {"tovracli-nvme", &KoraTovracliNvme::isToolPresent,
       [] { return std::make_unique<KoraTovracliNvme>(); }},
      {"mock-controller", &KoraMockControllerTool::isToolPresent,
       [] { return std::make_unique<KoraMockControllerTool>(); }},
  };
  return table;
}

VendorToolAbstraction::VendorToolAbstraction(std::shared_ptr<StubAdapter> conn)
    : VendorToolAbstraction(std::move(conn), registrationTable()) {}

VendorToolAbstraction::VendorToolAbstraction(std::shared_ptr<StubAdapter> conn,
                                             const std::vector<VendorToolRegistration>& table) {
  for (const VendorToolRegistration& row : table) {
    // The try sits inside the loop and also covers the presence check and creation, so a failure
    // costs only its own row.
    try {
      if (!row.isToolPresent()) continue;
      std::unique_ptr<VendorTool> tool = row.create();
      tool->runShow(conn);
      // Reached only after runShow returned, so lookups never meet a tool without a listing.
      tools_.emplace_back(row.name, std::move(tool));
    } catch (const std::exception& e) {
      logger().error("Failed to run tool {}: {}", row.name, e.what());
    }
  }
}

std::pair<boost::json::value, VendorTool*> VendorToolAbstraction::findController(
    const SysInfo& sysInfo, const std::string& adapterName) {
  // Throws out of this function when the adapter has no PCI record; only unreadable fields are
  // handled below.
  const SourceRecord& pci = sysInfo.pcidevices.at(adapterName);
  auto entry = sysInfo.adapterInfo.find(adapterName);
  const AdapterEntry* extra = entry == sysInfo.adapterInfo.end() ? nullptr : &entry->second;
  // An absent field counts as 0, so a partial record can still be looked up.
  auto id = [&](std::string_view field) { return intField(pci, field).value_or(0); };
  std::string pciAddress;
  std::int64_t ids[4];
  try {
    pciAddress = pciAddressText(id("Segment"), id("Bus"), id("Slot"), id("Function"));
    ids[0] = id("VendorID");
    ids[1] = id("DeviceID");
    ids[2] = id("SubVendorID");
    ids[3] = id("SubDeviceID");
  } catch (const std::exception& e) {
    // No tool can be asked about an adapter whose PCI record is unreadable.
    logger().warn("Failed to read the PCI record of adapter {}: {}", adapterName, e.what());
    return {nullptr, nullptr};
  }
  logger().debug("Looking up pciAddress: {}", pciAddress);
  for (auto& [name, tool] : tools_) {
    try {
      boost::json::value idx =
          tool->getControllerIdx(pciAddress, ids[0], ids[1], ids[2], ids[3], extra);
      if (idx.is_null()) continue;
      logger().debug("Tool {}: Idx = {}", name,
                     idx.is_string() ? std::string(idx.get_string()) : boost::json::serialize(idx));
      // The pointer is borrowed: tools_ keeps ownership, so it must not outlive this object.
      return {std::move(idx), tool.get()};
    } catch (const std::exception& e) {
      logWithTrace(logger(), spdlog::level::err,
                   fmt::format("Failed to run tool {}: {}", name, e.what()));
    }
  }
  return {nullptr, nullptr};
}

}  // namespace kora
