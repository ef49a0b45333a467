#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "inventory/VendorToolAbstraction.h"

namespace kora {

/// Smart Array controllers through the HP tool, matched by PCI address. Not in the registry.
class KoraHpssacli : public VendorTool {
 public:
  static constexpr const char* BIN = "/opt/smartstorageadmin/ssacli/bin/ssacli";

  /// Whether the tool is installed.
  static bool isToolPresent();

  /// Runs the listing (20-second time-out) and reads it.
  void runShow(std::shared_ptr<StubAdapter> conn) override;
  /// Takes a listing without running the tool; null gives no controllers.
  void injestListText(const std::optional<std::string>& txt);
  /// The position (as decimal text) of the first controller at `pciAddress`; null when none
  /// is. A controller block without a PCI address is skipped (logged).
  boost::json::value getControllerIdx(const std::string& pciAddress, std::int64_t vid,
                                      std::int64_t did, std::int64_t svid, std::int64_t sdid,
                                      const AdapterEntry* extra) override;
  /// The controller's "Firmware Version" (null without one) and the whole listing.
  boost::json::object getControllerInfo(const boost::json::value& idx) override;
  /// Always fails: flashing is not offered.
  std::string flashFirmware(const boost::json::value& controllerIdx,
                            const std::map<std::string, std::string>& filenames,
                            bool allowDowngrade = false) override;

  /// The tool's output for the arguments. Runs one at a time in the process (waiting at most
  /// 10 seconds, else KoraHealthUtil::TimeoutError); throws KoraError "Running hpssacli failed:
  /// %s" with the tool's error output for a non-zero status.
  static std::string runTool(const std::vector<std::string>& cmd, double timeout = 0);
  /// "0000:3B:00.0" as the registry's "00:3b:00:00"; null for a text in another form.
  static std::optional<std::string> convertPciAddress(std::string_view text);

  /// Position text -> controller map.
  const boost::json::object& controllers() const { return controllers_; }

 private:
  boost::json::object controllers_;
  std::optional<std::string> listTxt_;
};

}  // namespace kora
