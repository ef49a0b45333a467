// The network adapter half of KoraTovraHclUtil, and its on-host readers of the quib.

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "binding/TovraCliCommand.h"
#include "hcl/KoraHclUtil.h"
#include "inventory/KoraTovraHclUtil.h"
#include "model/HostMeasures.h"
#include "support/Errors.h"
#include "support/Log.h"
#include "support/Quib.h"
#include "support/Repr.h"
#include "support/ThreadExecProfiler.h"

namespace kora {

namespace {

// Reads network adapters and processors and maps kernel interfaces to the physical adapters behind
// them. GetPhysicalNicInfo takes the stress option's fakes or the host's CLI rows; the Populate
// methods and GetCpuListFromQuib read quib nodes; GetPnicFromHostNetInfo only joins the tables it
// is given. Failures are handled differently: the mapping and the DCB reader log them and keep
// partial results, the adapter list guards each field, while PopulatePnicProps and
// GetCpuListFromQuib let them reach the caller. The JSON helpers accept a null pointer for a
// missing member, so lookups can be nested without checks.
const boost::json::value* member(const boost::json::value& node, std::string_view key) {
  return node.is_object() ? node.get_object().if_contains(key) : nullptr;
}

// Only null and empty containers count as empty; false, 0 and an empty text do not, and isOn
// judges those itself before it comes here.
bool emptyNode(const boost::json::value& node) {
  return node.is_null() || (node.is_object() && node.get_object().empty()) ||
         (node.is_array() && node.get_array().empty());
}

// A missing or null member counts as 0, while text or a fraction such as 1.5 throws.
std::int64_t number(const boost::json::value* value) {
  return value && !value->is_null() ? value->to_number<std::int64_t>() : 0;
}

/// Whether a node reads as on: absent, null, false, zero and empty nodes are off; so a flag may
/// come as a boolean or as a number.
bool isOn(const boost::json::value* value) {
  if (!value || value->is_null()) return false;
  if (value->is_bool()) return value->get_bool();
  if (value->is_number()) return value->to_number<double>() != 0;
  if (value->is_string()) return !value->get_string().empty();
  return !emptyNode(*value);
}

std::optional<std::string> text(const boost::json::value* value) {
  if (!value || value->is_null()) return std::nullopt;
  return std::string(value->as_string());
}

// Uppercase without prefix or padding: 85 becomes "55", 143 becomes "8F" and a missing member "0".
std::string hexText(const boost::json::value* value) { return fmt::format("{:X}", number(value)); }

/// The adapter name a switch or adapter key ends with, after its last "-"; null, with a
/// warning, for a key that names none, which then costs only its own row.
std::optional<std::string> nameOfKey(const std::string& key) {
  // Without a "-", rfind gives npos, and adding 1 wraps to 0, so the whole key is the name:
  // "key-nic0" and "nic0" both give "nic0", while "key-" gives an empty name.
  std::string name = key.substr(key.rfind('-') + 1);
  if (name.empty()) {
    logger().warn("The key '{}' names no adapter; it is left out of the mapping", key);
    return std::nullopt;
  }
  return name;
}

/// Appends the uplinks' names to the interface's entry, creating it.
void appendUplinks(KoraPnicMap& map, const std::string& vnicKey,
                   const std::vector<std::string>& uplinkKeys) {
  std::optional<std::string> vnic = nameOfKey(vnicKey);
  if (!vnic) return;
  auto entry =
      std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == *vnic; });
  // The iterator is taken from insert because growing the vector invalidates older ones. The entry
  // is made before any uplink is added, so an interface without uplinks still gets a row.
  if (entry == map.end()) entry = map.insert(map.end(), {*vnic, {}});
  for (const std::string& uplink : uplinkKeys)
    if (std::optional<std::string> name = nameOfKey(uplink)) entry->second.push_back(*name);
}

std::string mapText(const KoraPnicMap& map) {
  // The opening brace makes the length 1, so a longer text means that a row was written and a
  // comma is due.
  std::string text = "{";
  for (const auto& [vnic, pnics] : map)
    text += fmt::format("{}{}: {}", text.size() > 1 ? ", " : "", repr(vnic), repr(pnics));
  return text + "}";
}

std::vector<std::string> keys(const Array<std::string>& items) {
  return {items.begin(), items.end()};
}

}  // namespace

KoraPnicMap GetPnicFromHostNetInfo(const HostNetworkInfo* netInfo, const VnicPortMap& vsVnicPortMap,
                                   const VnicPortMap& dvsVnicPortMap,
                                   const VnicPortMap& opaqueVnicPortMap) {
  // Declared outside the try block, so rows added before a failure are still returned.
  KoraPnicMap mapping;
  if (!netInfo) return mapping;
  try {
    if (!vsVnicPortMap.empty()) {
      std::map<std::string, std::vector<std::string>> switchUplinks;
      for (const HostVirtualSwitch& vswitch : netInfo->vswitch)
        switchUplinks[vswitch.key] = keys(vswitch.pnic);
      // Standard switches need two steps, from port to switch and from switch to uplinks. A port
      // without a key or a group without a switch is left out, and its interface then gets no row.
      std::map<std::string, std::string> portSwitch;
      for (const HostPortGroup& group : netInfo->portgroup)
        for (const HostPortGroupPort& port : group.port)
          if (port.key && group.vswitch) portSwitch[*port.key] = *group.vswitch;
      // For example, interface "vnic-hnk0" on port "p1" of switch "s1" with the uplink "key-nic0"
      // adds the row hnk0: [nic0].
      for (const auto& [vnicKey, portKey] : vsVnicPortMap) {
        auto vswitch = portSwitch.find(portKey);
        if (vswitch == portSwitch.end()) continue;
        auto uplinks = switchUplinks.find(vswitch->second);
        if (uplinks == switchUplinks.end() || uplinks->second.empty()) continue;
        appendUplinks(mapping, vnicKey, uplinks->second);
      }
    }
    if (!dvsVnicPortMap.empty()) {
      std::map<std::string, std::vector<std::string>> proxyUplinks;
      for (const HostProxySwitch& proxy : netInfo->proxySwitch)
        proxyUplinks[proxy.dvsUuid] = keys(proxy.pnic);
      // The map already holds the switch UUID, so no port lookup is needed. As with standard
      // switches, an interface without uplinks gets no row.
      for (const auto& [vnicKey, uuid] : dvsVnicPortMap) {
        auto uplinks = proxyUplinks.find(uuid);
        if (uplinks == proxyUplinks.end() || uplinks->second.empty()) continue;
        appendUplinks(mapping, vnicKey, uplinks->second);
      }
    }
    if (!opaqueVnicPortMap.empty()) {
      // A network and a switch belong together when the network lists one of the switch's uplink
      // zones; the network then takes all uplinks of that switch, not only those of the zone.
      std::map<std::string, std::vector<std::string>> networkUplinks;
      for (const HostOpaqueSwitch& opaqueSwitch : netInfo->opaqueSwitch)
        for (const HostUplinkZone& zone : opaqueSwitch.pnicZone)
          for (const HostOpaqueNetwork& network : netInfo->opaqueNetwork)
            if (std::find(network.pnicZone.begin(), network.pnicZone.end(), zone.key) !=
                network.pnicZone.end())
              networkUplinks[network.opaqueNetworkId] = keys(opaqueSwitch.pnic);
      for (const auto& [vnicKey, networkId] : opaqueVnicPortMap) {
        auto uplinks = networkUplinks.find(networkId);
        // Unlike the two cases above, an interface whose network has no known uplinks keeps a row,
        // with an empty list.
        appendUplinks(
            mapping, vnicKey,
            uplinks == networkUplinks.end() ? std::vector<std::string>{} : uplinks->second);
      }
    }
    logger().info("Get kora hnknic-pnic mapping {}", mapText(mapping));
  } catch (const std::exception&) {
    logWithTrace(logger(), spdlog::level::err, "Fail to fetch Kora pNIC");
  }
  return mapping;
}

std::vector<KoraHclNicInfo> KoraTovraHclUtil::GetPhysicalNicInfo(const SysInfo&, Profiler*,
                                                                 const HostSystem* host) {
  KORA_THREAD_EXEC_SCOPE("KoraTovraHclUtil");
  // The fakes come before the host check, so they work without a host, and they replace the real
  // list rather than add to it.
  std::vector<KoraHclNicInfo> fakes = GetFakePnicWithStressOption();
  if (!fakes.empty()) {
    logger().info("Faking pnics from stress option");
    return fakes;
  }
  if (!host) throw KoraError("No host to list the network adapters of");
  std::vector<KoraHclNicInfo> nics;
  for (const AnyRecord& row : TovraCliCommand("network.nic", host->stub()).List()) {
    // A field that cannot be read stays unset: an adapter without a speed counts as slow.
    SourceRecord nic = sourceRecord(*row);
    KoraHclNicInfo record;
    // The name is read first because the messages of the later reads quote it. Each field has its
    // own guard, so a bad speed does not cost the driver.
    guardedRead("name of a network adapter",
                [&] { record.deviceName = textField(nic, "Name").value_or(""); });
    guardedRead(fmt::format("link speed of network adapter {}", record.deviceName), [&] {
      if (auto speed = intField(nic, "Speed")) {
        // The throw ends in the surrounding guard, which logs it; the speed stays unset and the
        // adapter stays in the list. The check comes before the narrowing to 32 bits.
        if (!IsLinkSpeed(*speed))
          throw KoraError(fmt::format("Link speed {} Mb/s is no speed", *speed));
        record.nicLinkSpeedInMbps = static_cast<std::int32_t>(*speed);
      }
    });
    guardedRead(fmt::format("driver of network adapter {}", record.deviceName),
                [&] { record.driverName = textField(nic, "Driver"); });
    nics.push_back(std::move(record));
  }
  return nics;
}

void KoraTovraHclUtil::PopulatePnicProps(const std::string& device, KoraHclNicInfo& nicInfo) {
  boost::json::value node = quib()->get(fmt::format("{0}/{1}/properties", QUIB_NET_PNICS, device));
  nicInfo.driverName = text(member(node, "module"));
  nicInfo.driverVersion = text(member(node, "version"));
  nicInfo.fwVersion = text(member(node, "fw_version"));
  // A missing speed becomes 0 and passes through the same check. The texts above are already
  // assigned, so they stay set when the check throws.
  std::int64_t speed = number(member(node, "linkSpeed"));
  if (!IsLinkSpeed(speed)) throw KoraError(fmt::format("Link speed {} Mb/s is no speed", speed));
  nicInfo.nicLinkSpeedInMbps = static_cast<std::int32_t>(speed);
  // The threshold itself qualifies; below it the compatibility list is left as the caller passed
  // it.
  if (speed >= KoraHclUtil::KORA_PEX_PNIC_LINK_SPEED_THRESHOLD_MB)
    nicInfo.koraHostCompatibility =
        std::vector<KoraConfigType>{KoraConfigType::kora, KoraConfigType::koraPex};
}

void KoraTovraHclUtil::PopulatePnicDcbConfig(const std::string& device,
                                             KoraNicRdmaInfo& rdmaConfig) {
  std::string base = fmt::format("{0}/{1}/dcbx/", QUIB_NET_PNICS, device);
  try {
    boost::json::value enabled = quib()->get(base + "dcbEnabled");
    // Being able to read the "dcbEnabled" node is what marks the adapter as RDMA capable, even
    // when DCB is off; if that read throws, the field is not touched.
    rdmaConfig.rdmaCapable = true;
    if (!emptyNode(enabled)) rdmaConfig.dcbEnabled = isOn(member(enabled, "isEnabled"));
    // Covers both false and unset, the latter when the node was empty; the mode and flow control
    // are read only with DCB on.
    if (rdmaConfig.dcbEnabled != true) return;
    static const char* kModes[] = {"INVALID", "PRE-CEE", "CEE", "IEEE"};
    std::int64_t mode = quib()->get(base + "dcbMode").to_number<std::int64_t>();
    // Mode 2 gives "CEE"; a number outside 0 to 3, such as -1 or 7, gives "N/A" and never indexes
    // the table.
    rdmaConfig.dcbMode = mode >= 0 && mode < 4 ? kModes[mode] : "N/A";
    boost::json::value capabilities = quib()->get(base + "capabilities");
    const boost::json::value* pfc = member(capabilities, "priorityFlowControl");
    if (!emptyNode(capabilities) && isOn(pfc)) {
      boost::json::value pfcEnabled = quib()->get(base + "pfcEnabled");
      rdmaConfig.pfcEnabled = isOn(&pfcEnabled);
      if (!*rdmaConfig.pfcEnabled) {
        logger().info("Get dcb config mode:{}", *rdmaConfig.dcbMode);
        return;
      }
      boost::json::value flags = quib()->get(base + "pfcCfg");
      if (flags.is_array()) {
        const boost::json::array& list = flags.get_array();
        // Keeps the position of the first flag that is on: 0, 0, 0, 1, 1 gives "3". With all flags
        // off the field stays unset and is logged as "None".
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (isOn(&list[i])) {
            rdmaConfig.pfcConfig = std::to_string(i);
            break;
          }
        }
      }
    }
    logger().info("Get dcb config mode: {},pfc:{}", *rdmaConfig.dcbMode,
                  rdmaConfig.pfcConfig.value_or("None"));
  } catch (const std::exception& e) {
    // An adapter without this feature is no error, so it returns without logging; fields set
    // before the throw keep their values.
    if (std::string_view(e.what()).find("Not supported") != std::string_view::npos) return;
    logWithTrace(logger(), spdlog::level::err,
                 fmt::format("Error to fetch dcb info for {}", device));
  }
}

std::vector<KoraHclCpuInfo> KoraTovraHclUtil::GetCpuListFromQuib() {
  const std::string base = "/hardware/cpu/";
  // The node is a temporary, so the pointer member returns is valid only within this statement and
  // must be read here. A missing count gives 0 packages and an empty list.
  std::int64_t packages = number(member(quib()->get(base + "cpuInfo"), "numPackages"));
  boost::json::value modelNode = quib()->get(base + "cpuModelName");
  // The model name may come as plain text or as an object with a "value"; it is read once and
  // given to every package.
  std::string model = modelNode.is_string() ? std::string(modelNode.get_string())
                                            : text(member(modelNode, "value")).value_or("");
  std::vector<KoraHclCpuInfo> cpus;
  // Sum of the cores of the packages already read, used as the index of the next package's first
  // entry in cpuList: with 8 cores per package, package 0 reads entry 0 and package 1 entry 8.
  std::int64_t cores = 0;
  for (std::int64_t index = 0; index < packages; ++index) {
    std::int64_t coreNumber =
        number(member(quib()->get(fmt::format("{}packageList/{}", base, index)), "numCores"));
    if (!std::in_range<std::int32_t>(coreNumber) || !std::in_range<std::int32_t>(index))
      throw KoraError(fmt::format("Package {} reports {} cores", index, coreNumber));
    boost::json::value cpu = quib()->get(fmt::format("{}cpuList/{}", base, cores));
    KoraHclCpuInfo record;
    record.packageIndex = static_cast<std::int32_t>(index);
    record.coreNumber = static_cast<std::int32_t>(coreNumber);
    // Family 6, model 85 and stepping 7 give "6.55.7", since each part is written in hexadecimal.
    record.cpuid = fmt::format("{}.{}.{}", hexText(member(cpu, "family")),
                               hexText(member(cpu, "model")), hexText(member(cpu, "stepping")));
    record.model = model;
    cpus.push_back(std::move(record));
    // Must come after the cpuList read above, which needs the sum without this package.
    cores += coreNumber;
  }
  return cpus;
}

}  // namespace kora
