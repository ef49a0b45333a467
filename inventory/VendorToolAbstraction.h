#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/StubAdapter.h"
#include "inventory/KoraTovraHclUtil.h"

namespace kora {

/// A tool that knows one family of storage controllers and reports their firmware. A tool's
/// index of a controller is any JSON value it accepts back; null means "not mine".
class VendorTool {
 public:
  virtual ~VendorTool() = default;

  /// Takes the tool's listing once; `conn` is the host's connection, or null on the host.
  virtual void runShow(std::shared_ptr<StubAdapter> conn) = 0;
  /// The tool's index of the controller, or null when the tool does not know it.
  virtual boost::json::value getControllerIdx(const std::string& pciAddress, std::int64_t vid,
                                              std::int64_t did, std::int64_t svid,
                                              std::int64_t sdid, const AdapterEntry* extra) = 0;
  /// "firmwareVersion", "firmwareAuxVersion", "toolName", "toolVersion", "rawData", "issues",
  /// "remediableIssues".
  virtual boost::json::object getControllerInfo(const boost::json::value& idx) = 0;
  /// Optional "issues", "remediableIssues", "model", "isSsd"; nothing when unknown (the
  /// default: the tool reports nothing per disk).
  virtual std::optional<boost::json::object> getTargetInfo(const boost::json::value& controllerIdx,
                                                           std::int64_t targetIdx,
                                                           std::optional<bool> markedAsSsd);
  virtual boost::json::array remediateControllerIssues(const boost::json::value& idx);
  virtual void remediateCacheSettings(const boost::json::value& controllerIdx,
                                      std::int64_t targetIdx, std::optional<bool> markedAsSsd);
  virtual boost::json::array claimEmptyDrives(const boost::json::value& controllerIdx);
  /// Flashes the firmware files (kind -> path) and returns the tool's output; throws KoraError
  /// when flashing is refused or impossible.
  virtual std::string flashFirmware(const boost::json::value& controllerIdx,
                                    const std::map<std::string, std::string>& filenames,
                                    bool allowDowngrade = false) = 0;
};

/// A tool's controller information: the firmware and tool fields as given, the raw data, and
/// no issues.
boost::json::object controllerInfo(boost::json::value firmwareVersion,
                                   boost::json::value firmwareAuxVersion,
                                   boost::json::value toolName, boost::json::value toolVersion,
                                   boost::json::value rawData);

/// One row of the registration table.
struct VendorToolRegistration {
  std::string name;
  std::function<bool()> isToolPresent;
  std::function<std::unique_ptr<VendorTool>()> create;
};

/// The vendor tools of one inventory run: each present tool, started once, in registration
/// order; answers which tool knows an adapter.
class VendorToolAbstraction {
 public:
  /// "tovracli-nvme", then "mock-controller".
  static const std::vector<VendorToolRegistration>& registrationTable();

  /// Starts every present tool of the table; one whose listing fails stays out (logged).
  explicit VendorToolAbstraction(std::shared_ptr<StubAdapter> conn);
  VendorToolAbstraction(std::shared_ptr<StubAdapter> conn,
                        const std::vector<VendorToolRegistration>& table);

  /// (index, tool) of the first tool that knows the adapter, or (null, null).
  std::pair<boost::json::value, VendorTool*> findController(const SysInfo& sysInfo,
                                                            const std::string& adapterName);

  const std::vector<std::pair<std::string, std::unique_ptr<VendorTool>>>& tools() const {
    return tools_;
  }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<VendorTool>>> tools_;
};

/// "%02x:%02x:%02x:%02x" of segment, bus, slot and function.
std::string pciAddressText(std::int64_t segment, std::int64_t bus, std::int64_t slot,
                           std::int64_t function);

}  // namespace kora
