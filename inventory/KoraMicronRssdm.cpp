/*
 * Parses the text listing of a command-line tool into a JSON object that maps each drive id to its
 * key/values, and answers lookups from it. runShow feeds the tool's output to injestListText,
 * which also derives a "PCI address" for drives whose path can be read. getControllerIdx compares
 * that address and returns the drive id, which getControllerInfo and flashFirmware then expect as
 * their index. Reading a new listing replaces the drives of the last one.
 */
#include "inventory/KoraMicronRssdm.h"

#include <fmt/format.h>

#include <boost/json/serialize.hpp>
#include <filesystem>
#include <regex>

#include "inventory/KoraHpssacliParser.h"
#include "inventory/VendorToolCommand.h"
#include "support/Errors.h"
#include "support/Log.h"
#include "support/Repr.h"
#include "support/StringUtil.h"

namespace kora {

namespace {

/// "00:bb:dd:ff" from a "bus:device.function" path whose fields are decimal runs read as
/// hexadecimal numbers; null for another form.
std::optional<std::string> pciAddressOfPath(const std::string& path) {
  static const std::regex pattern(R"((\d+)\:(\d+)\.(\d+))");
  std::smatch match;
  // match_continuous ties the match to the start of the path, while text after the function number
  // is ignored.
  if (!std::regex_search(path, match, pattern, std::regex_constants::match_continuous))
    return std::nullopt;
  unsigned long long fields[3];
  for (std::size_t i = 0; i < 3; ++i) {
    std::optional<unsigned long long> field = hexNumber(match[i + 1].str());
    if (!field) return std::nullopt;
    fields[i] = *field;
  }
  // Reading and printing both use base 16, so the digits stay as they were and are only padded:
  // "10:0.1" becomes "00:10:00:01".
  return fmt::format("00:{:02x}:{:02x}:{:02x}", fields[0], fields[1], fields[2]);
}

}  // namespace

bool KoraMicronRssdm::isToolPresent() { return vendorToolPresent(BIN); }

std::string KoraMicronRssdm::runTool(const std::vector<std::string>& cmd) {
  CommandResult result = runVendorTool(BIN, cmd);
  if (result.status != 0)
    throw KoraError(fmt::format("Running rssdm failed: {}", result.error.value_or("")));
  return result.output;
}

void KoraMicronRssdm::runShow(std::shared_ptr<StubAdapter>) { injestListText(runTool({"-L"})); }

void KoraMicronRssdm::injestListText(const std::optional<std::string>& txt) {
  listTxt_ = txt;
  // Clearing comes before the null check, so a null text leaves no drives from an earlier listing.
  controllers_.clear();
  if (!txt) return;
  logger().debug("text = {}", *txt);
  std::optional<std::string> current;
  for (std::string line : KoraHpssacliParser::splitLines(*txt)) {
    // The line is split at its first colon, which here would be the one inside the label: "PCI
    // Path (B:D.F) : 3:0.0" would give the key "PCI Path (B". With the label rewritten, the key is
    // "PCI Path (B.D.F)" and the value "3:0.0".
    if (std::size_t at = line.find("(B:D.F)"); at != std::string::npos)
      line.replace(at, 7, "(B.D.F)");
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = trimmed(std::string_view(line).substr(0, colon));
    std::string value = trimmed(std::string_view(line).substr(colon + 1));
    if (key == "Drive Id") {
      current = value;
      // A repeated id starts again from an empty object, dropping what was read for it before.
      controllers_[value] = boost::json::object();
      continue;
    }
    if (!current) {
      logger().info("Unexpected key value pair: {}", line);
      continue;
    }
    // This test follows the check for a current drive, so a CMD_STATUS line ahead of the first
    // drive is only logged and does not end the reading.
    if (key == "CMD_STATUS") break;
    boost::json::object& drive = controllers_[*current].as_object();
    drive[key] = value;
    if (key == "PCI Path (B.D.F)") {
      if (std::optional<std::string> address = pciAddressOfPath(value))
        drive["PCI address"] = *address;
    }
  }
  logger().info("{}", boost::json::serialize(controllers_));
}

boost::json::value KoraMicronRssdm::getControllerIdx(const std::string& pciAddress, std::int64_t,
                                                     std::int64_t, std::int64_t, std::int64_t,
                                                     const AdapterEntry*) {
  for (const auto& [id, drive] : controllers_) {
    const boost::json::value* address = drive.as_object().if_contains("PCI address");
    // "None" is for the log line only; testing `address` as well keeps a drive without an address
    // from matching that text.
    std::string text = address ? std::string(address->as_string()) : "None";
    logger().debug("{} {}", text, pciAddress);
    if (address && text == pciAddress) return boost::json::string(id);
  }
  return nullptr;
}

boost::json::object KoraMicronRssdm::getControllerInfo(const boost::json::value& idx) {
  // at() throws for an id that is not in the last listing read.
  const boost::json::object& drive = controllers_.at(idx.as_string()).as_object();
  boost::json::value firmware = nullptr;
  if (const auto* revision = drive.if_contains("FW-Rev")) firmware = *revision;
  boost::json::value raw = listTxt_ ? boost::json::value(*listTxt_) : boost::json::value();
  return controllerInfo(firmware, "N/A", nullptr, nullptr, raw);
}

std::string KoraMicronRssdm::flashFirmware(const boost::json::value& controllerIdx,
                                           const std::map<std::string, std::string>& filenames,
                                           bool) {
  if (filenames.size() != 1 || !filenames.contains("rssdm-ubi"))
    throw KoraError(fmt::format("Expected exactly one UBI (rssdm-ubi) but got types: {}",
                                fileKindsText(filenames)));
  const std::string& file = filenames.at("rssdm-ubi");
  logger().info("Flashing using {}", file);
  // Checked before the tool starts, so a wrong path is reported by name and the drive is left
  // alone.
  if (!std::filesystem::exists(file))
    throw KoraError(fmt::format("Couldn't find UBI filename {}", file));
  std::vector<std::string> args{"-T", file, "-n", std::string(controllerIdx.as_string())};
  logger().info("Calling rssdm with following params to path FW: {}", repr(args));
  return runTool(args);
}

}  // namespace kora
