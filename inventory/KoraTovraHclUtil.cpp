/*
 * Reads a host's storage, PCI, version and processor data and turns the rows into one SysInfo,
 * from which the host record is then assembled. GetHardwareInfoFromTovracli drives the run:
 * GetDataFromTovracli makes the CLI types known and collects raw rows, and GetSysInfoFromData
 * filters them and indexes them by adapter and device name. Rows travel as SourceRecord, and the
 * typed field getters throw when a field holds the wrong kind. guardedRead turns such a throw into
 * a warning, so one bad row is dropped while the run goes on. Without a version record the build
 * throws.
 */
#include "inventory/KoraTovraHclUtil.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <boost/json/serialize.hpp>
#include <regex>

#include "binding/DynamicTypeImporter.h"
#include "binding/MoroUtil.h"
#include "binding/TovraCliCommand.h"
#include "inventory/VendorToolAbstraction.h"
#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/KoraConfigUtil.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Log.h"
#include "support/Quib.h"
#include "support/ThreadExecProfiler.h"

namespace kora {

namespace {

constexpr const char* kReleaseOverride = "kora.health.hcl.override.tovrarelease";

std::vector<SourceRecord> sourceRecords(const std::vector<AnyRecord>& rows) {
  std::vector<SourceRecord> records;
  records.reserve(rows.size());
  for (const AnyRecord& row : rows) records.push_back(sourceRecord(*row));
  return records;
}

std::vector<SourceRecord> listSource(const std::shared_ptr<StubAdapter>& conn, const char* ns,
                                     TovraCliCommand::Arguments args = {}) {
  return sourceRecords(TovraCliCommand(ns, conn).List(args));
}

// Integers are taken beside texts, so an update given as the number 3 or as "3" reads the same.
// Kinds such as flags or lists throw, which VersionString turns into a null result.
std::string valueText(const Value& value) {
  if (value.is<std::string>()) return value.asString();
  if (value.is<std::int64_t>()) return std::to_string(value.asInt());
  if (value.isNull()) return "None";
  throw KoraError(fmt::format("a {} where text was expected", value.kindName()));
}

// The two ends of a storage path as its row names them.
struct PathEnds {
  // Null marks a path that names no device. Such a path is still kept, and GetSysInfoFromData
  // files it under the empty name.
  std::optional<std::string> device;
  std::string adapter;
};

// Empty pieces are kept and the result has at least one element: "7..1" gives "7", "" and "1", and
// an empty text gives one empty piece. Callers that do not want empty pieces drop them themselves.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

const std::map<std::string, std::string> KoraTovraHclUtil::HclVersionMap = {
    {"Tovra 6.5", "Kora 6.6"}};

const SourceRecord* SysInfo::adapter(const std::string& name) const {
  // A linear search, since the adapters are held in list order and not in a map. The returned
  // pointer refers into that vector and is good only until the vector changes.
  for (const auto& [adapterName, record] : adapters)
    if (adapterName == name) return &record;
  return nullptr;
}

SourceRecord sourceRecord(const DataObject& row) {
  SourceRecord record;
  for (auto& [name, value] : IterProperties(row)) record.set(name, std::move(value));
  return record;
}

namespace {

/// The row's field as a T; null when unset. Throws KoraError naming `what` for another kind.
template <class T>
std::optional<T> typedField(const SourceRecord& record, std::string_view field,
                            std::string_view what) {
  // No conversion takes place: the text "5" is refused where an integer is asked for. Null covers
  // both a field the row lacks and one that was set to null.
  Value value = record.get(field);
  if (value.isNull()) return std::nullopt;
  if (!value.is<T>())
    throw KoraError(fmt::format("Field {} holds a {}, not {}", field, value.kindName(), what));
  return value.as<T>();
}

}  // namespace

std::optional<std::string> textField(const SourceRecord& record, std::string_view field) {
  return typedField<std::string>(record, field, "text");
}

std::optional<std::int64_t> intField(const SourceRecord& record, std::string_view field) {
  return typedField<std::int64_t>(record, field, "an integer");
}

std::optional<bool> boolField(const SourceRecord& record, std::string_view field) {
  return typedField<bool>(record, field, "a flag");
}

// Whatever `read` assigned before it threw stays assigned. A caller that reads two fields in one
// go therefore has to discard both on false, as the storage path loop does with its `continue`.
bool guardedRead(std::string_view what, const std::function<void()>& read) {
  try {
    read();
    return true;
  } catch (const std::exception& e) {
    logger().warn("Failed to read the {}: {}", what, e.what());
    return false;
  }
}

namespace {

Value valueFromJsonScalar(const boost::json::value& json) {
  switch (json.kind()) {
    case boost::json::kind::null:
      return nullptr;
    case boost::json::kind::bool_:
      return json.get_bool();
    case boost::json::kind::int64:
      return json.get_int64();
    case boost::json::kind::uint64:
      return json.get_uint64();
    case boost::json::kind::double_:
      return json.get_double();
    case boost::json::kind::string:
      return std::string_view(json.get_string());
    // Lists are converted element by element through the same function, so lists within lists
    // work, while an object at any depth ends in the throw below.
    case boost::json::kind::array: {
      ValueArray items;
      for (const auto& item : json.get_array()) items.push_back(valueFromJsonScalar(item));
      return items;
    }
    case boost::json::kind::object:
      break;
  }
  throw KoraError("A nested object cannot be a field of a source record");
}

}  // namespace

SourceRecord dictObject(const boost::json::object& map) {
  SourceRecord record;
  for (const auto& [key, value] : map) {
    std::string name(key);
    // Brings the local CLI's column titles to the field names the rest of the code asks for:
    // "Vendor ID" becomes "VendorID". Other white space is kept.
    std::erase(name, ' ');
    record.set(name, valueFromJsonScalar(value));
  }
  return record;
}

std::vector<SourceRecord> convertToObjectsFromDict(const boost::json::value& value) {
  std::vector<SourceRecord> records;
  // A lone map gives a list of one. A text, number or null gives an empty list and no error,
  // whereas a non-map inside an array throws and loses the rows converted before it.
  if (value.is_object()) {
    records.push_back(dictObject(value.get_object()));
  } else if (value.is_array()) {
    for (const auto& item : value.get_array()) {
      if (!item.is_object()) throw KoraError("A listed row is not a map");
      records.push_back(dictObject(item.get_object()));
    }
  }
  return records;
}

std::string sha1sum(const std::string& filename) {
  // The smart pointer frees the context on every way out, including an exception from reading the
  // file.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1)
    throw KoraError("Cannot start a SHA-1 digest");
  // The file is digested piece by piece, so a large one need not fit in memory. The first callback
  // receives a size that the digest has no use for.
  readFilePieces(
      filename, [](std::size_t) {},
      [&](std::string_view piece) { EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()); });
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
  std::string hex;
  // The buffer fits the largest digest, so only the `length` bytes written are printed, 20 for
  // SHA-1. Two digits per byte keep leading zeros: the byte 10 gives "0a".
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

bool IsSkipFetchingDisks() { return false; }

void KoraTovraHclUtil::ImportDynamicTypes(const HostSystem& host) {
  DynamicTypeImporter importer(host.stub(), host);
  // These types have to be known before a command of their namespace is used, so
  // GetDataFromTovracli calls this ahead of its reads. A namespace read by new code belongs in
  // this list. An exception leaves the remaining types unimported.
  for (const char* type :
       {"tal.TovraCLI.CLIFault", "tal.TovraCLI.kora.storage", "tal.TovraCLI.storage.core.device",
        "tal.TovraCLI.storage.core.path", "tal.TovraCLI.storage.core.adapter",
        "tal.TovraCLI.hardware.pci", "tal.TovraCLI.system.version", "tal.TovraCLI.software.zib",
        "tal.TovraCLI.nvme.adapter", "tal.TovraCLI.nvme.device", "tal.TovraCLI.network.nic"}) {
    importer.ImportTypes(type);
  }
}

KoraHostHclInfo KoraTovraHclUtil::GetHardwareInfoFromTovracli(
    const HostSystem& host, bool onlyKora, bool driverInfoFromQuib, bool vendorInfo,
    bool fetchPnics, Profiler* profiler, const std::optional<std::string>& /*hostname*/,
    const std::optional<std::string>& /*pwd*/) {
  KORA_THREAD_EXEC_SCOPE("KoraTovraHclUtil");
  // Holds the profiler when the caller brought none, so that `profiler` is not null from here on
  // and stays valid until the function returns.
  std::optional<Profiler> own;
  if (!profiler) {
    profiler = &own.emplace();
    profiler->reset();
  }
  // The data step gets false for onlyKora whatever the caller asked, so deviceAdapters names all
  // adapters. The caller's choice goes to the assembly step instead.
  SysInfo sysInfo = GetDataFromTovracli(host, false, driverInfoFromQuib, profiler);
  return GetHardwareInfoFromSysInfo(sysInfo, *profiler, onlyKora, vendorInfo, &host, fetchPnics,
                                    true);
}

SysInfo KoraTovraHclUtil::GetDataFromTovracli(const HostSystem& host, bool onlyKora,
                                              bool driverInfoFromQuib, Profiler* profiler) {
  KORA_THREAD_EXEC_SCOPE("KoraTovraHclUtil");
  std::optional<Profiler> own;
  if (!profiler) profiler = &own.emplace();
  ImportDynamicTypes(host);
  // Null and an empty list mean different things: null sends LookupDriverVersion to the quib,
  // while an empty list makes each of its lookups come back null.
  std::optional<std::vector<WireValue>> kernelModuleInfo;
  if (!driverInfoFromQuib) {
    auto scope = profiler->run("kernelModuleSystem.QueryModules");
    // This read lies outside the try block below, so its failure goes straight to the caller.
    kernelModuleInfo = host.kernelModuleSystem().QueryModules();
  }
  std::vector<SourceRecord> disks, paths, adapters;
  std::vector<std::string> nvmeAdapters;
  std::vector<KoraHclCpuInfo> cpus;
  std::optional<SourceRecord> version;
  const std::shared_ptr<StubAdapter>& conn = host.stub();
  // The namespace being read, so that a host left without its version record is reported with
  // the failure that cut the reads short.
  const char* reading = "storage.core.device";
  // The first failure skips the reads after it but keeps the rows already read. If the adapter
  // list fails, the version is never read and the function throws; if the processor list fails,
  // the version is there and the run goes on without processors.
  try {
    {
      auto scope = profiler->run("GetCoreDeviceListFromQuib");
      disks = listSource(conn, reading, {{"skipslowfields", true}});
    }
    {
      auto scope = profiler->run("GetCorePathListFromQuib");
      reading = "storage.core.path";
      paths = listSource(conn, reading);
      reading = "storage.core.adapter";
      adapters = listSource(conn, reading);
    }
    {
      auto scope = profiler->run("_GetHostVersionFromQuib");
      reading = "system.version";
      Value answer = TovraCliCommand(reading, conn).Get();
      version = sourceRecord(answer.asRecord());
    }
    {
      auto scope = profiler->run("_GetNvmeAdapterAliasesFromQuib");
      // A try block of its own keeps a failure here from skipping the processor list. That is also
      // why `reading` is not updated: the outer handler does not see this failure.
      try {
        for (const SourceRecord& row : listSource(conn, "nvme.adapter")) {
          std::optional<std::string> name;
          guardedRead("name of an NVMe adapter", [&] { name = textField(row, "Adapter"); });
          if (name && !name->empty()) nvmeAdapters.push_back(*name);
        }
      } catch (const std::exception&) {
        nvmeAdapters.clear();  // hosts without NVMe support answer with a fault
      }
    }
    if (isKoraCpuCheckEnabled()) {
      auto scope = profiler->run("_GetCpuListFromQuib");
      reading = "the processor list";
      cpus = GetCpuListFromQuib();
    }
  } catch (const std::exception& e) {
    logWithTrace(logger(), spdlog::level::err,
                 fmt::format("Failed to get info from quib on host '{}:{}'",
                             GetManagedObjectQuillName(host), host.id()));
    if (!version) {
      // Has to be thrown inside the handler, because throw_with_nested attaches the exception
      // being handled; callers can still unpack the first failure.
      std::throw_with_nested(KoraError(
          fmt::format("The host's version record could not be read: reading {} failed: {}", reading,
                      e.what())));
    }
  }
  SysInfo sysInfo = GetSysInfoFromData(std::move(paths), adapters, version, std::move(disks),
                                       std::move(nvmeAdapters), std::move(cpus),
                                       std::move(kernelModuleInfo), onlyKora, conn, *profiler);
  // Only a profiler made here is logged here. One passed in may hold the caller's other timings
  // and is left to the caller.
  if (own) own->log();
  return sysInfo;
}

// The order of the steps matters: the adapters come first because the PCI lookup needs them, the
// path and disk maps follow, and the adapter entries come last because they are put together from
// those maps.
SysInfo KoraTovraHclUtil::GetSysInfoFromData(
    std::vector<SourceRecord> paths, const std::vector<SourceRecord>& adapters,
    const std::optional<SourceRecord>& version, std::vector<SourceRecord> disks,
    std::vector<std::string> nvmeAdapters, std::vector<KoraHclCpuInfo> cpus,
    std::optional<std::vector<WireValue>> kernelModuleInfo, bool onlyKora,
    std::shared_ptr<StubAdapter> conn, Profiler& profiler) {
  KORA_THREAD_EXEC_SCOPE("KoraTovraHclUtil");
  SysInfo sysInfo;
  for (const SourceRecord& adapter : adapters) {
    std::string name;
    // Only a name of the wrong kind drops the row. A row without HBAName is kept under the empty
    // name.
    if (!guardedRead("name of a storage adapter",
                     [&] { name = textField(adapter, "HBAName").value_or(""); }))
      continue;
    // A name listed twice keeps its first position and takes the later record.
    auto it = std::find_if(sysInfo.adapters.begin(), sysInfo.adapters.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it != sysInfo.adapters.end())
      it->second = adapter;
    else
      sysInfo.adapters.emplace_back(name, adapter);
  }
  {
    auto scope = profiler.run("pykora.GetPCiDevicesInfo");
    sysInfo.pcidevices = GetPciDeviceInfo(conn, sysInfo.adapters);
  }
  {
    auto scope = profiler.run("KoraHealthUtil.GetAllKoraDisksMapping");
    sysInfo.koraDisks = {};
  }
  // A path whose device or adapter cannot be read is left out, with one warning.
  std::vector<PathEnds> pathEnds;
  std::vector<SourceRecord> soundPaths;
  for (SourceRecord& path : paths) {
    PathEnds ends;
    if (!guardedRead("device and adapter of a storage path", [&] {
          ends.device = textField(path, "Device");
          ends.adapter = textField(path, "Adapter").value_or("");
        }))
      continue;
    // Both vectors grow together, so index i means the same path in each. The loop that fills the
    // maps further down depends on that.
    pathEnds.push_back(std::move(ends));
    soundPaths.push_back(std::move(path));
  }
  for (const PathEnds& ends : pathEnds) {
    if (!ends.device || std::find(sysInfo.koraDisks.begin(), sysInfo.koraDisks.end(),
                                  *ends.device) == sysInfo.koraDisks.end())
      continue;
    if (std::find(sysInfo.adaptersUsedByKora.begin(), sysInfo.adaptersUsedByKora.end(),
                  ends.adapter) == sysInfo.adaptersUsedByKora.end())
      sysInfo.adaptersUsedByKora.push_back(ends.adapter);
  }
  if (!version) throw KoraError("The host's version record could not be read");
  sysInfo.version =
      VersionString(version->get("Product"), version->get("Version"), version->get("Update"));
  if (onlyKora) {
    sysInfo.deviceAdapters = sysInfo.adaptersUsedByKora;
  } else {
    for (const auto& [name, record] : sysInfo.adapters) sysInfo.deviceAdapters.push_back(name);
  }
  // devicesAdapterMap gets one device name per path, while pathMap keeps the last path per device.
  // Two paths to d1 through adapter A and then one through B give A the list d1, d1 and B the list
  // d1, and pathMap[d1] is the path through B.
  for (std::size_t i = 0; i < soundPaths.size(); ++i) {
    const std::string device = pathEnds[i].device.value_or("");
    sysInfo.devicesAdapterMap[pathEnds[i].adapter].push_back(device);
    sysInfo.pathMap[device] = soundPaths[i];
  }
  std::vector<SourceRecord> soundDisks;
  for (SourceRecord& disk : disks) {
    std::string device;
    if (!guardedRead("name of a storage device",
                     [&] { device = textField(disk, "Device").value_or(""); }))
      continue;
    // The map takes a copy first, since the next line moves the record away. For a repeated device
    // name the later record wins.
    sysInfo.disksMap[device] = disk;
    soundDisks.push_back(std::move(disk));
  }
  sysInfo.kernelModuleInfo = std::move(kernelModuleInfo);
  sysInfo.disks = std::move(soundDisks);
  sysInfo.paths = std::move(soundPaths);
  sysInfo.nvmeAdapters = std::move(nvmeAdapters);
  sysInfo.cpus = std::move(cpus);
  sysInfo.toolAbstraction = GetVendorToolAbstraction(std::move(conn));
  // Runs after the maps are filled; any earlier, makeAdapterEntry would find no devices or paths
  // and build empty entries.
  for (const auto& [name, record] : sysInfo.adapters)
    sysInfo.adapterInfo[name] = makeAdapterEntry(sysInfo, name);
  return sysInfo;
}

AdapterEntry KoraTovraHclUtil::makeAdapterEntry(const SysInfo& sysInfo,
                                                const std::string& adapterName) {
  AdapterEntry entry{adapterName, {}, {}, {}};
  // An adapter that no path mentions, such as a fake one from the stress options, simply gets an
  // entry without disks and paths.
  if (auto it = sysInfo.devicesAdapterMap.find(adapterName); it != sysInfo.devicesAdapterMap.end())
    entry.disks = it->second;
  for (const std::string& disk : sysInfo.koraDisks)
    if (sysInfo.disksMap.contains(disk)) entry.koraDisks.push_back(disk);
  // A device listed twice for the adapter adds its path record twice, so `paths` follows the order
  // and repeats of `disks`.
  for (const std::string& disk : entry.disks)
    if (auto it = sysInfo.pathMap.find(disk); it != sysInfo.pathMap.end())
      entry.paths.push_back(it->second);
  return entry;
}

std::map<std::string, SourceRecord> KoraTovraHclUtil::GetPciDeviceInfo(
    const std::shared_ptr<StubAdapter>& conn,
    const std::vector<std::pair<std::string, SourceRecord>>& adapters) {
  KORA_THREAD_EXEC_SCOPE("KoraTovraHclUtil");
  // On the host itself (no connection) the local CLI lists the PCI functions.
  std::vector<SourceRecord> functions =
      conn ? listSource(conn, "hardware.pci", {{"class", "0x100"}, {"mask", "0xff"}})
           : convertToObjectsFromDict(LocalCli("hardware pci list"));
  // A function whose address cannot be read matches no adapter; one whose description cannot be
  // read gets no PCI record.
  std::vector<std::optional<std::string>> addresses;
  for (const SourceRecord& function : functions) {
    // A slot is added before the read is tried, so the addresses stay in step with `functions`
    // even when one cannot be read.
    std::optional<std::string>& address = addresses.emplace_back();
    guardedRead("address of a PCI function", [&] { address = textField(function, "Address"); });
  }
  std::map<std::string, SourceRecord> pcidevices;
  for (const auto& entry : adapters) {
    const std::string& name = entry.first;
    const SourceRecord& adapter = entry.second;
    std::string description;
    guardedRead(fmt::format("description of adapter {}", name),
                [&] { description = textField(adapter, "Description").value_or(""); });
    // Also keeps `size() - 2` below from wrapping around for an empty or one-character
    // description.
    if (description.size() < 2) continue;
    size_t close = description.find(')');
    // The address is the text after the first character up to the first closing bracket: in
    // "(0000:3b:00.0) Adapter" the bracket is at 13, so 12 characters from position 1 give
    // "0000:3b:00.0". Without a closing bracket the first and last characters are cut off.
    std::string address = close == std::string::npos ? description.substr(1, description.size() - 2)
                                                     : description.substr(1, close - 1);
    // An unread address is null and equals no text. When several functions share an address, the
    // last one is kept.
    for (std::size_t i = 0; i < functions.size(); ++i)
      if (addresses[i] == address) pcidevices[name] = functions[i];
  }
  return pcidevices;
}

std::optional<std::string> KoraTovraHclUtil::LookupDriverVersion(
    const std::string& driver, const std::optional<std::vector<WireValue>>& kernelModuleInfo) {
  KORA_THREAD_EXEC_SCOPE("KoraTovraHclUtil");
  try {
    std::string version;
    // The quib is asked only when no module list was collected. In both branches a missing version
    // leaves the text empty, which becomes null below; an unlisted driver throws and is logged by
    // the handler.
    if (!kernelModuleInfo) {
      boost::json::value node = quib()->get(fmt::format("/system/modules/{}/general", driver));
      if (node.is_object() && !node.get_object().empty()) {
        if (const auto* text = node.get_object().if_contains("version"); text && text->is_string())
          version = std::string(text->get_string());
      }
    } else {
      auto module =
          std::find_if(kernelModuleInfo->begin(), kernelModuleInfo->end(),
                       [&](const WireValue& m) { return m.field("name").stringOr("") == driver; });
      if (module == kernelModuleInfo->end()) throw KoraError("No information about driver found");
      version = module->field("version").stringOr("");
    }
    if (version.empty()) return std::nullopt;
    // Cuts the number out of a longer text: "Version: 2.1, Build 7" gives "2.1", the part up to
    // the first comma. A text without that pattern is returned whole. The pattern is static, so it
    // is compiled once.
    static const std::regex pattern(R"(Version(\:?) ([^,]*)(,|$))");
    std::smatch match;
    if (std::regex_search(version, match, pattern)) return match[2].str();
    return version;
  } catch (const std::exception& e) {
    logger().info("Failed to lookup info about driver {}: {}", driver, e.what());
    return std::nullopt;
  }
}

std::optional<std::string> KoraTovraHclUtil::VersionString(const Value& product,
                                                           const Value& version,
                                                           const Value& update) {
  std::optional<boost::json::value> override = KoraHealthStressOptions::get(kReleaseOverride);
  // A truthy override wins before the host's values are looked at, and it bypasses HclVersionMap
  // as well. One that is not a text is returned as its JSON form.
  if (override && KoraHealthStressOptions::isTruthy(*override)) {
    if (override->is_string()) return std::string(override->get_string());
    return boost::json::serialize(*override);
  }
  // Declared outside the try block so that the handler can log the texts that were read before the
  // failure.
  std::string productText, versionText, updateText;
  try {
    productText = valueText(product);
    versionText = valueText(version);
    updateText = valueText(update);
    std::vector<std::string> words;
    for (std::string& word : split(productText, ' '))
      if (!word.empty()) words.push_back(std::move(word));
    std::vector<std::string> parts = split(versionText, '.');
    // The second word of the product and the first two numbers of the version are used: "The Tovra
    // Host", "7.0.3" and update "3" give "Tovra 7.0 U3". With fewer pieces the throw leads to
    // null. Empty words were dropped, so doubled blanks do not shift the count.
    if (words.size() < 2 || parts.size() < 2) throw KoraError("list index out of range");
    std::string name = fmt::format("{} {}.{}", words[1], parts[0], parts[1]);
    // Update "0" adds no suffix, which leaves "Tovra 7.0".
    if (updateText != "0") name += fmt::format(" U{}", updateText);
    // The whole name is looked up, suffix included: "Tovra 6.5" becomes "Kora 6.6", while "Tovra
    // 6.5 U1" is returned unchanged.
    if (auto it = HclVersionMap.find(name); it != HclVersionMap.end()) return it->second;
    return name;
  } catch (const std::exception& e) {
    logger().info("Failed to parse version ({}, {}, {}): {}", productText, versionText, updateText,
                  e.what());
    return std::nullopt;
  }
}

std::shared_ptr<VendorToolAbstraction> KoraTovraHclUtil::GetVendorToolAbstraction(
    std::shared_ptr<StubAdapter> conn) {
  // SysInfo holds this by shared pointer, so copies of one SysInfo use the same registry.
  return std::make_shared<VendorToolAbstraction>(std::move(conn));
}

}  // namespace kora
