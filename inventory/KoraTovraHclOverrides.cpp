// The stress-option overrides of KoraTovraHclUtil: fake or hidden controllers, network adapters
// and processors.

#include <fmt/format.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <map>

#include "binding/RecordJson.h"
#include "binding/TovraCliCommand.h"
#include "inventory/KoraTovraHclUtil.h"
#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Log.h"
#include "support/Repr.h"
#include "support/StringUtil.h"

namespace kora {

namespace {

/// The stress option's list; empty when unset, null or empty.
boost::json::array optionList(const char* key) {
  std::optional<boost::json::value> value = KoraHealthStressOptions::get(key);
  if (!value || value->is_null()) return {};
  // Another kind, such as a bare object in place of a list of one, throws. The network adapter
  // reader below catches and logs that, while the controller and processor readers let it reach
  // their callers.
  if (!value->is_array()) throw KoraError(fmt::format("The stress option {} is not a list", key));
  return value->get_array();
}

// R and typeName have to name the same record type, since the record is built from the name and
// then read as R. `unknown` sets how a JSON field that the type lacks is treated.
template <class R>
R typedRecord(std::string_view typeName, const boost::json::object& fields, UnknownFields unknown) {
  AnyRecord record = recordFromJson(typeName, fields, unknown);
  // Casting to a reference throws std::bad_cast when the built record is no R, where a pointer
  // cast would give null. R is returned by value, so the result does not depend on `record`, which
  // ends here.
  return dynamic_cast<const R&>(*record);
}

// Asks the host for the bundle named like the driver. Null means "keep the version you have": a
// std::exception during the lookup is swallowed, so a failed lookup does not cost the fake
// controller.
std::optional<std::string> installedDriverVersion(const HostSystem& host,
                                                  const std::string& driver) {
  try {
    Value answer = TovraCliCommand("software.zib", host.stub())
                       .Get({{"rebootingimage", false}, {"zibname", driver}});
    // The answer may be a list or a single record. From a list the first entry counts, and an
    // empty list gives no version.
    if (answer.is<ValueArray>()) {
      if (answer.asArray().empty()) return std::nullopt;
      return answer.asArray().front().asRecord().get("Version").asString();
    }
    if (!answer.isNull()) return answer.asRecord().get("Version").asString();
  } catch (const std::exception&) {
    // A host without the bundle leaves the version as the host reported it.
  }
  return std::nullopt;
}

/// The four hexadecimal numbers of a fake controller's "pciAddress"; throws KoraError for
/// anything else.
std::vector<std::int64_t> pciAddressParts(const boost::json::value& address) {
  // The text is built before the kind check so that the error can quote a value that is no string:
  // the number 12 gives "invalid pciAddress '12'".
  std::string text =
      address.is_string() ? std::string(address.get_string()) : boost::json::serialize(address);
  auto invalid = [&] { return KoraError(fmt::format("invalid pciAddress '{}'", text)); };
  if (!address.is_string()) throw invalid();
  std::vector<std::int64_t> parts;
  size_t start = 0;
  while (true) {
    // Colons separate all four numbers: "0000:3b:00:1" gives 0, 59, 0 and 1. On the last piece
    // `end` is npos, and the oversized length makes substr take the rest of the text.
    size_t end = text.find(':', start);
    std::string part = text.substr(start, end - start);
    std::size_t used = 0;
    try {
      parts.push_back(std::stoll(part, &used, 16));
    } catch (const std::logic_error&) {  // no digits, or too large
      throw invalid();
    }
    // stoll stops at the first character it cannot use, so the count shows leftovers: "00.1" uses
    // two of its four characters and is refused, which rules out a dot before the function number.
    if (used != part.size()) throw invalid();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The caller indexes parts 0 to 3 without a check of its own and relies on this count.
  if (parts.size() != 4) throw invalid();
  return parts;
}

// Serves the log, so a kind it does not spell out, such as a list, is shown as its kind name in
// angle brackets. The function of the same name in KoraTovraHclUtil.cpp throws instead.
std::string valueText(const Value& value) {
  if (value.isNull()) return "None";
  if (value.is<bool>()) return repr(value.asBool());
  if (value.is<std::int64_t>()) return repr(value.asInt());
  if (value.is<std::string>()) return repr(value.asString());
  return fmt::format("<{}>", value.kindName());
}

/// The fake PCI records by adapter name, each with its fields, as the log shows them.
std::string pciMapText(const std::map<std::string, SourceRecord>& pcidevices) {
  std::string text = "{";
  for (const auto& [name, record] : pcidevices) {
    std::string fields;
    for (const auto& [field, value] : record.fields())
      fields += fmt::format("{}{}: {}", fields.empty() ? "" : ", ", repr(field), valueText(value));
    // The text is longer than its opening brace once an entry has been written, so commas fall
    // between entries only. The outer brace pairs in the format print literal braces around the
    // fields.
    text += fmt::format("{}{}: {{{}}}", text.size() > 1 ? ", " : "", repr(name), fields);
  }
  return text + "}";
}

}  // namespace

FakeControllers KoraTovraHclUtil::GetControllerInfoFromStressOptions(const HostSystem* host) {
  FakeControllers fakes;
  for (const boost::json::value& item : optionList("kora.health.hcl.fake.controllers")) {
    const boost::json::object& entry = item.as_object();
    // The device name is the key for everything that follows: the PCI record, the check for
    // repeats here and the merge in ManipulateControllersWithStressOptions.
    if (!entry.contains("deviceName"))
      throw KoraError("A fake controller of the stress options lacks 'deviceName'");
    auto controller = typedRecord<KoraHclControllerInfo>("tal.host.KoraHclControllerInfo", entry,
                                                         UnknownFields::Ignore);
    // Without a driver name the text "None" is used for the bundle lookup and the file name, here
    // None.txt. The controller's own driverName stays unset.
    std::string driver = controller.driverName.value_or("None");
    // The name becomes a file name in the fake driver folder and nothing else.
    if (driver.empty() || driver == "." || driver == ".." ||
        driver.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
      throw KoraError(
          "A fake controller of the stress options has a driver name that is no file name: " +
          boost::json::serialize(boost::json::value(driver)));
    // Three sources can set the version, and the last one present wins: the entry itself, then the
    // host's bundle, then the text file in the fake driver folder. Swapping these steps changes
    // which one counts.
    if (host)
      if (auto version = installedDriverVersion(*host, driver)) controller.driverVersion = version;
    std::filesystem::path file = std::filesystem::path("usr") / "lib" / "harnel" / "kora" /
                                 "fakedriver" / fmt::format("{}.txt", driver);
    if (std::filesystem::exists(file)) controller.driverVersion = trimmed(readFile(file));
    if (const auto* address = entry.if_contains("pciAddress")) {
      std::vector<std::int64_t> parts = pciAddressParts(*address);
      SourceRecord pci;
      // An id the entry lacks is stored as null. The field names carry no blanks, the same form
      // that dictObject gives to "Vendor ID" and the like.
      pci.set("VendorID", controller.vendorId ? Value(*controller.vendorId) : Value());
      pci.set("DeviceID", controller.deviceId ? Value(*controller.deviceId) : Value());
      pci.set("SubVendorID", controller.subVendorId ? Value(*controller.subVendorId) : Value());
      pci.set("SubDeviceID", controller.subDeviceId ? Value(*controller.subDeviceId) : Value());
      pci.set("Segment", parts[0]);
      pci.set("Bus", parts[1]);
      pci.set("Slot", parts[2]);
      pci.set("Function", parts[3]);
      pci.set("VendorName", "fake vendor");
      pci.set("DeviceName", "fake Device Name");
      fakes.pcidevices[controller.deviceName] = std::move(pci);
    }
    // A repeated device name overwrites the earlier controller where it stands, so the list keeps
    // the first position and the last content. The name is compared before the controller is moved
    // from.
    auto same = std::find_if(fakes.controllers.begin(), fakes.controllers.end(),
                             [&](const auto& c) { return c.deviceName == controller.deviceName; });
    if (same != fakes.controllers.end())
      *same = std::move(controller);
    else
      fakes.controllers.push_back(std::move(controller));
  }
  return fakes;
}

// Works in a fixed order: drop the real controllers if asked, build the fakes, complete them
// through `sysInfo`, then merge. `sysInfo` is changed in place; without one the fakes are merged
// just as the options describe them.
ControllerMap KoraTovraHclUtil::ManipulateControllersWithStressOptions(ControllerMap controllers,
                                                                       SysInfo* sysInfo,
                                                                       const HostSystem* host) {
  std::optional<boost::json::value> hide =
      KoraHealthStressOptions::get("kora.health.hcl.hiderealcontrollers");
  // Only a JSON true hides the real controllers; the text "true" or the number 1 does not. Their
  // entries in `sysInfo` remain.
  if (hide && hide->is_bool() && hide->get_bool()) controllers.clear();
  FakeControllers fakes = GetControllerInfoFromStressOptions(host);
  if (sysInfo) {
    logger().info("Adding following devices: {}", pciMapText(fakes.pcidevices));
    // The fake PCI records have to be in place before the loop below, which looks them up by name
    // and passes `sysInfo` on. A real record of the same name is replaced.
    for (auto& [name, record] : fakes.pcidevices) sysInfo->pcidevices[name] = record;
    for (KoraHclControllerInfo& fake : fakes.controllers) {
      sysInfo->adapterInfo[fake.deviceName] = makeAdapterEntry(*sysInfo, fake.deviceName);
      if (sysInfo->pcidevices.contains(fake.deviceName))
        GetControllerInformation(fake, fake.deviceName, *sysInfo, false);
      // This follows GetControllerInformation, so the mode reflects the disks present after that
      // call. Flags true and false give "Hybrid", true and true give "All Flash"; without disks
      // the mode is left as it was.
      if (!fake.disks.empty()) {
        bool hybrid = std::any_of(fake.disks.begin(), fake.disks.end(),
                                  [](const KoraHclDiskInfo& d) { return d.isSsd == false; });
        fake.diskMode = hybrid ? "Hybrid" : "All Flash";
      }
    }
  }
  // Comes after the `sysInfo` steps because it moves the fakes away. A fake takes the place of a
  // controller of the same name, and the others go to the end.
  for (KoraHclControllerInfo& fake : fakes.controllers) {
    auto same = std::find_if(controllers.begin(), controllers.end(),
                             [&](const auto& c) { return c.deviceName == fake.deviceName; });
    if (same != controllers.end())
      *same = std::move(fake);
    else
      controllers.push_back(std::move(fake));
  }
  return controllers;
}

std::vector<KoraHclNicInfo> KoraTovraHclUtil::GetFakePnicWithStressOption() {
  std::vector<KoraHclNicInfo> nics;
  try {
    boost::json::array fakes = optionList("kora.health.hcl.fake.pnics");
    // Entries are edited before conversion. That is possible because `fakes` is this function's
    // own copy. If the second of three entries is faulty, the result holds just the first.
    for (boost::json::value& item : fakes) {
      boost::json::object& entry = item.as_object();
      if (auto* rdma = entry.if_contains("rdmaConfig"); rdma && rdma->is_object()) {
        // A faked RDMA record says only whether the adapter can do RDMA and which protocol.
        const boost::json::object& given = rdma->get_object();
        // Built apart because `given` refers to the object that is replaced at the end. Dropping
        // the other keys here also keeps them from failing the strict conversion below; a missing
        // rdmaCapable becomes false.
        boost::json::object config;
        const boost::json::value* capable = given.if_contains("rdmaCapable");
        config["rdmaCapable"] = capable ? *capable : boost::json::value(false);
        if (const auto* protocol = given.if_contains("rdmaProtocolCapable"))
          config["rdmaProtocolCapable"] = *protocol;
        *rdma = std::move(config);
      }
      nics.push_back(
          typedRecord<KoraHclNicInfo>("tal.host.KoraHclNicInfo", entry, UnknownFields::Fail));
    }
  } catch (const std::exception&) {
    logWithTrace(logger(), spdlog::level::err, "Error for faking NICs");
  }
  return nics;
}

std::vector<KoraHclCpuInfo> KoraTovraHclUtil::GetFakeCpuWithStressOption() {
  std::vector<KoraHclCpuInfo> cpus;
  // Unlike the network adapter reader, this has no catch: one faulty entry throws, no partial list
  // is returned, and GetCpuInfo fails with it.
  for (const boost::json::value& item : optionList("kora.health.hcl.fake.cpus"))
    cpus.push_back(typedRecord<KoraHclCpuInfo>("tal.host.KoraHclCpuInfo", item.as_object(),
                                               UnknownFields::Fail));
  return cpus;
}

std::vector<KoraHclCpuInfo> KoraTovraHclUtil::GetCpuInfo(const SysInfo& sysInfo) {
  // The fakes replace the host's processors as a whole and are not merged with them. The option is
  // read again on each call.
  std::vector<KoraHclCpuInfo> fakes = GetFakeCpuWithStressOption();
  if (!fakes.empty()) {
    logger().info("Faking cpus from stress option");
    return fakes;
  }
  return sysInfo.cpus;
}

}  // namespace kora
