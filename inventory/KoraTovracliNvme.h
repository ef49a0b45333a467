#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "inventory/VendorToolAbstraction.h"

namespace kora {

/// NVMe controller details through the host CLI's nvme device namespace.
class KoraTovracliNvme : public VendorTool {
 public:
  static bool isToolPresent() { return true; }

  /// Lists the NVMe devices over `conn` and reads each one's details; on the host (null `conn`)
  /// through the local CLI.
  void runShow(std::shared_ptr<StubAdapter> conn) override;
  /// The adapter name when the listing holds it.
  boost::json::value getControllerIdx(const std::string& pciAddress, std::int64_t vid,
                                      std::int64_t did, std::int64_t svid, std::int64_t sdid,
                                      const AdapterEntry* extra) override;
  /// The adapter's firmware revision ("N/A" without one) and every adapter's properties.
  boost::json::object getControllerInfo(const boost::json::value& idx) override;
  /// Always fails: the driver in use cannot flash.
  std::string flashFirmware(const boost::json::value& controllerIdx,
                            const std::map<std::string, std::string>& filenames,
                            bool allowDowngrade = false) override;

  /// The parsed JSON of one local CLI command, texts of a map stripped. Throws KoraError
  /// ("localcli %s failed: rc = %d", and off the host, where there is no local CLI).
  static boost::json::value RunLocalcli(const std::string& cmd);
  /// The same with the command as words, each one argument.
  static boost::json::value RunLocalcli(const std::vector<std::string>& words);
  /// The controllers read through the local CLI.
  static boost::json::object runShowLocalcli();

  /// Adapter name -> its properties, texts stripped.
  const boost::json::object& controllers() const { return controllers_; }

 private:
  boost::json::object controllers_;
};

}  // namespace kora
