/*
 * Runs the HP tool, keeps its listing both as raw text and as parsed controllers, and answers
 * queries from that copy. A listing must be loaded first, through runShow or injestListText;
 * getControllerIdx then turns a PCI address into a position, and getControllerInfo takes that
 * position. The queries never start the tool again, so their answers are as old as the last
 * listing.
 */
#include "inventory/KoraHpssacli.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <mutex>
#include <regex>

#include "inventory/KoraHpssacliParser.h"
#include "inventory/VendorToolCommand.h"
#include "support/Errors.h"
#include "support/KoraHealthUtil.h"
#include "support/Log.h"

namespace kora {

namespace {

/// Serialises every run of the HP tool in the process.
std::mutex commandRunLock;

// Must equal the text the parser leaves before the first ": " of the listing's address line, or no
// controller will match.
constexpr const char* kPciAddressKey = "PCI Address (Domain:Bus:Device.Function)";

}  // namespace

bool KoraHpssacli::isToolPresent() { return vendorToolPresent(BIN); }

std::string KoraHpssacli::runTool(const std::vector<std::string>& cmd, double timeout) {
  logger().info("Running: {} {}", BIN, fmt::join(cmd, " "));
  // Held until the function returns or throws, so it covers the whole run. The 10 seconds limit
  // the wait for other runs and are separate from the tool's own timeout.
  KoraHealthUtil::TryLockTimeout hold(commandRunLock, 10);
  CommandResult result = runVendorTool(BIN, cmd, timeout);
  if (result.status != 0)
    throw KoraError(fmt::format("Running hpssacli failed: {}", result.error.value_or("")));
  return result.output;
}

void KoraHpssacli::runShow(std::shared_ptr<StubAdapter>) {
  // The tool runs before injestListText is entered, so if it throws, the previous listing and
  // controllers stay in place.
  injestListText(runTool({"ctrl", "all", "show", "config", "detail"}, 20));
}

void KoraHpssacli::injestListText(const std::optional<std::string>& txt) {
  listTxt_ = txt;
  // Cleared before the null check, so a null text also removes the controllers of an earlier
  // listing.
  controllers_.clear();
  if (!txt) return;
  std::size_t position = 0;
  for (auto& controller : KoraHpssacliParser::ParseText(*txt))
    controllers_[std::to_string(position++)] = std::move(controller);
}

std::optional<std::string> KoraHpssacli::convertPciAddress(std::string_view text) {
  // The match is tied to the start of the text but not to its end, so anything after the function
  // number is ignored.
  static const std::regex pattern(
      R"(([0-9a-fA-F]+)\:([0-9a-fA-F]+)\:([0-9a-fA-F]+)\.([0-9a-fA-F]+))");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(text.begin(), text.end(), match, pattern,
                         std::regex_constants::match_continuous))
    return std::nullopt;
  unsigned long long fields[4];
  for (std::size_t i = 0; i < 4; ++i) {
    std::optional<unsigned long long> field = hexNumber(match[i + 1].str());
    if (!field) return std::nullopt;
    fields[i] = *field;
  }
  // Two digits is a minimum width, and letters come out in lower case: "0000:AF:00.1" is read as
  // 0, 0xaf, 0 and 1 and becomes "00:af:00:01".
  return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}", fields[0], fields[1], fields[2], fields[3]);
}

boost::json::value KoraHpssacli::getControllerIdx(const std::string& pciAddress, std::int64_t,
                                                  std::int64_t, std::int64_t, std::int64_t,
                                                  const AdapterEntry*) {
  for (const auto& [position, controller] : controllers_) {
    const boost::json::value* address = controller.as_object().if_contains(kPciAddressKey);
    // A block without an address (an error banner, a cut listing) is no controller to match;
    // the controllers after it still are.
    if (!address || !address->is_string()) {
      logger().info("Controller {} has no PCI address", std::string_view(position));
      continue;
    }
    // This is an exact text comparison, so pciAddress must already be in the lower-case,
    // colon-only form. An address that cannot be converted is nullopt and equals no text.
    if (convertPciAddress(address->get_string()) == pciAddress)
      return boost::json::string(position);
  }
  return nullptr;
}

boost::json::object KoraHpssacli::getControllerInfo(const boost::json::value& idx) {
  // The index must be a position from the current listing; the null that getControllerIdx gives
  // for no match is not a valid argument.
  const boost::json::object& controller = controllers_.at(idx.as_string()).as_object();
  boost::json::value firmware = nullptr;
  if (const auto* version = controller.if_contains("Firmware Version")) firmware = *version;
  boost::json::value raw = listTxt_ ? boost::json::value(*listTxt_) : boost::json::value();
  return controllerInfo(firmware, "N/A", nullptr, nullptr, raw);
}

std::string KoraHpssacli::flashFirmware(const boost::json::value&,
                                        const std::map<std::string, std::string>&, bool) {
  throw KoraError("Firmware flashing not supported for hpssacli");
}

}  // namespace kora
