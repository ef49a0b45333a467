#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "inventory/VendorToolAbstraction.h"

namespace kora {

/// Micron SSDs through the Micron tool, matched by PCI address. Not in the registry.
class KoraMicronRssdm : public VendorTool {
 public:
  static constexpr const char* BIN = "/opt/micron/bin/rssdm";

  /// Whether the tool is installed.
  static bool isToolPresent();

  /// Runs the listing ("-L") and reads it.
  void runShow(std::shared_ptr<StubAdapter> conn) override;
  /// Reads a listing of "key: value" lines without running the tool: each "Drive Id" starts a
  /// drive, "CMD_STATUS" ends the listing; a drive's "PCI Path (B:D.F)" gives its
  /// "PCI address". Lines before the first drive are logged and skipped.
  void injestListText(const std::optional<std::string>& txt);
  /// The id of the first drive at `pciAddress`; null when none is.
  boost::json::value getControllerIdx(const std::string& pciAddress, std::int64_t vid,
                                      std::int64_t did, std::int64_t svid, std::int64_t sdid,
                                      const AdapterEntry* extra) override;
  /// The drive's "FW-Rev" (null without one) and the whole listing.
  boost::json::object getControllerInfo(const boost::json::value& idx) override;
  /// Flashes the one file of the kind "rssdm-ubi" onto the drive.
  std::string flashFirmware(const boost::json::value& controllerIdx,
                            const std::map<std::string, std::string>& filenames,
                            bool allowDowngrade = false) override;

  /// The tool's output; throws KoraError with its error output for a non-zero status.
  static std::string runTool(const std::vector<std::string>& cmd);

  /// Drive id -> its key/values.
  const boost::json::object& controllers() const { return controllers_; }

 private:
  std::optional<std::string> listTxt_;
  boost::json::object controllers_;
};

}  // namespace kora
