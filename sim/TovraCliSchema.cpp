/*
 * Holds a fixed table of CLI namespaces, with their commands, parameters and output columns, and
 * describes them in the form a host uses for its dynamic types. The table is built on first use
 * and then only read; the find functions hand out pointers into it. Wire and type names are not
 * stored but derived from the dotted namespace name, so lookups and descriptions agree as long as
 * they go through the same naming functions. cliTypeInfo joins the two halves: it finds a
 * namespace by type name and turns its table entry into nested wire values.
 */
#include "sim/TovraCliSchema.h"

#include <cctype>

namespace kora::sim {

namespace {

// Short names for the three column types keep the table below readable.
constexpr const char* S = "xsd:string";
constexpr const char* L = "xsd:long";
constexpr const char* B = "xsd:boolean";

// The base API version in which the host's CLI types first appear.
constexpr const char* kCliTypeVersion = "tal.version.version1";

// Lets the table give columns as plain pairs of literals; the text is copied into the strings of
// each CliField.
std::vector<CliField> fields(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<CliField> out;
  for (auto [name, type] : list) out.push_back({name, type});
  return out;
}

// Makes the usual "List" command: it returns an array and has no key parameter, so one answer
// serves whatever arguments are given.
CliMethod list(std::vector<CliField> columns, std::vector<CliParam> params = {}) {
  return {"List", std::move(params), std::move(columns), true, ""};
}

// Entries written out in full follow the member order of CliMethod: name, parameters, columns,
// returnsArray, keyParam. A parameter is optional unless its third value is false. A keyParam must
// repeat the name of one of the command's parameters: "Get" of nvme.device is keyed by "adapter"
// and returns one record, while "Get" of software.zib is keyed by "zibname" and returns an array.
std::vector<CliNamespace> buildNamespaces() {
  return {
      {"storage.core.device",
       {list(fields({{"Device", S},
                     {"DisplayName", S},
                     {"Vendor", S},
                     {"Model", S},
                     {"Revision", S},
                     {"Size", L},
                     {"IsSSD", B},
                     {"IsLocal", B},
                     {"IsRemovable", B},
                     {"Status", S},
                     {"DevfsPath", S}}),
             {{"device", S}, {"skipslowfields", B}})}},
      {"storage.core.path",
       {list(fields({{"RuntimeName", S},
                     {"Device", S},
                     {"DeviceDisplayName", S},
                     {"Adapter", S},
                     {"Channel", L},
                     {"Target", L},
                     {"LUN", L},
                     {"State", S},
                     {"Transport", S},
                     {"Model", S},
                     {"IsSSD", B}}),
             {{"device", S}})}},
      {"storage.core.adapter",
       {list(fields({{"HBAName", S},
                     {"Driver", S},
                     {"LinkState", S},
                     {"UID", S},
                     {"Capabilities", S},
                     {"Description", S}}))}},
      {"hardware.pci",
       {list(fields({{"Address", S},
                     {"Segment", L},
                     {"Bus", L},
                     {"Slot", L},
                     {"Function", L},
                     {"KernelName", S},
                     {"VendorName", S},
                     {"DeviceName", S},
                     {"VendorID", L},
                     {"DeviceID", L},
                     {"SubVendorID", L},
                     {"SubDeviceID", L},
                     {"DeviceClass", L},
                     {"DeviceClassName", S},
                     {"ModuleName", S}}),
             {{"class", S}, {"mask", S}})}},
      {"system.version",
       {{"Get",
         {},
         fields({{"Product", S}, {"Version", S}, {"Build", S}, {"Update", S}, {"Patch", S}}),
         false,
         ""}}},
      {"software.zib",
       {{"Get",
         {{"rebootingimage", B}, {"zibname", S, false}},
         fields(
             {{"Name", S}, {"Version", S}, {"Vendor", S}, {"AcceptanceLevel", S}, {"Summary", S}}),
         true,
         "zibname"}}},
      {"nvme.adapter",
       {list(fields({{"Adapter", S},
                     {"AdapterQualifiedName", S},
                     {"TransportType", S},
                     {"Driver", S},
                     {"AssociatedDevices", S}}))}},
      {"nvme.device",
       {list(fields({{"HBAName", S}, {"Status", S}, {"Signature", S}})),
        {"Get",
         {{"adapter", S, false}},
         fields({{"PCIVendorID", L},
                 {"PCISubsystemVendorID", L},
                 {"SerialNumber", S},
                 {"ModelNumber", S},
                 {"FirmwareRevision", S},
                 {"ControllerID", L},
                 {"NumberofNamespaces", L}}),
         false,
         "adapter"}}},
      {"network.nic",
       {list(fields({{"Name", S},
                     {"PCIDevice", S},
                     {"Driver", S},
                     {"AdminStatus", S},
                     {"LinkStatus", S},
                     {"Speed", L},
                     {"Duplex", S},
                     {"MACAddress", S},
                     {"MTU", L},
                     {"Description", S}}))}},
      {"kora.storage",
       {list(fields({{"Device", S},
                     {"UUID", S},
                     {"DiskGroupUUID", S},
                     {"IsCapacityTier", B},
                     {"IsSSD", B}}))}},
      {"kora.network", {list(fields({{"Interface", S}, {"TrafficType", S}, {"IPProtocol", S}}))}},
      {"kora.cluster",
       {{"Get",
         {},
         fields({{"Enabled", B}, {"LocalNodeUUID", S}, {"SubClusterUUID", S}}),
         false,
         ""}}},
      {"network.firewall",
       {{"Get", {}, fields({{"Enabled", B}, {"DefaultAction", S}, {"Loaded", B}}), false, ""}}},
      {"network.firewall.ruleset", {list(fields({{"Name", S}, {"Enabled", B}}))}},
      {"vm.process",
       {list(fields({{"WorldID", L}, {"ProcessID", L}, {"DisplayName", S}, {"ConfigFile", S}}))}},
      {"rdma.device",
       {list(fields({{"Name", S},
                     {"Driver", S},
                     {"State", S},
                     {"MTU", L},
                     {"Speed", S},
                     {"PairedUplink", S},
                     {"Description", S}}))}},
  };
}

// "storage.core.device" gives "StorageCoreDevice".
std::string camelJoin(std::string_view dotted) {
  // Dots are dropped and the letter after each becomes upper case; other letters keep their case.
  // The flag starts out true so that the first letter is raised as well, and "vm.process" gives
  // "VmProcess".
  std::string out;
  bool upper = true;
  for (char c : dotted) {
    if (c == '.') {
      upper = true;
      continue;
    }
    // toupper is only defined for unsigned char values and EOF, so a char that may be negative is
    // converted first.
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

WireValue str(std::string_view text) { return WireValue::string(std::string(text)); }

// Describes a name with a type. The same record serves for command parameters, for the columns of
// a result and for a command's return value.
WireValue paramInfo(const std::string& name, const std::string& type, bool optional) {
  return WireValue::object(
      "DynamicTypeParamInfo",
      {{"name", str(name)}, {"type", str(type)}, {"optional", WireValue::boolean(optional)}});
}

// Describes a record type with one property per column. The columns are all marked optional, so a
// record may leave some out.
WireValue dataTypeInfo(const std::string& name, const std::string& wireName,
                       const std::string& base, const std::vector<CliField>& columns) {
  WireValue properties = WireValue::array("ArrayOfDynamicTypeParamInfo");
  for (const auto& column : columns) properties.append(paramInfo(column.name, column.type, true));
  return WireValue::object("DynamicTypeDataTypeInfo", {{"name", str(name)},
                                                       {"wsdlName", str(wireName)},
                                                       {"base", str(base)},
                                                       {"version", str(kCliTypeVersion)},
                                                       {"property", std::move(properties)}});
}

}  // namespace

const std::vector<CliNamespace>& tovraCliNamespaces() {
  // Initialised once, even when several threads make the first call together. The vector is not
  // changed afterwards, which keeps the pointers from the find functions valid until the program
  // ends.
  static const std::vector<CliNamespace> namespaces = buildNamespaces();
  return namespaces;
}

// The match is exact and case-sensitive, over the full dotted name: "storage.core" finds nothing,
// although longer names start with it.
const CliNamespace* findCliNamespace(std::string_view ns) {
  for (const auto& candidate : tovraCliNamespaces()) {
    if (candidate.ns == ns) return &candidate;
  }
  return nullptr;
}

// A wire name cannot be turned back into a namespace, because the dots are gone and letters have
// changed case. So the wire name of each candidate is built and compared. Two namespaces that
// differ only in where the dots stand could clash, and the first in the table would win.
const CliNamespace* findCliNamespaceByWireType(std::string_view wireType) {
  for (const auto& candidate : tovraCliNamespaces()) {
    if (cliManagedWireName(candidate.ns) == wireType) return &candidate;
  }
  return nullptr;
}

std::string cliManagedTypeName(std::string_view ns) { return "tal.TovraCLI." + std::string(ns); }

std::string cliManagedWireName(std::string_view ns) { return "TovraCLI" + camelJoin(ns); }

// For "List" of storage.core.device this gives "tal.TovraCLI.storage.core.device.ListResult".
std::string cliResultTypeName(std::string_view ns, const CliMethod& method) {
  return cliManagedTypeName(ns) + "." + method.name + "Result";
}

// The wire form has no dot before the command: "TovraCLIStorageCoreDeviceListResult". cliTypeInfo
// uses it both for a command's return type and for the record's own description, which is how a
// reader gets from one to the other.
std::string cliResultWireName(std::string_view ns, const CliMethod& method) {
  return cliManagedWireName(ns) + method.name + "Result";
}

WireValue cliTypeInfo(std::string_view typeName, const CliColumnGaps& gaps) {
  WireValue managedTypes = WireValue::array("ArrayOfDynamicTypeManagedTypeInfo");
  WireValue dataTypes = WireValue::array("ArrayOfDynamicTypeDataTypeInfo");
  // Tested before the prefix, because the fault's name starts with "tal.TovraCLI." too and would
  // otherwise be looked up as a namespace called "CLIFault", giving an unset value.
  if (typeName == kCliFaultType) {
    dataTypes.append(dataTypeInfo(std::string(kCliFaultType), std::string(kCliFaultWireName),
                                  "quill.MethodFault", {{"errMsg", "ArrayOfString"}}));
  } else {
    constexpr std::string_view kPrefix = "tal.TovraCLI.";
    // Searching from position 0 makes this a plain starts-with test. Both early returns give an
    // unset value, not an empty description.
    if (typeName.rfind(kPrefix, 0) != 0) return {};
    const CliNamespace* ns = findCliNamespace(typeName.substr(kPrefix.size()));
    if (!ns) return {};
    WireValue methods = WireValue::array("ArrayOfDynamicTypeMethodInfo");
    for (const auto& method : ns->methods) {
      WireValue params = WireValue::array("ArrayOfDynamicTypeParamInfo");
      for (const auto& param : method.params) {
        params.append(paramInfo(param.name, param.type, param.optional));
      }
      std::string result = cliResultWireName(ns->ns, method);
      // Only the return type takes the array form. The record described further down keeps the
      // plain name, being the type of one element.
      if (method.returnsArray) result = arrayTypeOf(result);
      methods.append(WireValue::object("DynamicTypeMethodInfo",
                                       {{"name", str(method.name)},
                                        {"wsdlName", str(method.name)},
                                        {"version", str(kCliTypeVersion)},
                                        {"paramTypeInfo", std::move(params)},
                                        {"returnTypeInfo", paramInfo("result", result, true)}}));
      // Works on a copy, since the table is shared by all callers and gaps belong to one call.
      std::vector<CliField> columns = method.fields;
      if (auto gap = gaps.find(ns->ns); gap != gaps.end()) {
        // Gaps apply to a whole namespace, so a listed column disappears from the result of each
        // of its commands. Parameters are left alone, even one with the same name as a missing
        // column.
        std::erase_if(columns, [&](const CliField& c) { return gap->second.count(c.name) > 0; });
      }
      dataTypes.append(dataTypeInfo(cliResultTypeName(ns->ns, method),
                                    cliResultWireName(ns->ns, method), "quill.DynamicData",
                                    columns));
    }
    managedTypes.append(WireValue::object("DynamicTypeManagedTypeInfo",
                                          {{"name", str(cliManagedTypeName(ns->ns))},
                                           {"wsdlName", str(cliManagedWireName(ns->ns))},
                                           {"base", str("quill.ManagedObject")},
                                           {"version", str(kCliTypeVersion)},
                                           {"method", std::move(methods)}}));
  }
  // The fault path arrives here with an empty list of managed types and a single data type. A
  // namespace gives one managed type and one data type per command.
  return WireValue::object("DynamicTypeInfo", {{"managedTypeInfo", std::move(managedTypes)},
                                               {"dataTypeInfo", std::move(dataTypes)}});
}

}  // namespace kora::sim
