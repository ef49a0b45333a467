#pragma once

#include <boost/json/array.hpp>
#include <string>
#include <string_view>

#include "inventory/VendorToolAbstraction.h"

namespace kora {

/// Fake controllers of the stress option "kora.health.hcl.fake.controllers", for tests.
class KoraMockControllerTool : public VendorTool {
 public:
  /// Whether the stress option is set.
  static bool isToolPresent();

  void runShow(std::shared_ptr<StubAdapter> conn) override;
  /// The position of the first fake with the four identifiers. Throws KoraError for a fake
  /// that lacks one of them.
  boost::json::value getControllerIdx(const std::string& pciAddress, std::int64_t vid,
                                      std::int64_t did, std::int64_t svid, std::int64_t sdid,
                                      const AdapterEntry* extra) override;
  /// The fake's firmware version and build, tool "debug" 0.0.1, the fake as raw data.
  boost::json::object getControllerInfo(const boost::json::value& idx) override;
  /// The "info" of the fake's target entry (empty without one); nothing for an empty entry.
  std::optional<boost::json::object> getTargetInfo(const boost::json::value& controllerIdx,
                                                   std::int64_t targetIdx,
                                                   std::optional<bool> markedAsSsd) override;
  /// Takes one "rom" file holding the new version; refuses a downgrade unless allowed, then
  /// stores the version and saves the stress options.
  std::string flashFirmware(const boost::json::value& controllerIdx,
                            const std::map<std::string, std::string>& filenames,
                            bool allowDowngrade = false) override;

  const boost::json::array& fakes() const { return fakes_; }

 private:
  boost::json::object& fake(const boost::json::value& idx);

  boost::json::array fakes_;
};

/// Compares two strict dotted versions ("1.2", "1.2.3", "1.2b1"): negative, zero or positive.
/// Throws KoraError ("invalid version number '%s'") for any other text.
int compareStrictVersions(std::string_view a, std::string_view b);

}  // namespace kora
