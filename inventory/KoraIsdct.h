#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inventory/VendorToolAbstraction.h"

namespace kora {

/// Intel data centre SSDs through the Intel tool, matched by the serial number in a disk's
/// name. Not in the registry.
class KoraIsdct : public VendorTool {
 public:
  static constexpr const char* BIN = "/opt/intel/isdct/isdct";

  /// Whether the tool is installed.
  static bool isToolPresent();

  /// Runs the basic, sensor and smart listings and reads them.
  void runShow(std::shared_ptr<StubAdapter> conn) override;
  /// Reads the "basic", "sensor" and "smart" JSON listings without running the tool. Throws
  /// KoraError (logged "Fail to parse the controller list : %s") when they cannot be read.
  void injestListTexts(const std::map<std::string, std::string>& txts);
  /// The serial number of the drive whose serial the adapter's only disk name contains; null
  /// for an adapter without exactly one disk.
  boost::json::value getControllerIdx(const std::string& pciAddress, std::int64_t vid,
                                      std::int64_t did, std::int64_t svid, std::int64_t sdid,
                                      const AdapterEntry* extra) override;
  /// The drive's basic "Firmware" and the three parsed listings.
  boost::json::object getControllerInfo(const boost::json::value& idx) override;
  /// Loads the latest firmware onto the drive; the one file must be of the kind "intelnvmefw".
  std::string flashFirmware(const boost::json::value& controllerIdx,
                            const std::map<std::string, std::string>& filenames,
                            bool allowDowngrade = false) override;

  /// The tool's output; throws KoraError with its error output for a non-zero status.
  static std::string runTool(const std::vector<std::string>& cmd);

  /// Drive entries ("basic", and "sensor" and "smart" when found) in listing order, with the
  /// serial number when the drive has one.
  const std::vector<std::pair<std::optional<std::string>, boost::json::object>>& controllers()
      const {
    return controllers_;
  }

 private:
  std::map<std::string, std::string> listTxts_;
  std::optional<boost::json::object> listObj_;
  std::vector<std::pair<std::optional<std::string>, boost::json::object>> controllers_;
};

}  // namespace kora
