/*
 * Runs a command-line tool for SSDs and merges its three JSON listings into one entry per drive.
 * runShow collects the texts, and injestListTexts joins them by serial number into controllers_
 * and keeps the parsed documents in listObj_. getControllerIdx finds a serial number in a disk's
 * name, and that serial is the index which getControllerInfo and flashFirmware take. A listing
 * therefore has to be read before a lookup can find a drive, and a failed read leaves neither
 * parsed documents nor drives behind.
 */
#include "inventory/KoraIsdct.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "inventory/VendorToolCommand.h"
#include "support/Errors.h"
#include "support/Log.h"
#include "support/Repr.h"

namespace kora {

namespace {

const std::vector<std::string> kBaseArgs{"show", "-a", "-o", "json", "-intelssd"};

/// The first member of the document whose key contains the serial number.
std::optional<boost::json::value> memberForSerial(const boost::json::value& document,
                                                  const std::string& serial) {
  // Callers must not pass an empty serial: find would report it at position 0 of the first key,
  // and that member would be returned for the wrong drive.
  if (!document.is_object()) throw KoraError("A listing is not a JSON object");
  for (const auto& [key, value] : document.get_object())
    if (std::string_view(key).find(serial) != std::string_view::npos) return value;
  return std::nullopt;
}

}  // namespace

bool KoraIsdct::isToolPresent() { return vendorToolPresent(BIN); }

std::string KoraIsdct::runTool(const std::vector<std::string>& cmd) {
  CommandResult result = runVendorTool(BIN, cmd);
  // runShow calls this before it touches any member, so a failing tool run leaves the previously
  // read drives in place.
  if (result.status != 0)
    throw KoraError(fmt::format("Running isdct failed: {}", result.error.value_or("")));
  return result.output;
}

void KoraIsdct::runShow(std::shared_ptr<StubAdapter>) {
  std::map<std::string, std::string> txts;
  txts["basic"] = runTool(kBaseArgs);
  std::vector<std::string> sensor = kBaseArgs, smart = kBaseArgs;
  sensor.push_back("-sensor");
  smart.push_back("-smart");
  txts["sensor"] = runTool(sensor);
  txts["smart"] = runTool(smart);
  injestListTexts(txts);
}

void KoraIsdct::injestListTexts(const std::map<std::string, std::string>& txts) {
  listTxts_ = txts;
  controllers_.clear();
  try {
    boost::json::object documents;
    // All three listings are required; a missing or malformed one ends in the catch below, even
    // when the basic listing alone would name the drives.
    for (const char* name : {"basic", "sensor", "smart"}) {
      auto text = txts.find(name);
      if (text == txts.end()) throw KoraError(fmt::format("No {} listing", name));
      documents[name] = boost::json::parse(text->second);
    }
    listObj_ = documents;
    const boost::json::value& basic = documents["basic"];
    if (!basic.is_object()) throw KoraError("The basic listing is not a JSON object");
    // The basic listing decides which drives exist. One that appears only in the sensor or smart
    // listing gets no entry.
    for (const auto& [key, drive] : basic.get_object()) {
      if (!drive.is_object())
        throw KoraError(fmt::format("Drive {} is not a JSON object", std::string_view(key)));
      boost::json::object entry{{"basic", drive}};
      std::optional<std::string> serial;
      if (const auto* sn = drive.get_object().if_contains("SerialNumber"); sn && sn->is_string())
        serial = std::string(sn->get_string());
      // A drive without a usable serial still gets its entry, but with "basic" alone, since
      // nothing else ties it to the other listings.
      if (serial && !serial->empty()) {
        if (auto sensor = memberForSerial(documents["sensor"], *serial)) entry["sensor"] = *sensor;
        if (auto smart = memberForSerial(documents["smart"], *serial)) entry["smart"] = *smart;
      }
      controllers_.emplace_back(serial, std::move(entry));
    }
    boost::json::array shown;
    for (const auto& [serial, entry] : controllers_) shown.push_back(entry);
    logger().info("controllers = {}", boost::json::serialize(shown));
  } catch (const std::exception& e) {
    std::string message = fmt::format("Fail to parse the controller list : {}", e.what());
    logWithTrace(logger(), spdlog::level::err, message);
    // listObj_ is filled before the drives are checked, so both members are reset to keep a
    // half-read listing from being used.
    listObj_.reset();
    controllers_.clear();
    throw KoraError(message);
  }
}

boost::json::value KoraIsdct::getControllerIdx(const std::string&, std::int64_t, std::int64_t,
                                               std::int64_t, std::int64_t,
                                               const AdapterEntry* extra) {
  if (!extra) {
    logger().info("disks is none");
    return nullptr;
  }
  if (extra->disks.size() != 1) return nullptr;
  const std::string& disk = extra->disks.front();
  for (const auto& [serial, entry] : controllers_) {
    // An empty serial would be part of every name.
    if (!serial || serial->empty()) {
      logger().info("sn is none, {}", boost::json::serialize(entry));
      continue;
    }
    // With serial "SN12", a disk named "nvme_SN12_01" gives "SN12"; the first match in listing
    // order wins.
    if (disk.find(*serial) != std::string::npos) return boost::json::string(*serial);
  }
  return nullptr;
}

boost::json::object KoraIsdct::getControllerInfo(const boost::json::value& idx) {
  std::string serial(idx.as_string());
  for (const auto& [sn, entry] : controllers_) {
    if (sn != serial) continue;
    boost::json::value firmware = nullptr;
    // at() finds "basic" because injestListTexts starts each entry with it, and only after
    // checking that it is an object.
    if (const auto* basic = entry.at("basic").as_object().if_contains("Firmware"))
      firmware = *basic;
    // The raw data holds the listings of all drives, not just this one.
    boost::json::value raw = listObj_ ? boost::json::value(*listObj_) : boost::json::value();
    return controllerInfo(firmware, "N/A", nullptr, nullptr, raw);
  }
  throw LookupError(fmt::format("No drive with serial number {}", serial));
}

std::string KoraIsdct::flashFirmware(const boost::json::value& controllerIdx,
                                     const std::map<std::string, std::string>& filenames, bool) {
  // Only the file's kind is checked. Its path is not passed on, because the tool loads its own
  // firmware.
  if (filenames.size() != 1 || !filenames.contains("intelnvmefw"))
    throw KoraError(fmt::format("Expected zib file but got types: {}", fileKindsText(filenames)));
  logger().info("Flashing to latest, as isdct doesn't allow to pass a FW");
  std::vector<std::string> args{"load", "-f", "-intelssd", std::string(controllerIdx.as_string())};
  logger().info("Calling isdct with following params to patch FW: {}", repr(args));
  return runTool(args);
}

}  // namespace kora
