/*
 * Gathers a host's storage, adapter, version and CPU facts on the host itself, from two sources:
 * the JSON output of the local CLI and the nodes of the quib tree. Commands that read go through
 * runLocalCli and parseOutput, and GetDataFromLocalcli combines their rows with quib data into one
 * SysInfo, which GetHardwareInfoFromLocalcli feeds to the shared GetHardwareInfo. The quib readers
 * build source records directly; the path list needs the device list first, because it copies the
 * SSD flag from there. A failed read command throws KoraError, while an unreadable capacity or
 * queue depth is logged and left out. The last two functions change the host: they mark disks and
 * edit a firewall ruleset.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <limits>

#include "binding/MoroUtil.h"
#include "binding/TovraCliCommand.h"
#include "inventory/KoraTovraHclUtil.h"
#include "support/Errors.h"
#include "support/KoraHealthUtil.h"
#include "support/Log.h"
#include "support/Quib.h"
#include "support/StringUtil.h"

namespace kora {

namespace {

constexpr const char* kLocalCli = "/bin/localcli";
// The trailing slash is needed here and on the next two paths: child names are appended directly,
// as in "{}{}/info".
constexpr const char* kDevices = "/storage/scsifw/devices/";
constexpr const char* kPaths = "/storage/scsifw/paths/";
constexpr const char* kAdapters = "/storage/scsifw/adapters/";
constexpr const char* kNvmeAdapters = "/storage/psa/transport/nvme/adapters/";
// Blocks of a 512-byte-sector disk of 50 marketed gigabytes, and the blocks each further
// gigabyte adds (the IDEMA LBA count rule).
constexpr double kIdemaBaseBlocks = 97696368;
// Lets deviceSize turn a sector count back into the marketed size: 1953525168 blocks are 950 steps
// above the base, which gives 950 + 50 = 1000 gigabytes.
constexpr double kIdemaBlocksPerGb = 1953504;

// The pointer refers into `node` and is valid only as long as that node lives. A node that is no
// object gives null, so callers need not check the kind first.
const boost::json::value* member(const boost::json::value& node, std::string_view key) {
  return node.is_object() ? node.get_object().if_contains(key) : nullptr;
}

/// The member as text; null when absent or not text.
std::optional<std::string> textMember(const boost::json::value& node, std::string_view key) {
  const boost::json::value* value = member(node, key);
  if (value && value->is_string()) return std::string(value->get_string());
  return std::nullopt;
}

/// The member as an integer; throws KoraError when it is absent or no whole number.
std::int64_t intMember(const boost::json::value& node, std::string_view key) {
  const boost::json::value* value = member(node, key);
  if (!value) throw KoraError(fmt::format("No {}", key));
  try {
    // to_number refuses fractions, texts and numbers too large for the type by throwing; the
    // handler turns this into a KoraError, the one type GetCoreDeviceListFromQuib catches per
    // device.
    return value->to_number<std::int64_t>();
  } catch (const std::exception&) {
    throw KoraError(
        fmt::format("{} is not a whole number: {}", key, boost::json::serialize(*value)));
  }
}

/// The size in bytes of `numBlocks` blocks of `blockSize` bytes; throws KoraError when the
/// figures are negative or the product does not fit.
std::int64_t deviceSize(std::int64_t blockSize, std::int64_t numBlocks) {
  // Rejecting negatives here keeps two negative figures from multiplying into a plausible positive
  // size below.
  if (blockSize < 0 || numBlocks < 0)
    throw KoraError(fmt::format("Negative capacity {} x {}", blockSize, numBlocks));
  // Disks with 512-byte sectors report the rounded marketed size instead of the raw product. A
  // count of 0 gives about -0.01 before rounding and so ends as 0, not as a negative size.
  if (blockSize == DISK_SECTOR_SIZE_512_BYTES) {
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    double gb = std::nearbyint(
        (static_cast<double>(numBlocks) - kIdemaBaseBlocks) / kIdemaBlocksPerGb + 50);
    double bytes = gb * static_cast<double>(GBOnPackage);
    // The limit lies just under the 64-bit maximum of about 9.223e18, so neither the cast nor the
    // integer product below can overflow. Writing the test as a negated "less than" would also
    // reject a NaN.
    if (!(std::fabs(bytes) < 9.2e18))
      throw KoraError(fmt::format("Capacity out of range: {}", numBlocks));
    return static_cast<std::int64_t>(gb) * GBOnPackage;
  }
  std::int64_t size = 0;
  // The builtin returns true when the exact product does not fit in `size`, so the check involves
  // no signed overflow itself.
  if (__builtin_mul_overflow(blockSize, numBlocks, &size))
    throw KoraError(fmt::format("Capacity out of range: {} x {}", blockSize, numBlocks));
  return size;
}

std::string joinWords(const std::vector<std::string>& words) {
  return fmt::format("{}", fmt::join(words, " "));
}

// Takes the options in the order the LocalCli overloads use, so that runLocalCli can build them in
// one expression.
KoraHealthUtil::RunCmdOptions runOptions(bool log_enable, double timeout, bool use_host_tmp) {
  KoraHealthUtil::RunCmdOptions options;
  options.log_enable = log_enable;
  options.timeout = timeout;
  options.use_host_tmp = use_host_tmp;
  return options;
}

/// Runs the local CLI with the words; the result when the status is 0.
CommandResult runLocalCli(const std::vector<std::string>& words, bool log_enable, double timeout,
                          bool use_host_tmp) {
  // The formatter option has to come before the command words, and parseOutput depends on it to
  // receive JSON.
  std::vector<std::string> argv{kLocalCli, "--formatter=json"};
  argv.insert(argv.end(), words.begin(), words.end());
  return KoraHealthUtil::RunCmd(argv, runOptions(log_enable, timeout, use_host_tmp));
}

// The words serve only the error message, so that a parse failure names the command that caused
// it.
boost::json::value parseOutput(const std::vector<std::string>& words, const std::string& output) {
  try {
    return boost::json::parse(output);
  } catch (const std::exception& e) {
    throw KoraError(fmt::format("localcli {} gave no JSON: {}", joinWords(words), e.what()));
  }
}

}  // namespace

// Converts recursively, so nested arrays keep their shape. An unset value, or one of a kind not
// tested here, becomes JSON null rather than an error.
boost::json::value jsonOfValue(const Value& value) {
  if (value.is<std::string>()) return boost::json::string(value.asString());
  if (value.is<bool>()) return value.asBool();
  if (value.is<std::int64_t>()) return value.asInt();
  if (value.is<double>()) return value.as<double>();
  if (value.is<ValueArray>()) {
    boost::json::array items;
    for (const Value& item : value.asArray()) items.push_back(jsonOfValue(item));
    return items;
  }
  return nullptr;
}

boost::json::value KoraTovraHclUtil::LocalCli(const std::vector<std::string>& words,
                                              bool log_enable, double timeout, bool use_host_tmp) {
  CommandResult result = runLocalCli(words, log_enable, timeout, use_host_tmp);
  // The status is checked before parsing, so a failed command is reported by its code and not as
  // bad JSON.
  if (result.status != 0)
    throw KoraError(fmt::format("localcli {} failed: rc = {}", joinWords(words), result.status));
  return parseOutput(words, result.output);
}

boost::json::value KoraTovraHclUtil::LocalCli(const std::string& cmd, bool log_enable,
                                              double timeout, bool use_host_tmp) {
  // Splits the line into words and passes them on. An argument that must stay whole whatever it
  // contains belongs in the vector overload, as in GetSmartStatsFromLocalcli.
  return LocalCli(KoraHealthUtil::commandWords(cmd), log_enable, timeout, use_host_tmp);
}

boost::json::value KoraTovraHclUtil::RunLocalcli(const std::string& cmd, bool log_enable,
                                                 double timeout, bool use_host_tmp) {
  return LocalCli(cmd, log_enable, timeout, use_host_tmp);
}

boost::json::value KoraTovraHclUtil::GetStorageDeviceInfoFromLocalcli(bool use_host_tmp) {
  Profiler profiler;
  auto scope = profiler.run("GetStorageDeviceInfoFromLocalcli");
  return LocalCli("storage core device list --skip-slow-fields", true, 120, use_host_tmp);
}

boost::json::value KoraTovraHclUtil::GetSmartStatsFromLocalcli(const std::string& device,
                                                               bool use_host_tmp) {
  // The device name is one argument, so no name can add options of its own.
  std::vector<std::string> words{"storage", "core", "device", "smart", "get", "-d", device};
  // Calls runLocalCli rather than LocalCli because a failure here carries the command's own error
  // text, which LocalCli would replace by the status. Without such text the message is empty.
  CommandResult result = runLocalCli(words, true, 15, use_host_tmp);
  if (result.status != 0) throw KoraError(result.error.value_or(""));
  return parseOutput(words, result.output);
}

// Runs the four list commands and then the two quib reads. None of their exceptions is caught
// here, so one failing source ends the whole collection.
SysInfo KoraTovraHclUtil::GetDataFromLocalcli(bool use_host_tmp, Profiler& profiler) {
  std::vector<SourceRecord> paths, adapters, disks, versions;
  {
    // The results are declared outside the braces so that they outlive this scope object, which
    // ends with the block and keeps the command phase apart from the quib phases.
    auto scope = profiler.run("localcli");
    paths = convertToObjectsFromDict(LocalCli("storage core path list", true, 0, use_host_tmp));
    adapters =
        convertToObjectsFromDict(LocalCli("storage core adapter list", true, 0, use_host_tmp));
    versions = convertToObjectsFromDict(LocalCli("system version get", true, 0, use_host_tmp));
    disks = convertToObjectsFromDict(LocalCli("storage core device list", true, 0, use_host_tmp));
  }
  std::vector<std::string> nvmeAdapters;
  {
    auto scope = profiler.run("_GetNvmeAdapterAliasesFromQuib");
    nvmeAdapters = GetNvmeAdapterAliasesFromQuib();
  }
  std::vector<KoraHclCpuInfo> cpus;
  {
    auto scope = profiler.run("_GetCpuListFromQuib");
    cpus = GetCpuListFromQuib();
  }
  std::optional<SourceRecord> version;
  // The command's output is converted as a list, of which only the first record is used; an empty
  // list leaves the version unset.
  if (!versions.empty()) version = versions.front();
  // Paths, disks, aliases and CPUs are moved out, so they must not be read after this call.
  return GetSysInfoFromData(std::move(paths), adapters, version, std::move(disks),
                            std::move(nvmeAdapters), std::move(cpus), std::nullopt, false, nullptr,
                            profiler);
}

KoraHostHclInfo KoraTovraHclUtil::GetHardwareInfoFromLocalcli(bool use_host_tmp) {
  Profiler profiler;
  profiler.reset();
  // The collector ignores the host and both flags, which is why a null host can be passed below.
  // It captures use_host_tmp by value and so does not depend on this frame.
  auto collector = [use_host_tmp](const HostSystem*, bool, bool, Profiler& p) {
    return GetDataFromLocalcli(use_host_tmp, p);
  };
  return GetHardwareInfo(nullptr, collector, false, true, true, true, &profiler, true);
}

// Lists one record per child node. Model and Size are left out when blank or unreadable, but an
// exception from reading the info node itself is not caught and ends the whole list.
std::vector<SourceRecord> KoraTovraHclUtil::GetCoreDeviceListFromQuib() {
  std::vector<SourceRecord> devices;
  for (const std::string& name : quib()->listChildren(kDevices)) {
    boost::json::value info = quib()->get(fmt::format("{}{}/info", kDevices, name));
    SourceRecord device;
    device.set("Device", name);
    const boost::json::value* ssd = member(info, "isSSD");
    // Only the number 1 counts as an SSD; a missing or non-numeric node gives false, so the field
    // is set on each record.
    device.set("IsSSD", ssd && ssd->is_number() && ssd->to_number<double>() == 1);
    std::string model = trimmed(textMember(info, "model").value_or(""));
    if (!model.empty()) device.set("Model", model);
    // The catch covers the capacity alone: a device with missing, negative or oversized figures
    // stays in the list without a Size.
    try {
      const boost::json::value* capacity = member(info, "capacity");
      if (!capacity) throw KoraError("No capacity");
      device.set("Size",
                 deviceSize(intMember(*capacity, "blockSize"), intMember(*capacity, "numBlocks")));
    } catch (const KoraError& e) {
      logger().info("Failed to read the capacity of device {}: {}", name, e.what());
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

// `disks` should come from GetCoreDeviceListFromQuib or carry the same Device and IsSSD fields.
// Unlike the device list, a fact that is missing here is still set, as an unset value.
std::vector<SourceRecord> KoraTovraHclUtil::GetCorePathListFromQuib(
    const std::vector<SourceRecord>& disks) {
  std::vector<SourceRecord> paths;
  for (const std::string& name : quib()->listChildren(kPaths)) {
    boost::json::value info = quib()->get(fmt::format("{}{}/info", kPaths, name));
    boost::json::value uid = quib()->get(fmt::format("{}{}/pathUid", kPaths, name));
    SourceRecord path;
    std::optional<std::string> device = textMember(uid, "deviceUid");
    path.set("Adapter",
             textMember(info, "adapterName") ? Value(*textMember(info, "adapterName")) : Value());
    path.set("Device", device ? Value(*device) : Value());
    const boost::json::value* target = member(info, "targetId");
    // A target of another kind, such as text, is treated like a missing one.
    path.set("Target", target && target->is_int64() ? Value(target->get_int64()) : Value());
    path.set("Model", textMember(info, "model") ? Value(*textMember(info, "model")) : Value());
    Value isSsd;
    for (const SourceRecord& disk : disks) {
      std::optional<std::string> diskName = textField(disk, "Device");
      // The device name need only occur somewhere within the path's uid: a disk "d1" matches the
      // uid "x.d1". The first match in list order wins, and a path without a match keeps an unset
      // IsSSD.
      if (device && diskName && device->find(*diskName) != std::string::npos) {
        isSsd = disk.get("IsSSD");
        break;
      }
    }
    path.set("IsSSD", isSsd);
    paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<SourceRecord> KoraTovraHclUtil::GetCoreAdapterListFromQuib() {
  std::vector<SourceRecord> adapters;
  for (const std::string& name : quib()->listChildren(kAdapters)) {
    boost::json::value info = quib()->get(fmt::format("{}{}/info", kAdapters, name));
    SourceRecord adapter;
    // The adapter's name is that of its node, not a member of the info; the driver alone comes
    // from there.
    adapter.set("HBAName", name);
    std::optional<std::string> driver = textMember(info, "driverName");
    adapter.set("Driver", driver ? Value(*driver) : Value());
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::vector<std::string> KoraTovraHclUtil::GetNvmeAdapterAliasesFromQuib() {
  return quib()->listChildren(kNvmeAdapters);
}

// Takes the version from the quib completely or not at all: a single missing key abandons the
// partial record and asks the system.version command through `conn`. Failures of that command
// reach the caller.
SourceRecord KoraTovraHclUtil::GetHostVersionFromQuib(const std::shared_ptr<StubAdapter>& conn) {
  try {
    boost::json::value node = quib()->get("/system/version");
    SourceRecord version;
    // The first entry spells out std::pair because the element type of the list is deduced from
    // it; the others follow as plain braces.
    for (auto [field, key] : {std::pair{"Build", "buildVersion"},
                              {"Patch", "releasePatch"},
                              {"Product", "product"},
                              {"Update", "releaseUpdate"},
                              {"Version", "productVersion"}}) {
      const boost::json::value* value = member(node, key);
      if (!value) throw KoraError(fmt::format("No {}", key));
      // Other kinds are serialized, so the fields end up as text: the number 3 becomes "3".
      version.set(field, value->is_string() ? Value(std::string(value->get_string()))
                                            : Value(boost::json::serialize(*value)));
    }
    return version;
  } catch (const std::exception& e) {
    logger().warn("Failed to get host version from Quib. {}", e.what());
    return sourceRecord(TovraCliCommand("system.version", conn).Get().asRecord());
  }
}

// Callers get null for a failed read, a missing qInfo or a depth that is no whole number; the log
// tells which it was.
std::optional<std::int64_t> KoraTovraHclUtil::LookupControllerQueueDepth(
    const std::string& controller) {
  try {
    boost::json::value stats = quib()->get(fmt::format("{}{}/stats", kAdapters, controller));
    const boost::json::value* qInfo = member(stats, "qInfo");
    if (!qInfo) throw KoraError("No qInfo");
    return intMember(*qInfo, "maxQueueDepth");
  } catch (const std::exception& e) {
    logger().info("Failed to lookup the queue depth of the controller {}: {}", controller,
                  e.what());
    return std::nullopt;
  }
}

boost::json::array KoraTovraHclUtil::convertPciDeviceToMap(
    const std::vector<SourceRecord>& pcidevices) {
  boost::json::array maps;
  for (const SourceRecord& pci : pcidevices) {
    boost::json::object map;
    for (std::string key : {"Vendor ID", "Device ID", "SubVendor ID", "SubDevice ID",
                            "Hnkernel Name", "Module Name", "Device Name"}) {
      std::string field = key;
      // The record's fields are named like the output keys without their spaces: "Vendor ID" is
      // read from "VendorID" but written under "Vendor ID".
      std::erase(field, ' ');
      map[key] = jsonOfValue(pci.get(field));
    }
    maps.push_back(std::move(map));
  }
  return maps;
}

// Starts the tasks for the whole map before waiting for the first, so they can overlap on the
// host. An exception while starting one leaves the earlier ones started but not waited for.
void KoraTovraHclUtil::RemediateSsdMarking(const HostStorageSystem& ss, const SysInfo&,
                                           const std::map<std::string, SsdMarking>& targetToDisk) {
  std::vector<ManagedObject> tasks;
  for (const auto& [target, marking] : targetToDisk) {
    WireValue task = ss.invoke(marking.isSsd ? "MarkAsSsd_Task" : "MarkAsNonSsd_Task",
                               {{"scsiDiskUuid", WireValue::string(marking.diskUuid)}});
    // Turns the returned reference into an object that WaitForTask can follow.
    tasks.push_back(ss.related(task.asRef()));
  }
  for (const ManagedObject& task : tasks) WaitForTask(task);
}

// Accepts exactly "true" or "false". The value is checked before the runner, so a wrong one throws
// even where no command can run.
void KoraTovraHclUtil::setTovraupdateFirewallRule(const std::string& enabled) {
  std::string action;
  if (enabled == "true")
    action = "add";
  else if (enabled == "false")
    action = "remove";
  else
    throw KoraError(fmt::format("Invalid value for enabled: {}", enabled));
  // Without a command runner the request is silently dropped.
  if (!commandRunner()->present()) return;
  std::vector<std::string> words{"network", "firewall", "ruleset",    "client",
                                 action,    "-r",       "tovraupdate"};
  // Built before the run because both kinds of failure below use it.
  std::string failed = fmt::format("Failed to execute \"tovracli {}\"", joinWords(words));
  std::vector<std::string> argv{kLocalCli};
  argv.insert(argv.end(), words.begin(), words.end());
  CommandResult result;
  try {
    result = commandRunner()->run(argv, 0);
  } catch (const std::exception& e) {
    throw KoraError(fmt::format("{} with error ({})", failed, e.what()));
  }
  // A command that ran but returned a non-zero status is only logged, while one that could not be
  // run throws above; callers cannot learn of the former.
  if (result.status != 0) logger().info("{} with status {}", failed, result.status);
}

}  // namespace kora
