/*
 * Gathers the properties of NVMe devices into one JSON object keyed by adapter name and answers
 * controller lookups from it. runShow has to come first: it fills controllers_ from the remote CLI
 * when there is a connection and from the local CLI otherwise. getControllerIdx then hands out the
 * adapter name as the index, and getControllerInfo takes that index to pick out the firmware
 * revision.
 */
#include "inventory/KoraTovracliNvme.h"

#include <fmt/format.h>

#include "binding/MoroUtil.h"
#include "binding/TovraCliCommand.h"
#include "support/Errors.h"
#include "support/KoraHealthUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace kora {

namespace {

// Recurses into arrays, so texts inside them are trimmed as well. A value of a kind not tested
// here becomes null instead of failing the listing.
boost::json::value jsonOf(const Value& value) {
  if (value.is<std::string>()) return boost::json::string(trimmed(value.asString()));
  if (value.is<bool>()) return value.asBool();
  if (value.is<std::int64_t>()) return value.asInt();
  if (value.is<double>()) return value.as<double>();
  if (value.is<ValueArray>()) {
    boost::json::array items;
    for (const Value& item : value.asArray()) items.push_back(jsonOf(item));
    return items;
  }
  return nullptr;
}

}  // namespace

void KoraTovracliNvme::runShow(std::shared_ptr<StubAdapter> conn) {
  if (!conn) {
    controllers_ = runShowLocalcli();
    return;
  }
  TovraCliCommand cli("nvme.device", conn);
  // Filled aside and moved into the member only at the end, so an exception part-way leaves the
  // previous controllers_ untouched.
  boost::json::object controllers;
  for (const AnyRecord& device : cli.List()) {
    Value name = device->get("HBAName");
    if (!name.is<std::string>()) throw KoraError("An NVMe device without an adapter name");
    Value details = cli.Get({{"adapter", name}});
    boost::json::object properties;
    for (const auto& [field, value] : IterProperties(details.asRecord()))
      properties[field] = jsonOf(value);
    controllers[name.asString()] = std::move(properties);
  }
  controllers_ = std::move(controllers);
}

// Matches by adapter name alone; the PCI address and ids are ignored. A null answer makes
// findController move on to the next tool.
boost::json::value KoraTovracliNvme::getControllerIdx(const std::string&, std::int64_t,
                                                      std::int64_t, std::int64_t, std::int64_t,
                                                      const AdapterEntry* extra) {
  if (!extra || extra->adapterName.empty()) {
    logger().info("adapterName is none");
    return nullptr;
  }
  if (controllers_.contains(extra->adapterName)) return boost::json::string(extra->adapterName);
  return nullptr;
}

boost::json::object KoraTovracliNvme::getControllerInfo(const boost::json::value& idx) {
  // Throws when idx is not a string or names no listed adapter, so pass only an index obtained
  // from getControllerIdx.
  const boost::json::object& adapter = controllers_.at(idx.as_string()).as_object();
  // The remote records declare every property, so an unset revision arrives as null.
  boost::json::value firmware = "N/A";
  // Properties keep the field names of their source, hence two spellings. The first non-null one
  // wins: with "Firmware Revision" absent and "FirmwareRevision" set to "1.2" the result is "1.2";
  // with both absent or null it stays "N/A".
  for (const char* key : {"Firmware Revision", "FirmwareRevision"}) {
    const boost::json::value* revision = adapter.if_contains(key);
    if (revision && !revision->is_null()) {
      firmware = *revision;
      break;
    }
  }
  return controllerInfo(firmware, "N/A", nullptr, nullptr, controllers_);
}

std::string KoraTovracliNvme::flashFirmware(const boost::json::value&,
                                            const std::map<std::string, std::string>&, bool) {
  throw KoraError(
      "NVMe firmware flashing is not supported with the used driver for this device.Check if "
      "there are other driver/tool combinations available");
}

boost::json::value KoraTovracliNvme::RunLocalcli(const std::string& cmd) {
  return RunLocalcli(KoraHealthUtil::commandWords(cmd));
}

boost::json::value KoraTovracliNvme::RunLocalcli(const std::vector<std::string>& words) {
  boost::json::value result = KoraTovraHclUtil::LocalCli(words, false);
  // Trims only the strings directly inside a map; nested values and array results, such as the
  // device list, come back as parsed.
  if (result.is_object()) {
    for (auto& [key, value] : result.get_object())
      if (value.is_string()) value = trimmed(value.get_string());
  }
  return result;
}

boost::json::object KoraTovracliNvme::runShowLocalcli() {
  boost::json::object controllers;
  boost::json::value devices = RunLocalcli("nvme device list");
  if (!devices.is_array()) throw KoraError("The NVMe device list is not a sequence");
  for (const auto& device : devices.get_array()) {
    // The local listing spells the key with a space, unlike the remote record. A device that is no
    // object is treated like one without a name.
    const boost::json::value* name =
        device.is_object() ? device.get_object().if_contains("HBA Name") : nullptr;
    if (!name || !name->is_string()) throw KoraError("An NVMe device without an adapter name");
    // The adapter name is one argument, whatever it holds.
    controllers[name->get_string()] =
        RunLocalcli({"nvme", "device", "get", "--adapter", std::string(name->get_string())});
  }
  return controllers;
}

}  // namespace kora
