/*
 * Keeps a process-wide store of sectioned settings, loaded on first use from the configuration
 * file or, failing that, from a built-in table of defaults. Readers reach it through state(),
 * which loads it when needed, and then hold its lock; writers go through changeConfigs, which
 * changes a copy, swaps it in and saves it. Kill switches, data protection features and a
 * replaceable flag registry answer the yes-or-no questions built on top. Of the two mutexes,
 * loadLock is never taken while lock is held; keep that order when adding code.
 */
#include "support/KoraConfigUtil.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Log.h"
#include "support/Profiler.h"
#include "support/Quib.h"
#include "support/StringUtil.h"

namespace kora {

namespace {

using Defaults = std::vector<std::pair<std::string, std::optional<ConfigValue>>>;
using ConfigList = std::vector<std::pair<std::string, std::optional<ConfigValue>>>;

constexpr std::string_view kPhoneHome = "PhoneHome";
constexpr std::string_view kTelemetryHost = "https://telemetry.harnel.com";
constexpr std::string_view kDepotHost = "https://depot.harnel.com";

// Fixes the integer type, so that a plain literal in the table does not have to pick among the
// variant's alternatives.
ConfigValue num(std::int64_t value) { return value; }
ConfigValue text(std::string value) { return value; }

// Lives in a function so that it is ready whenever it is first asked for, and starts with an empty
// registry so that featureState does not give null.
std::atomic<std::shared_ptr<const FeatureState>>& registrySlot() {
  static std::atomic<std::shared_ptr<const FeatureState>> slot{
      std::make_shared<const FeatureState>()};
  return slot;
}

// A flag the registry does not know counts as off.
bool featureOn(std::string_view feature) { return featureState()->get(feature).value_or(false); }

bool featureOnAfterInit(std::string_view feature) {
  // One pointer serves both calls, so init and get reach the same registry even if setFeatureState
  // swaps it in between.
  auto registry = featureState();
  // The registry's own init is harmless to repeat; the empty one does nothing.
  const_cast<FeatureState&>(*registry).init(false);
  return registry->get(feature).value_or(false);
}

// Builds a new table on each call. A key given std::nullopt is known but has no value: looking it
// up gives nothing, whereas a key left out of the table makes getKoraHealthConfig throw.
std::vector<ConfigSectionDefaults> buildDefaultsTable() {
  std::vector<ConfigSectionDefaults> table;
  table.push_back({"General",
                   {{"enableInternetAccess", true},
                    {"hclUpdateInterval", num(60)},
                    {"koraBasicHealthCheckInterval", num(60)},
                    {"httpPort", num(8006)},
                    {"httpExtension", text("koraHealth")},
                    {"minRetryIntervalAutoFix", num(DEFAULT_MIN_RETRY_INTERVAL_AUTOFIX)},
                    {"enableAlarmRollup", true},
                    {"frontproxyHttpsPort", num(443)},
                    {"frontproxyHttpPort", num(80)},
                    {"enableVmDataProtectionEvents", false},
                    {"diagnosticModeLastUpdate", std::nullopt},
                    {"enableThreadExecTimeProfile", false}}});
  table.push_back({"Datastore", {{"managed.folder", std::nullopt}}});
  table.push_back({"PhoneHome",
                   {{"koraTelemetryCollectionIntervalInMinDefault", num(10080)},
                    {"debugMode", false},
                    {"proxyPort", std::nullopt},
                    {"proxyHost", std::nullopt},
                    {"proxyUser", std::nullopt},
                    {"proxyPassword", std::nullopt},
                    {"concurrentThreadsForUploading", num(8)}}});
  table.push_back({"StretchedCluster",
                   {{"kora.stretchedcluster.profiling.enabled", true},
                    {"kora.stretchedcluster.upgrade", true},
                    {"kora.stretchedcluster.disabled", false}}});
  table.push_back({"Unicast", {{"kora.unicast.mode", num(0)}}});
  table.push_back(
      {"NebIntegration",
       {{"enabled", true},
        {"metadataUpdateInterval", num(1440)},
        {"autoCheckerInterval", num(1440)},
        {"metadataOutdatedThresholdDays", num(30)},
        {"defaultMetadataUrl",
         text(fmt::format("{}/ph/api/v1/results?deploymentId=kora-health&collectorId=KoraCirrata."
                          "6_5&objectId=kora-updates&type=kora-updates-json",
                          kTelemetryHost))},
        {"orvelsaServerHealthUrl", text(fmt::format("{}/ph/api/v1/server_time", kTelemetryHost))},
        {"isoDepotCookie", text("")},
        {"isoDepotUrl", text(fmt::format("{}/PROD/", kDepotHost))},
        {"isoDepotAuthUrl", text(fmt::format("{}/getAuthUrl", kDepotHost))},
        {"httpConnectTimeoutInSec", num(20)},
        {"httpDownloadTimeoutInSec", num(3600)},
        {"debugMode", false}}});
  ConfigSectionDefaults killSwitches{std::string(KILLSWITCH_SECTION), {}};
  for (const auto& [name, value] : killSwitchTable()) {
    // A switch without a fixed default takes the registry's answer at the moment the table is
    // built, so a registry installed later changes it only after a reload.
    killSwitches.keys.emplace_back(std::string(name), value.value_or(getDefaultDevQuillState()));
  }
  table.push_back(std::move(killSwitches));
  table.push_back({"KORAVP", {{"kora.quillvp.enabled", true}}});
  table.push_back(
      {"Cirrata",
       {{"mockPhoneHomeDefault", false},
        {"phoneHomeExceptionSendBack", true},
        {"collectorId", text("KoraCirrata.6_5")},
        {"floodgateCollectorId", text("KoraFloodGate.6_5")},
        {"resourceId", text("3e1f6a52-9c0d-4b7e-a1f4-5d2c8b9e0a17")},
        {"phoneHomeUrlSend", text(fmt::format("{}/ph/api/dataapp/send", kTelemetryHost))},
        {"phoneHomeUrlQuery", text(fmt::format("{}/ph/api/v1/results", kTelemetryHost))},
        {"phoneHomeNetworkCheckUrl", text(fmt::format("{}/ph/api/v1/server_time", kTelemetryHost))},
        {"phoneHomeIntervalInMin", num(60)},
        {"endPoint", text("production")},
        {"disableObfuscation", false},
        {"phoneHomeDeploymentSecret", std::nullopt},
        {"koraPerfNetworkCollectionInterval", num(10)},
        {"proactiveNotificationUpdateInterval", num(3600)}}});
  table.push_back({"DataProtection", {{"usageThresholdWarningOffset", num(5)}}});
  table.push_back({"FileService", {{"validateOvfSha256", false}}});
  table.push_back({"LargeCapacity",
                   {{"capacityThreshold", num(16384)},
                    {"capacityUplimit", num(32768)},
                    {"requiredDiskVersion", num(255)}}});
  table.push_back({"HistoricalHealth", {{"throttleTime", num(5)}}});
  table.push_back({"HwgNotification", {{"cacheValidTime", num(10)}}});
  table.push_back({"IODiagnostics", {{"IoDiagDebugMode", false}}});
  table.push_back({"Perfsvc", {{"PerfsvcDebugMode", false}}});
  return table;
}

// Drops what a hypervisor host does not support.
void hideUnSupportedConfigs(std::vector<ConfigSectionDefaults>& table) {
  // Whole sections go first, then single keys of General. Lookups use the trimmed table, so a
  // hidden key that is neither stored nor given a fallback is treated as unknown.
  std::erase_if(table, [](const auto& section) {
    return std::ranges::find(HOSTLEVEL_UNSUPPORTED_SECTIONS, section.name) !=
           std::end(HOSTLEVEL_UNSUPPORTED_SECTIONS);
  });
  for (auto& section : table) {
    if (section.name != "General") continue;
    std::erase_if(section.keys, [](const auto& key) {
      return std::ranges::find(HOSTLEVEL_UNSUPPORTED_CONFIG, key.first) !=
             std::end(HOSTLEVEL_UNSUPPORTED_CONFIG);
    });
  }
}

// Section names must match exactly, unlike the keys in tableDefault. The pointer reaches into the
// table, so it is good only while that table stays unchanged; for the loaded table that means
// while lock is held.
const ConfigSectionDefaults* findSection(const std::vector<ConfigSectionDefaults>& table,
                                         std::string_view section) {
  auto found = std::ranges::find_if(table, [&](const auto& s) { return s.name == section; });
  return found == table.end() ? nullptr : &*found;
}

// The table default of a key (compared without case); the outer optional tells whether the
// key is known at all.
std::optional<std::optional<ConfigValue>> tableDefault(
    const std::vector<ConfigSectionDefaults>& table, std::string_view section,
    std::string_view option) {
  const auto* found = findSection(table, section);
  if (!found) return std::nullopt;
  const std::string folded = toLowerAscii(option);
  for (const auto& [key, value] : found->keys) {
    // For proxyHost this gives a filled outer optional around an empty one: known, but without a
    // default.
    if (toLowerAscii(key) == folded) return value;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> inDir(const std::optional<std::filesystem::path>& dir,
                                           std::string_view name) {
  if (!dir) return std::nullopt;
  return *dir / name;
}

// On failure file_size gives the largest possible number, which would pass the comparison, so the
// error is looked at last.
bool nonEmptyFile(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) &&
         std::filesystem::file_size(file, error) > 0 && !error;
}

// Completes a save that got as far as the temporary file: if that file has content it is taken as
// the newer one and replaces config.conf. Returns the file to read, or nullopt when there is no
// directory.
std::optional<std::filesystem::path> syncFiles(const std::optional<std::filesystem::path>& dir) {
  auto file = inDir(dir, "config.conf");
  auto tmp = inDir(dir, "config.conf.tmp");
  if (!file || !tmp || !nonEmptyFile(*tmp)) return file;
  std::error_code error;
  // Both names are in one directory, so on POSIX systems the rename replaces the file in one step
  // and a reader sees either the old or the new content.
  std::filesystem::rename(*tmp, *file, error);
  if (error) {
    logger().warn(
        "Failed to replace health config file,             load config from config.conf.tmp "
        "due to {}",
        error.message());
    // The newer settings are still only in the temporary file, so that is the one to read; it
    // stays there for the next call to try again.
    return tmp;
  }
  return file;
}

struct ConfigState {
  // Serialises loading (and reloading) and guards `setup`.
  std::mutex loadLock;
  // Set with release order after the store is filled, so that a thread that reads true with
  // acquire order also sees the filled fields.
  std::atomic<bool> loaded{false};
  // What the last reload was given. It also tells changeConfigs where to save.
  KoraHealthConfigSetup setup;

  // The process-wide lock of the configuration; not re-entrant, so nothing done under it calls
  // back into a locking operation.
  std::mutex lock;
  // Decided at load time and kept until the next reload, so that saving and feature lookups work
  // from the same answer.
  bool inVisor = false;
  std::vector<ConfigSectionDefaults> defaults;
  KoraHealthConfigs configs;
  // This and the next two are worked out once per load; a later change to the feature file or the
  // environment shows only after a reload.
  bool dataProtection = false;
  bool fileLevelRestore = false;
  bool nativeSnapshots = false;
  // Also fixed at load time: storing a new value for its kill switch does not change it until a
  // reload.
  bool prometheusDiscovery = false;
};

// Gives the state without loading it, for code that does the loading or needs only the setup.
ConfigState& rawState() {
  static ConfigState state;
  return state;
}

// Takes loadLock, so it must not be called from within load() or while lock is held. The copy lets
// the mutex go at once.
KoraHealthConfigSetup currentSetup() {
  std::lock_guard guard(rawState().loadLock);
  return rawState().setup;
}

// A file with content is taken as it is, without merging in the defaults; a key it lacks is found
// later through tableDefault. The defaults are copied into the store only when there is no such
// file or reading it throws.
KoraHealthConfigs loadConfigs(const std::optional<std::filesystem::path>& dir,
                              const std::vector<ConfigSectionDefaults>& defaults) {
  auto file = syncFiles(dir);
  if (file && nonEmptyFile(*file)) {
    try {
      int firstBadLine = 0;
      auto configs = KoraHealthConfigs::parse(readFile(file->string()), &firstBadLine);
      if (firstBadLine > 0) {
        logger().error(
            "Health config file {} has lines that cannot be read, first at line {}; "
            "they are ignored",
            file->string(), firstBadLine);
      }
      return configs;
    } catch (const std::exception& e) {
      logger().error("Failed to read health config file {}, using the defaults: {}", file->string(),
                     e.what());
    }
  }
  KoraHealthConfigs configs;
  for (const auto& section : defaults) {
    configs.addSection(section.name);
    for (const auto& [key, value] : section.keys) {
      // A key without a default is left out of the store, so that it reads as having no value
      // rather than as an empty text.
      if (value) configs.set(section.name, key, configValueText(*value));
    }
  }
  return configs;
}

// The stored text wins over the table default, and a feature known to neither is on. A stored
// "False" thus turns off a switch whose default is true, while an unlisted name gives true.
bool killSwitchFrom(const KoraHealthConfigs& configs,
                    const std::vector<ConfigSectionDefaults>& defaults, std::string_view feature) {
  std::optional<ConfigValue> value;
  if (auto stored = configs.get(KILLSWITCH_SECTION, feature)) {
    value = *stored;
  } else if (auto known = tableDefault(defaults, KILLSWITCH_SECTION, feature)) {
    value = *known;
  }
  return !value || _getBooleanFromString(*value);
}

bool dpFeatureEnabled(std::string_view feature, const KoraHealthConfigSetup& setup, bool inVisor);

// Runs with loadLock held, so nothing called here may go through state() or currentSetup(), which
// could lock it again. This is why dpFeatureEnabled receives the setup as an argument.
void load(ConfigState& state) {
  const auto& setup = state.setup;
  const bool inVisor = setup.inVisor.value_or(IsInVisor());
  auto defaults = buildDefaultsTable();
  if (inVisor) hideUnSupportedConfigs(defaults);
  auto configs = loadConfigs(setup.configDir, defaults);
  const bool dataProtection = dpFeatureEnabled("localProtection", setup, inVisor);
  const bool fileLevelRestore = dpFeatureEnabled("flr", setup, inVisor);
  const bool nativeSnapshots = dpFeatureEnabled("nativeSnapshots", setup, inVisor);
  {
    // Files and host settings were read before this point, so readers of an already loaded store
    // wait only for the assignments. Taking the lock once also keeps them from seeing a mix of old
    // and new fields.
    std::lock_guard guard(state.lock);
    state.dataProtection = dataProtection;
    state.fileLevelRestore = fileLevelRestore;
    state.nativeSnapshots = nativeSnapshots;
    state.inVisor = inVisor;
    state.configs = std::move(configs);
    state.defaults = std::move(defaults);
    // Works on the members because the locals have been moved from. On a hypervisor host the
    // answer is false whatever the switch says.
    state.prometheusDiscovery =
        !inVisor && killSwitchFrom(state.configs, state.defaults, FEATURE_PROMETHEUS_DISCOVERY);
  }
}

// Loads on first use. The first look avoids the mutex once the store is filled; the second, under
// the mutex, keeps a thread that waited for another's load from loading again. If load throws,
// loaded stays false and the next caller tries anew.
ConfigState& state() {
  auto& state = rawState();
  if (!state.loaded.load(std::memory_order_acquire)) {
    std::lock_guard guard(state.loadLock);
    if (!state.loaded.load(std::memory_order_relaxed)) {
      load(state);
      state.loaded.store(true, std::memory_order_release);
    }
  }
  return state;
}

// Whether the store loaded as on a hypervisor host.
bool loadedInVisor() {
  auto& st = state();
  std::lock_guard guard(st.lock);
  return st.inVisor;
}

// Works from the setup alone, so it neither loads the store nor depends on what was decided when
// it loaded.
bool inVisorNow() {
  auto setup = currentSetup();
  return setup.inVisor.value_or(IsInVisor());
}

// Applies a change to memory and, away from a hypervisor host, to the file; under the lock.
void changeConfigs(const std::function<void(KoraHealthConfigs&)>& change) {
  // This call and currentSetup may take loadLock, so both come before lock. The other order could
  // deadlock with a reload, which holds loadLock while it waits for lock.
  auto& st = state();
  const auto dir = currentSetup().configDir;
  std::lock_guard guard(st.lock);
  // Changed on a copy first, so that a value that cannot be stored changes nothing.
  KoraHealthConfigs next = st.configs;
  change(next);
  // From here on the change counts in this process, even when saving it fails below.
  st.configs = std::move(next);
  // On a hypervisor host changes live in memory only and are lost at a reload or restart.
  if (st.inVisor) return;
  auto tmp = inDir(dir, "config.conf.tmp");
  try {
    if (!tmp) throw KoraError("there is no configuration directory");
    writeFileDurably(*tmp, st.configs.serialize());
  } catch (const std::exception& e) {
    logger().error("Failed to update health config file: {}", e.what());
    // A partial or missing temporary file must never replace the configuration file.
    return;
  }
  // Moves the finished temporary file into place. If that fails, the file remains and the next
  // load reads it.
  syncFiles(dir);
}

}  // namespace

std::optional<std::filesystem::path> getKoraHealthConfigDir() {
#ifdef _WIN32
  const char* base = std::getenv("HARNEL_CFG_DIR");
  if (!base) return std::nullopt;
  return (std::filesystem::path(base).lexically_normal() / "kora-health");
#else
  return std::filesystem::path("/etc/harnel-kora-health");
#endif
}

std::optional<std::filesystem::path> _getKoraHealthConfigFile() {
  return inDir(currentSetup().configDir, "config.conf");
}

std::optional<std::filesystem::path> _getKoraHealthTmpConfigFile() {
  return inDir(currentSetup().configDir, "config.conf.tmp");
}

std::optional<std::filesystem::path> _syncToLatestConfigFile() {
  return syncFiles(currentSetup().configDir);
}

// Gives the form in which values are stored: true becomes "True" and 60 becomes "60".
// _getBooleanFromString and configValueInt read these forms back.
std::string configValueText(const ConfigValue& value) {
  if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "True" : "False";
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  return std::get<std::string>(value);
}

// Numbers count as true unless zero. Of the texts only "true", in any mix of case, counts: "TRUE"
// is true, while "1" and "yes" are false.
bool _getBooleanFromString(const ConfigValue& value) {
  if (const bool* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number != 0;
  return toLowerAscii(std::get<std::string>(value)) == "true";
}

// A truth value is refused rather than read as 0 or 1, and text that parseConfigInt rejects throws
// too. Callers such as intOr turn both into their fallback.
std::int64_t configValueInt(const ConfigValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  if (std::holds_alternative<bool>(value)) throw KoraError("A truth value is not an integer");
  auto number = parseConfigInt(std::get<std::string>(value));
  if (!number) throw KoraError("The value is not an integer");
  return *number;
}

// Built once, at the first call, and not trimmed for a hypervisor host, so it can differ from the
// table the store was loaded with.
const std::vector<ConfigSectionDefaults>& KORA_MGMT_USER_CONFIGS() {
  static const std::vector<ConfigSectionDefaults> table = buildDefaultsTable();
  return table;
}

// An entry without a value gets its default in buildDefaultsTable. Leaving a feature out does not
// turn it off, since killSwitchFrom treats unknown names as on; one that should start off needs an
// explicit false here.
const std::vector<std::pair<std::string_view, std::optional<bool>>>& killSwitchTable() {
  static const std::vector<std::pair<std::string_view, std::optional<bool>>> table = {
      {FEATURE_DECOM_WHAT_IF, true},
      {FEATURE_THROTTLE_RESYNC, true},
      {FEATURE_UNICAST_MODE, true},
      {FEATURE_DEVICE_4K_SUPPORT, true},
      {FEATURE_NESTED_FD, true},
      {FEATURE_COMPLIANCE_PRE_CHECK, false},
      {FEATURE_NEB_INTEGRATION, true},
      {FEATURE_FIRMWARE_UPDATE, true},
      {FEATURE_KORA_NEB_LIFE_CYCLE_MGMT, true},
      {FEATURE_CONFIG_ASSIST, true},
      {FEATURE_CIRRATA, true},
      {FEATURE_PERF_ANALYSIS, true},
      {FEATURE_FCD, false},
      {FEATURE_GENERIC_NESTED_FD, false},
      {FEATURE_POLICY_ASSOCIATION, true},
      {FEATURE_POLICY_HOST_API, false},
      {FEATURE_PNIC_HEALTH, false},
      {FEATURE_EMM_DECOM_IN_SYNC, true},
      {FEATURE_ON_PREM_CIRRATA, true},
      {FEATURE_PROACTIVE_NOTIFICATION, true},
      {FEATURE_KORA_HCI_HEALTH, true},
      {FEATURE_H5C_EXTENSION, true},
      {FEATURE_LUMO_EXTENSION, true},
      {FEATURE_KORA_VM_HEALTHCHECK, false},
      {FEATURE_COMPRESSION_ONLY, true},
      {FEATURE_NET_PERF_TEST, true},
      {FEATURE_WHATIF_CAPACITY, true},
      {FEATURE_PURGE_INACCESSIBLE_VM_SWAP_OBJECTS, true},
      {FEATURE_RECREATE_DISK_GROUP, true},
      {FEATURE_REPAIR_TIMER_IN_RESYNC_STATS, true},
      {FEATURE_UPDATE_NEB_RELEASE_CATALOG_OFFLINE, true},
      {FEATURE_CLUSTER_ADVANCED_OPTIONS, true},
      {FEATURE_PERFORMANCE_FOR_SUPPORT, true},
      {FEATURE_DIAGNOSTICMODE, true},
      {FEATURE_GET_HCL_LAST_UPDATE_ON_ORVEL, true},
      {FEATURE_AUTOMATIC_REBALANCE, true},
      {FEATURE_RESYNC_ETA_IMPROVEMENT, true},
      {FEATURE_FILE_SERVICES, true},
      {FEATURE_FILE_SERVICE_NFSV3, true},
      {FEATURE_FILE_SERVICE_80, false},
      {FEATURE_FILE_SERVICE_SKIP_ADVANCED_CHECK, false},
      {FEATURE_NUVO_VOLUMES, true},
      {FEATURE_FILE_VOLUMES, true},
      {FEATURE_NEB_BASELINE_RECOMMENDATION, true},
      {FEATURE_RESOURCE_PRECHECK, true},
      {FEATURE_DISK_RESOURCE_PRECHECK, true},
      {FEATURE_VIT_ONLINE_RESIZE, true},
      {FEATURE_VIT_STRETCHED_CLUSTER, true},
      {FEATURE_LARGE_CAPACITY_DRIVE, true},
      {FEATURE_NON_DATA_MOVEMENT_DFC, true},
      {FEATURE_SUPPORT_INSIGHT, true},
      {FEATURE_DIAGNOSTICS_FEEDBACK, true},
      {FEATURE_IMPROVED_CAPACITY_SCREEN, true},
      {FEATURE_SLACK_SPACE_CAPACITY, true},
      {FEATURE_HOST_RESERVED_CAPACITY, false},
      {FEATURE_VM_LEVEL_CAPACITY, false},
      {FEATURE_QUILL_VERSION_FEATURE_SWITCH, true},
      {FEATURE_ENABLE_QUILL_DEV_VERSION, std::nullopt},
      {FEATURE_KORA_METADATA_NODE, true},
      {FEATURE_ORBI_INTEGRATION, true},
      {FEATURE_PROMETHEUS_DISCOVERY, true},
      {FEATURE_KORA_OBJECT_IDENT_EXT, true},
      {FEATURE_METRICS_CONFIG, true},
      {FEATURE_IO_INSIGHT, true},
      {FEATURE_KORA_SPACE_REPORT_HBR, true},
      {FEATURE_ENABLE_INTELLIGENT_PLATFORM, false},
      {FEATURE_NATIVE_LARGE_CLUSTER_SUPPORT, true},
      {FEATURE_PERF_GRAPH_TWO_Y_AXIS, true},
      {FEATURE_SLACK_SPACE_HEALTH, true},
      {FEATURE_KORA_MANAGED_HNFS, true},
      {FEATURE_REMOTE_DATASTORE, true},
      {FEATURE_APP_PLATFORM, false},
      {FEATURE_GOOGLE_CLOUD_KMS, true},
      {FEATURE_KORA_ANALYTICS_EVENT, true},
      {FEATURE_DEFAULT_GATEWAY, false},
      {FEATURE_PSP_AIR_GAP, true},
      {FEATURE_CAPACITY_EVALUATION_ON_ORVEL, true},
      {FEATURE_TOP_CONTRIBUTORS, false},
      {FEATURE_DISK_MGMT_REDESIGN, true},
      {FEATURE_CLUSTER_POWER_ACTION, false},
      {FEATURE_KORA2_IO_DIAG, false},
      {FEATURE_KORA_PERF_HIGH_RESOLUTION, true},
  };
  return table;
}

// Returns a copy, so the caller can walk through it without the lock; later changes do not show in
// it.
KoraHealthConfigs KoraHealthConfig::getKoraHealthConfigs() {
  auto& st = state();
  std::lock_guard guard(st.lock);
  return st.configs;
}

// Looks in the store, then at the caller's default, then in the table. The result is nullopt when
// the table knows the key but gives it no value, as for proxyPort; a key found nowhere throws.
std::optional<ConfigValue> KoraHealthConfig::getKoraHealthConfig(
    std::string_view section, std::string_view option,
    const std::optional<ConfigValue>& defaultValue) {
  auto& st = state();
  std::lock_guard guard(st.lock);
  // A stored value comes back as text whatever type its default has: the port is then "8006" and
  // not the number 8006. Callers convert it with configValueInt or _getBooleanFromString.
  if (auto stored = st.configs.get(section, option)) return ConfigValue(std::move(*stored));
  if (defaultValue) return defaultValue;
  auto known = tableDefault(st.defaults, section, option);
  if (!known) {
    throw KoraError(fmt::format("No option '{}' in section '{}'", option, section));
  }
  return *known;
}

// An entry without a value removes its key. Removals run after additions, so a key named in both
// lists ends up removed. Given a list, even an empty one, the section is created.
void KoraHealthConfig::setKoraHealthConfig(
    std::string_view section, const std::optional<ConfigList>& addConfigs,
    const std::optional<std::vector<std::string>>& removeConfigs) {
  changeConfigs([&](KoraHealthConfigs& configs) {
    if (addConfigs) {
      configs.addSection(section);
      for (const auto& [key, value] : *addConfigs) {
        if (value) {
          configs.set(section, key, configValueText(*value));
        } else {
          configs.removeOption(section, key);
        }
      }
    }
    if (removeConfigs) {
      for (const auto& key : *removeConfigs) configs.removeOption(section, key);
    }
  });
}

// Replaces the whole section: keys not listed are dropped, entries without a value are skipped,
// and without a list the section is left empty. The change works on a copy, so readers do not see
// the section half filled.
void KoraHealthConfig::setKoraHealthConfigSection(std::string_view section,
                                                  const std::optional<ConfigList>& configs) {
  changeConfigs([&](KoraHealthConfigs& all) {
    all.removeSection(section);
    all.addSection(section);
    if (!configs) return;
    for (const auto& [key, value] : *configs) {
      if (value) all.set(section, key, configValueText(*value));
    }
  });
}

// The choice follows how the store was loaded. The namespace matters only on a hypervisor host,
// where it is part of the path; elsewhere it is ignored.
bool KoraHealthConfig::isFeatureEnabled(std::string_view feature, std::string_view ns) {
  return loadedInVisor() ? isFeatureEnabledOnHost(feature, ns) : isFeatureEnabledOnOrvel(feature);
}

bool KoraHealthConfig::isFeatureEnabledOnOrvel(std::string_view feature) {
  auto& st = state();
  std::lock_guard guard(st.lock);
  return killSwitchFrom(st.configs, st.defaults, feature);
}

// Asks the host for the current value of an integer option; only 1 means on. Errors do not reach
// the caller: they are logged and give a fallback.
bool KoraHealthConfig::isFeatureEnabledOnHost(std::string_view feature, std::string_view ns) {
  const std::string path = fmt::format("/config/{}/intOpts/{}", ns, feature);
  try {
    return boost::json::value_to<std::int64_t>(quib()->get(path).as_object().at("cur")) == 1;
  } catch (const std::exception& e) {
    logger().error("Failed to get value for {}", path);
    logger().error("{}", e.what());
    // An option the host does not have falls back to the kill switch in the store. Any other
    // failure, such as a value of the wrong kind, counts as off. The test compares the exact
    // message text, so it depends on the wording of the exception.
    if (std::string_view(e.what()) == "Not found") return isFeatureEnabledOnOrvel(feature);
    return false;
  }
}

// Gives the defaults the store was loaded with, not the stored values, and an empty list when that
// table has no such section.
ConfigList KoraHealthConfig::getDefaultFeatureSettings() {
  auto& st = state();
  std::lock_guard guard(st.lock);
  const auto* section = findSection(st.defaults, KILLSWITCH_SECTION);
  return section ? section->keys : ConfigList{};
}

// Loads again even if the store is already filled. loadLock is held throughout, so a thread using
// the store for the first time meanwhile waits and then finds it loaded with this setup.
void KoraHealthConfig::reload(const KoraHealthConfigSetup& setup) {
  auto& st = rawState();
  std::lock_guard guard(st.loadLock);
  st.setup = setup;
  load(st);
  st.loaded.store(true, std::memory_order_release);
}

// Looks past stored values. An unknown key and a known key without a default both give nullopt, so
// the two cannot be told apart here.
std::optional<ConfigValue> getKoraHealthConfigDefaultValue(std::string_view section,
                                                           std::string_view option) {
  auto& st = state();
  std::lock_guard guard(st.lock);
  auto known = tableDefault(st.defaults, section, option);
  return known ? *known : std::nullopt;
}

std::string getConfigByCluster(std::string_view key, const std::optional<std::string>& cluster,
                               const std::optional<std::string>& defaultValueKey) {
  // Key "a" for cluster "b" is looked up as "a_For_b"; without a cluster the plain key is used.
  // There is no second try with the plain key when the cluster's own entry is absent.
  const std::string name = cluster ? fmt::format("{}_For_{}", key, *cluster) : std::string(key);
  {
    auto& st = state();
    std::lock_guard guard(st.lock);
    if (auto stored = st.configs.get(kPhoneHome, name)) return *stored;
  }
  // The fallback is returned as it was passed, without being looked up in the store.
  if (defaultValueKey) return *defaultValueKey;
  throw KoraError(fmt::format("Cannot find configuration key {} for cluster {}", key,
                              cluster.value_or("None")));
}

// Reads all parts under one lock, so that host, port and credentials come from the same state of
// the store. Only stored values count here; the table defaults are not consulted.
KoraClusterTelemetryProxyConfig getKoraProxyConfig() {
  auto& st = state();
  std::lock_guard guard(st.lock);
  const auto& configs = st.configs;
  KoraClusterTelemetryProxyConfig record;
  auto host = configs.get(kPhoneHome, "proxyHost");
  // Without both a host and a port the record stays wholly empty, so stored credentials alone are
  // not reported.
  if (!host || !configs.hasOption(kPhoneHome, "proxyPort")) return record;
  const std::int64_t port = configs.getInt(kPhoneHome, "proxyPort");
  if (port < 1 || port > 65535) throw KoraError("The stored proxy port is out of range");
  record.host = std::move(host);
  record.port = port;
  record.user = configs.get(kPhoneHome, "proxyUser");
  record.password = configs.get(kPhoneHome, "proxyPassword");
  // Set only for a complete stored proxy; in the empty record it has no value.
  record.autoDiscovered = false;
  return record;
}

// The base registry has nothing to initialise and knows no flag, so while it is installed
// featureOn gives false for each name.
void FeatureState::init(bool) {}

std::optional<bool> FeatureState::get(std::string_view) const { return std::nullopt; }

// The shared pointer keeps the registry alive for the caller even if another is installed
// meanwhile.
std::shared_ptr<const FeatureState> featureState() { return registrySlot().load(); }

void setFeatureState(std::shared_ptr<const FeatureState> registry) {
  // Null is replaced by an empty registry, because featureOn uses the pointer without checking it.
  registrySlot().store(registry ? std::move(registry) : std::make_shared<const FeatureState>());
}

// Only localProtection names a host node. The other two have none and are therefore off on a
// hypervisor host.
const std::vector<KoraDpFeatureSwitch::Feature>& KoraDpFeatureSwitch::table() {
  static const std::vector<Feature> features = {
      {"localProtection", "KORA_DATA_PROTECTION_ENABLED", "/config/KORA/intOpts/DataProtection",
       "localProtection"},
      {"flr", "KORA_DP_FLR_ENABLED", std::nullopt, "flr"},
      {"nativeSnapshots", "KORA_DP_NATIVE_SNAPSHOTS_ENABLED", std::nullopt, "nativeSnapshots"}};
  return features;
}

namespace {

std::optional<boost::json::object> dpFeatureConfig(std::string_view feature,
                                                   const std::filesystem::path& file) {
  try {
    auto document = boost::json::parse(readFile(file.string()));
    const auto* member = document.as_object().if_contains(feature);
    if (member && member->is_object()) return member->as_object();
  } catch (const std::exception&) {
    // An unreadable or malformed file counts as one without the feature.
  }
  return std::nullopt;
}

// Decides a data protection feature. On a hypervisor host the host node alone counts; elsewhere
// the environment variable or the feature file can turn it on. An unknown name gives false. It
// works only from its arguments and takes no lock, so load() can use it while the store is being
// filled.
bool dpFeatureEnabled(std::string_view feature, const KoraHealthConfigSetup& setup, bool inVisor) {
  const auto& features = KoraDpFeatureSwitch::table();
  auto found = std::ranges::find_if(features, [&](const auto& f) { return f.name == feature; });
  if (found == features.end()) return false;
  // Both features need local protection, so that is settled first, and their own environment
  // variables cannot turn them on without it. The inner call asks for another name, so it goes
  // only one level deep.
  if ((feature == "flr" || feature == "nativeSnapshots") &&
      !dpFeatureEnabled("localProtection", setup, inVisor)) {
    return false;
  }
  if (inVisor) {
    bool enabled = false;
    if (found->hostNode) {
      try {
        const auto node = quib()->get(std::string(*found->hostNode));
        // Only 1 counts as on; a node that cannot be read or has no such number counts as off.
        enabled = boost::json::value_to<std::int64_t>(node.as_object().at("cur")) == 1;
      } catch (const std::exception&) {
        enabled = false;
      }
    }
    logger().debug("The feature {} has enabled = {}", found->hostNode.value_or(found->fileKey),
                   enabled ? "True" : "False");
    return enabled;
  }
  bool value = false;
  std::error_code error;
  if (std::filesystem::exists(setup.dpFeatureFile, error)) {
    // When the file exists, local protection starts as on and the others as off. A boolean
    // "enabled" in the feature's own object overrides this, so {"localProtection": {"enabled":
    // false}} gives false, while an "enabled" of any other type is ignored.
    value = feature == "localProtection";
    if (auto member = dpFeatureConfig(found->fileKey, setup.dpFeatureFile)) {
      if (const auto* enabled = member->if_contains("enabled"); enabled && enabled->is_bool()) {
        value = enabled->as_bool();
      }
    }
  } else {
    logger().info("FeatureState list not available. Feature {} is disabled by default.", feature);
  }
  // The variable counts by being set, whatever its value, even "0". It can turn a feature on but
  // not off, since the file's answer is joined with an or.
  const bool enabled = std::getenv(std::string(found->environment).c_str()) != nullptr || value;
  logger().debug("The feature {} has enabled = {}", found->fileKey, enabled ? "True" : "False");
  return enabled;
}

// A stored number read as a decimal fraction; throws when it is not one.
double decimalNumber(const ConfigValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return static_cast<double>(*number);
  const std::string digits = trimmed(configValueText(value));
  std::size_t used = 0;
  const double number = std::stod(digits, &used);
  // stod stops at the first character it cannot use and accepts "inf" and "nan"; these tests
  // refuse such values as well as "5x".
  if (used != digits.size() || !std::isfinite(number)) throw KoraError("not a decimal number");
  return number;
}

// Keeps a bad setting from reaching the caller: a missing value, a text that is no integer or an
// unknown key gives the fallback. The minimum is applied only to a value that was read, not to the
// fallback.
std::int64_t intOr(std::string_view section, std::string_view option, std::int64_t fallback,
                   std::int64_t minimum = INT64_MIN) {
  try {
    auto value = KoraHealthConfig::getKoraHealthConfig(section, option);
    if (!value) return fallback;
    return std::max(configValueInt(*value), minimum);
  } catch (const std::exception&) {
    return fallback;
  }
}

// Unlike killSwitchFrom, an unknown key or a missing value means off here.
bool booleanOrFalse(std::string_view section, std::string_view option) {
  try {
    auto value = KoraHealthConfig::getKoraHealthConfig(section, option);
    return value && _getBooleanFromString(*value);
  } catch (const std::exception&) {
    return false;
  }
}

// Passes errors on rather than choosing a fallback: an unknown key throws in the lookup, a known
// key without a value throws here.
std::string textOf(std::string_view section, std::string_view option) {
  auto value = KoraHealthConfig::getKoraHealthConfig(section, option);
  if (!value)
    throw KoraError(fmt::format("Option '{}' of section '{}' has no value", option, section));
  return configValueText(*value);
}

// Only whether the variable is set matters; an empty value counts as set.
bool tovraMode() {
  const char* mode = std::getenv("KORA_TOVRA_MODE");
  return mode != nullptr;
}

}  // namespace

std::optional<boost::json::object> KoraDpFeatureSwitch::GetDataProtectionFeatureConfig(
    std::string_view feature) {
  return dpFeatureConfig(feature, currentSetup().dpFeatureFile);
}

// Worked out anew on each call from the current setup, file and environment.
// DATA_PROTECTION_ENABLED and its siblings instead repeat the answer from the last load, so the
// two can differ until a reload.
bool KoraDpFeatureSwitch::IsDataProtectionFeatureEnabled(std::string_view feature) {
  return dpFeatureEnabled(feature, currentSetup(), inVisorNow());
}

bool DATA_PROTECTION_ENABLED() {
  auto& st = state();
  std::lock_guard guard(st.lock);
  return st.dataProtection;
}

bool FILE_LEVEL_RESTORE_ENABLED() {
  auto& st = state();
  std::lock_guard guard(st.lock);
  return st.fileLevelRestore;
}

bool NATIVE_SNAPSHOTS_ENABLED() {
  auto& st = state();
  std::lock_guard guard(st.lock);
  return st.nativeSnapshots;
}

// Gives the answer fixed at load time, which is false on a hypervisor host.
bool PROMETHEUS_DISCOVERY_ENABLED() {
  auto& st = state();
  std::lock_guard guard(st.lock);
  return st.prometheusDiscovery;
}

const std::map<std::string, std::string>& KORA_HEALTH_COMPABILITY_MAP() {
  static const std::map<std::string, std::string> table = {
      {"com.harnel.kora.health.test.controllerdiskmode", "6.6"},
      {"com.harnel.kora.health.test.controllerqueuedepth", "6.6"},
      {"com.harnel.kora.health.test.controllerfirmware", "6.6"},
      {"com.harnel.kora.health.test.pniconhcl", "6.7"},
      {"com.harnel.kora.health.test.pnicreleasesupport", "6.7"},
      {"com.harnel.kora.health.test.pnicdriver", "6.7"},
      {"com.harnel.kora.health.test.pnicfirmware", "6.7"}};
  return table;
}

const std::map<std::string, std::int64_t>& PERFSVC_DEFAULT_CONFIG() {
  static const std::map<std::string, std::int64_t> table = {{"interval", 300}, {"use_ramdisk", 0}};
  return table;
}

// Each exclusion is listed from both sides: remotedatastore names stretchedcluster and the
// reverse. A new pair needs an entry under both names to keep this.
const std::map<std::string, std::vector<std::string>>& EXCL_FEATURES_TABLE() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"dataintransitencryption", {"remotedatastore", "sharedwitness"}},
      {"remotedatastore", {"dataintransitencryption", "sharedwitness", "stretchedcluster"}},
      {"sharedwitness", {"remotedatastore", "dataintransitencryption"}},
      {"stretchedcluster", {"remotedatastore"}}};
  return table;
}

// The two features grouped here are a pair that EXCL_FEATURES_TABLE lists as excluding each other.
const std::map<std::string, std::vector<std::string>>& SUPPORTED_INTEROPS() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"dit4sw", {"dataintransitencryption", "sharedwitness"}}};
  return table;
}

bool isStuckIOCheckEnabled() {
  const char* mode = std::getenv("KORA_TOVRA_MODE");
  // With the variable unset or empty the check is on without asking the host. Otherwise the host's
  // option decides: any number but 0 means on, and a failed read means off.
  if (!mode || !*mode) return true;
  try {
    const auto node = quib()->get("/config/Scsi/intOpts/StorUWHandleStuckIO");
    return boost::json::value_to<std::int64_t>(node.as_object().at("cur")) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool isNebLifeCycleMgmtEnabled() {
#ifdef _WIN32
  return false;
#else
  // Comes before the kill switch, so in this mode the answer is false whatever the store says.
  if (tovraMode()) return false;
  return KoraHealthConfig::isFeatureEnabled(FEATURE_KORA_NEB_LIFE_CYCLE_MGMT);
#endif
}

// The kill switch comes first and can only turn the integration off. Next, a stress option may
// hold an answer for this cluster by name; only without one is lifecycleManaged called, so a
// caller can put costly work in it.
bool isOrbiIntegrationEnabled(const std::string& clusterName,
                              const std::function<bool()>& lifecycleManaged) {
  if (!KoraHealthConfig::isFeatureEnabled(FEATURE_ORBI_INTEGRATION)) return false;
  if (auto fake = KoraHealthStressOptions::get("kora.orbi.fake.enabled")) {
    if (const auto* clusters = fake->if_object()) {
      if (const auto* value = clusters->if_contains(clusterName)) {
        return KoraHealthStressOptions::isTruthy(*value);
      }
    }
  }
  return lifecycleManaged();
}

bool isOrbiOnly(const std::vector<std::pair<std::string, std::function<bool()>>>& koraClusters) {
  // all_of is true for an empty list, so having no clusters is answered separately. Otherwise the
  // check stops at the first cluster without the integration.
  if (koraClusters.empty()) return false;
  return std::ranges::all_of(koraClusters, [](const auto& cluster) {
    return isOrbiIntegrationEnabled(cluster.first, cluster.second);
  });
}

bool isHnfsEnabled() { return KoraHealthConfig::isFeatureEnabled(FEATURE_KORA_MANAGED_HNFS); }
bool isProactiveNotificationEnabled() {
  return KoraHealthConfig::isFeatureEnabled(FEATURE_PROACTIVE_NOTIFICATION);
}
// This and the next three are fixed answers that consult neither the store nor the registry.
bool isAppPlatformEnabled() { return true; }
bool isRepaExtensionEnabled() { return true; }
bool isKoraEncrKmxEnabled() { return true; }
bool isDataPersistResourceCheckEnabled() { return true; }
// Called while the default table is being built, with the store perhaps still loading, so it must
// rely on the registry alone and not on KoraHealthConfig.
bool getDefaultDevQuillState() { return featureOnAfterInit("KORA_DEV_MODE"); }
bool isComputeOnlyClientEnabled() { return featureOnAfterInit("KORA_ComputeOnlyClient"); }
// Asks for the same flag as isKora2ConfigureEnabled, but has the registry initialise itself first.
bool isKora2ConfigFssEnabled() { return featureOnAfterInit("KORA2_Configure"); }
bool isKora2ConfigureEnabled() { return featureOn("KORA2_Configure"); }
bool isFileAnalyticsSupported() { return featureOn("KORA_FILEANALYTICS"); }
bool isKora2SingleTierSupported() { return featureOn("KORA2_SingleTier"); }
bool isKora2SingleTierEnabled() { return featureOn("KORA2_SingleTier"); }
bool isKoraCpuCheckEnabled() { return featureOn("KORA_HEALTH_CPU_CHECK"); }
bool isClusterHclKoraNicEnabled() { return featureOn("ClusterHclKoraNic"); }
bool isKoraDirectDiskDecomEnabled() { return featureOn("KORA_DIRECT_DISK_DECOM_E2E"); }
bool isDeltaCompEnsureDurabilityEnabled() { return featureOn("KORA_DeltaCompEnsureDurability"); }
bool isKoraObjectHealthV2Enabled() { return featureOn("KORA_OBJ_HEALTH_V2"); }
bool isObjectScrubConfigEnabled() { return featureOn("KORA_ObjectScrubConfig"); }
// Needs both flags; the second is not looked up when the first is off.
bool isZdomMetricsEnabled() { return featureOn("KORA2_DOM") && featureOn("KORA_ZDOM"); }
bool isRdmaStretchedClusterSupportEnabled() {
  return featureOn("KORA_RdmaStretchedClusterSupport");
}
bool isV1MetadataResiliencyEnabled() { return featureOn("KORA_V1_METADATA_RESILIENCY"); }
bool isVolumeRelocationEnabled() { return featureOn("NUVO_RELOCATE_VOLUME"); }
bool isKoraDirectDiskProvViaPolicyEnabled() { return featureOn("GADU_DISK_PROV_VIA_POLICY"); }
bool isHwgNotificationEnabled() { return featureOn("KORA_HWG_NOTIFICATION"); }
bool isKora2NativeSnapshotEnabled() { return featureOn("KORA2_NativeSnapshot"); }
bool isKeyVerificationEnabled() { return featureOn("KORA_KEY_VERIFIER"); }
bool isDiskLogicalCapEnabled() { return featureOn("KORA_DISK_LOGICAL_HEALTH"); }
bool isKora2EncryptionPostMVPEnabled() { return featureOn("KORA2_Encryption_PostMVP"); }

std::string getHttpExtension() { return textOf("General", "httpExtension"); }
// Given as text, "8006" by default, whether it comes from the store or the table.
std::string getHttpPortConfig() { return textOf("General", "httpPort"); }
// The table has no default for this key or for the one in getTesselConfig, so both throw unless a
// value is stored.
std::string getLogDirConfig() { return textOf("General", "logDir"); }
std::string getTesselConfig() { return textOf("General", "tessel"); }
std::string getFileServiceValidateOvfSwitch() { return textOf("FileService", "validateOvfSha256"); }

std::int64_t GetFrontproxyPorts(bool https) {
  auto value = KoraHealthConfig::getKoraHealthConfig(
      "General", https ? "frontproxyHttpsPort" : "frontproxyHttpPort");
  if (!value) throw KoraError("The front proxy port has no value");
  const std::int64_t port = configValueInt(*value);
  // The sign carries the scheme: by default 443 for HTTPS and -80 for HTTP. A caller must drop the
  // sign before using the number as a port.
  return https ? port : -port;
}

std::int64_t getCirrataPhoneHomeInterval() {
  return intOr("Cirrata", "phoneHomeIntervalInMin", 60);
}

std::int64_t getKoraPerfNetworkDiagCollectionIntervalConfig() {
  return intOr("Cirrata", "koraPerfNetworkCollectionInterval", 10);
}

// Accepts fractions, which intOr would not, and cuts them off: "7.9" gives 7. Anything below 1,
// such as "0.5" or "-3", gives 1, and what cannot be read gives 5.
std::int64_t getHistoricalHealthThrottleTime() {
  try {
    auto value = KoraHealthConfig::getKoraHealthConfig("HistoricalHealth", "throttleTime");
    if (!value) return 5;
    const double number = std::trunc(decimalNumber(*value));
    if (number < 1) return 1;
    // Checked before the cast, because converting a double that does not fit the integer type is
    // undefined.
    if (number > 1e15) return 5;
    return static_cast<std::int64_t>(number);
  } catch (const std::exception&) {
    return 5;
  }
}

std::int64_t getKoraDiagnosticsSystemInterval() {
  try {
    // The section is not in the default table, so the default is passed along; without it an unset
    // interval would throw in the lookup.
    auto value = KoraHealthConfig::getKoraHealthConfig("KoraDiagnostics", "interval", num(300));
    return value ? configValueInt(*value) : 300;
  } catch (const std::exception&) {
    return 300;
  }
}

std::int64_t getHwgNotificationCacheValidTime() {
  // The last argument is a floor: a stored 0 or -5 gives 1.
  return intOr("HwgNotification", "cacheValidTime", 10, 1);
}

bool getIODiagDebugModeValue() { return booleanOrFalse("IODiagnostics", "IoDiagDebugMode"); }

bool getPerfsvcDebugModeValue() { return booleanOrFalse("Perfsvc", "PerfsvcDebugMode"); }

namespace {

// Makes a random (version 4) UUID in lower-case hex from the OpenSSL generator. It throws when no
// random bytes can be had rather than give a predictable identifier.
std::string newUuid4() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw KoraError("Cannot draw random bytes for a new identifier");
  }
  // The upper half of this byte holds the version, 4: 0xab becomes 0x4b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  // The top two bits hold the variant, binary 10: 0xff becomes 0xbf.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

}  // namespace

// Returns the stored secret or makes one at the first call. The first look needs no write; only
// when it finds nothing does the work move into changeConfigs, where looking and storing happen
// under one lock. An empty stored text counts as no secret.
std::string getCirrataPhoneHomeSecret() {
  constexpr std::string_view section = "Cirrata";
  constexpr std::string_view key = "phoneHomeDeploymentSecret";
  try {
    auto stored = KoraHealthConfig::getKoraHealthConfig(section, key);
    if (stored && !configValueText(*stored).empty()) return configValueText(*stored);
  } catch (const std::exception&) {
    // Counts as absent.
  }
  std::string secret;
  changeConfigs([&](KoraHealthConfigs& configs) {
    // Another thread may have made one meanwhile; the first one made stays.
    if (auto made = configs.get(section, key); made && !made->empty()) {
      secret = *made;
      return;
    }
    // Runs with lock held, so it must use the configs it was given; a call to KoraHealthConfig
    // from here would lock again.
    secret = newUuid4();
    configs.addSection(section);
    configs.set(section, key, secret);
  });
  // Returned even when saving failed or the host keeps changes in memory only; a new process then
  // makes another one.
  return secret;
}

// Collects the stored section, fills in defaults and brings the token times into a workable order.
// Unusable targets give an empty list, while a number or an endpoint expression that cannot be
// read throws. Numbers are read outside the first try block, so their errors reach the caller.
KoraPrometheusConfig getKoraPrometheusConfig() {
  constexpr std::string_view section = "KoraPrometheus";
  std::map<std::string, std::string> values;
  try {
    auto configs = KoraHealthConfig::getKoraHealthConfigs();
    if (configs.hasSection(section)) {
      std::string listed;
      for (const auto& [key, value] : configs.items(section)) {
        values[key] = value;
        listed += (listed.empty() ? "" : ", ") + key + "=" + value;
      }
      logger().info("Load config for section {}: {}", section, listed);
    }
  } catch (const std::exception&) {
    logger().error("Failed to load config for section {}", section);
    values.clear();
  }
  auto intValue = [&](const std::string& key, std::int64_t fallback) {
    auto found = values.find(key);
    return found == values.end() ? fallback : configValueInt(found->second);
  };
  KoraPrometheusConfig config;
  config.collectionInterval = intValue("collectioninterval", 60);
  config.tokenRenewCheckIntervalSeconds = intValue("token_renew_check_interval_seconds", 3600);
  config.tokenLifetimeSeconds = intValue("token_lifetime_seconds", 43200);
  config.tokenStaleSeconds = intValue("token_stale_seconds", 3600);
  // A stale time shorter than the check interval is raised to it: 1800 with a check every 3600
  // becomes 3600. Zero or less skips the correction.
  if (config.tokenStaleSeconds > 0 &&
      config.tokenStaleSeconds < config.tokenRenewCheckIntervalSeconds) {
    logger().warn(
        "Invalid config: token_stale_seconds ({}) < token_renew_check_interval_seconds ({}), "
        "change it to be equal to token_renew_check_interval_seconds",
        config.tokenStaleSeconds, config.tokenRenewCheckIntervalSeconds);
    config.tokenStaleSeconds = config.tokenRenewCheckIntervalSeconds;
  }
  // Comes after the stale time is corrected, since it compares with the final value: with a stale
  // time of 3600, a lifetime of 3000 becomes 7200. A lifetime of zero or less is left as it is.
  if (config.tokenLifetimeSeconds > 0 && config.tokenLifetimeSeconds <= config.tokenStaleSeconds) {
    logger().warn(
        "Invalid config: token_lifetime_seconds ({}) <= token_stale_seconds ({}), change it to "
        "be twice token_stale_seconds",
        config.tokenLifetimeSeconds, config.tokenStaleSeconds);
    config.tokenLifetimeSeconds = 2 * config.tokenStaleSeconds;
  }
  try {
    auto found = values.find("additionaltargetsjsonstr");
    auto parsed = boost::json::parse(found == values.end() ? "[]" : found->second);
    // Throws when the JSON is valid but not an array, which leads to the empty list below.
    config.additionalTargets = parsed.as_array();
  } catch (const std::exception&) {
    logger().error("Failed to load config \"additionalTargetsJsonStr\"");
    config.additionalTargets.clear();
  }
  auto tiering = values.find("metrics_tiering_enabled");
  // Tiering is on when the key is absent. When it is off, neither pattern nor expression is set,
  // not even the default exclusion.
  if (tiering == values.end() || toLowerAscii(tiering->second) == "true") {
    if (auto include = values.find("include_endpoints_regex"); include != values.end()) {
      config.includeEndpointsPattern = include->second;
    }
    auto exclude = values.find("exclude_endpoints_regex");
    config.excludeEndpointsPattern =
        exclude != values.end() ? exclude->second
                                : "/kora/metrics/domain-.*|/kora/metrics/host-.*|/korametrics$";
    // Compiled here so that a bad expression shows when the settings are read; it is rethrown as
    // KoraError to name the section.
    try {
      if (config.includeEndpointsPattern)
        config.includeEndpointsRegex.emplace(*config.includeEndpointsPattern);
      config.excludeEndpointsRegex.emplace(*config.excludeEndpointsPattern);
    } catch (const std::regex_error& e) {
      throw KoraError(std::string("Invalid endpoint expression in section KoraPrometheus: ") +
                      e.what());
    }
  }
  logger().info("includeEndpointsRegex: {}, excludeEndpointsRegex: {}",
                config.includeEndpointsPattern.value_or("None"),
                config.excludeEndpointsPattern.value_or("None"));
  return config;
}

}  // namespace kora
