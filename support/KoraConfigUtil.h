#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/KoraClusterTelemetryProxyConfig.h"
#include "support/KoraHealthConfigs.h"

namespace kora {

/// The health service's configuration directory ("/etc/harnel-kora-health"; on Windows
/// HARNEL_CFG_DIR joined with "kora-health", or none when that variable is not set).
std::optional<std::filesystem::path> getKoraHealthConfigDir();
/// "config.conf" in the configuration directory, or none without a directory.
std::optional<std::filesystem::path> _getKoraHealthConfigFile();
/// "config.conf.tmp" in the configuration directory, or none without a directory.
std::optional<std::filesystem::path> _getKoraHealthTmpConfigFile();

/// A setting's value: text as stored, or a built-in default's own type.
using ConfigValue = std::variant<bool, std::int64_t, std::string>;

/// The text a value is stored as: "True"/"False", decimal digits, or the text itself.
std::string configValueText(const ConfigValue& value);

/// A boolean as it is; a text is true exactly when it is "true" in any letter case; a number
/// is true when it is not zero.
bool _getBooleanFromString(const ConfigValue& value);

/// A value as an integer (a text must be decimal digits); throws KoraError otherwise.
std::int64_t configValueInt(const ConfigValue& value);

/// One section of the built-in defaults: key to default, none meaning "known, no value".
struct ConfigSectionDefaults {
  std::string name;
  std::vector<std::pair<std::string, std::optional<ConfigValue>>> keys;
};

/// The built-in defaults in their order (before the trimming on a hypervisor host).
const std::vector<ConfigSectionDefaults>& KORA_MGMT_USER_CONFIGS();

inline constexpr int DEFAULT_MIN_RETRY_INTERVAL_AUTOFIX = 3600;

/// Keys the hypervisor host does not support: whole sections, and keys of "General".
inline constexpr std::string_view HOSTLEVEL_UNSUPPORTED_SECTIONS[] = {"NebIntegration"};
inline constexpr std::string_view HOSTLEVEL_UNSUPPORTED_CONFIG[] = {
    "logDir",         "tessel",      "frontproxyHttpPort", "frontproxyHttpsPort",
    "rotationsizemb", "backupcount", "koraTelemetryProxy"};

inline constexpr std::string_view KILLSWITCH_SECTION = "KillSwitch";

/// The kill switches by name.
inline constexpr std::string_view FEATURE_DECOM_WHAT_IF = "DecomWhatIf";
inline constexpr std::string_view FEATURE_THROTTLE_RESYNC = "ThrottleResync";
inline constexpr std::string_view FEATURE_UNICAST_MODE = "UnicastMode";
inline constexpr std::string_view FEATURE_DEVICE_4K_SUPPORT = "Device4KSupport";
inline constexpr std::string_view FEATURE_NESTED_FD = "NestedFD";
inline constexpr std::string_view FEATURE_COMPLIANCE_PRE_CHECK = "CompliancePreCheck";
inline constexpr std::string_view FEATURE_NEB_INTEGRATION = "NebIntegration";
inline constexpr std::string_view FEATURE_FIRMWARE_UPDATE = "FirmwareUpdate";
inline constexpr std::string_view FEATURE_KORA_NEB_LIFE_CYCLE_MGMT = "KoraNebLifeCycleMgmt";
inline constexpr std::string_view FEATURE_CONFIG_ASSIST = "ConfigAssist";
inline constexpr std::string_view FEATURE_CIRRATA = "Cirrata";
inline constexpr std::string_view FEATURE_PERF_ANALYSIS = "PerfAnalysis";
inline constexpr std::string_view FEATURE_FCD = "Fcd";
inline constexpr std::string_view FEATURE_GENERIC_NESTED_FD = "GenericNestedFD";
inline constexpr std::string_view FEATURE_POLICY_ASSOCIATION = "PolicyAssociation";
inline constexpr std::string_view FEATURE_POLICY_HOST_API = "PolicyHostApi";
inline constexpr std::string_view FEATURE_PNIC_HEALTH = "PnicHealth";
inline constexpr std::string_view FEATURE_EMM_DECOM_IN_SYNC = "EmmDecomInSync";
inline constexpr std::string_view FEATURE_ON_PREM_CIRRATA = "OnPremCirrata";
inline constexpr std::string_view FEATURE_PROACTIVE_NOTIFICATION = "ProactiveNotification";
inline constexpr std::string_view FEATURE_KORA_HCI_HEALTH = "KoraHCIHealth";
inline constexpr std::string_view FEATURE_H5C_EXTENSION = "H5Cextension";
inline constexpr std::string_view FEATURE_LUMO_EXTENSION = "LumoExtension";
inline constexpr std::string_view FEATURE_KORA_VM_HEALTHCHECK = "kora.vm.healthcheck";
inline constexpr std::string_view FEATURE_COMPRESSION_ONLY = "CompressionOnly";
inline constexpr std::string_view FEATURE_NET_PERF_TEST = "NetPerfTest";
inline constexpr std::string_view FEATURE_WHATIF_CAPACITY = "WhatifCapacity";
inline constexpr std::string_view FEATURE_PURGE_INACCESSIBLE_VM_SWAP_OBJECTS =
    "PurgeInaccessibleVmSwapObjects";
inline constexpr std::string_view FEATURE_RECREATE_DISK_GROUP = "RecreateDiskGroup";
inline constexpr std::string_view FEATURE_REPAIR_TIMER_IN_RESYNC_STATS = "RepairTimerInResyncStats";
inline constexpr std::string_view FEATURE_UPDATE_NEB_RELEASE_CATALOG_OFFLINE =
    "UpdateNebReleaseCatalogOffline";
inline constexpr std::string_view FEATURE_CLUSTER_ADVANCED_OPTIONS = "ClusterAdvancedOptions";
inline constexpr std::string_view FEATURE_PERFORMANCE_FOR_SUPPORT = "PerformanceForSupport";
inline constexpr std::string_view FEATURE_DIAGNOSTICMODE = "diagnosticmode";
inline constexpr std::string_view FEATURE_GET_HCL_LAST_UPDATE_ON_ORVEL = "GetHclLastUpdateOnOrvel";
inline constexpr std::string_view FEATURE_AUTOMATIC_REBALANCE = "AutomaticRebalance";
inline constexpr std::string_view FEATURE_RESYNC_ETA_IMPROVEMENT = "ResyncEtaImprovement";
inline constexpr std::string_view FEATURE_FILE_SERVICES = "FileServices";
inline constexpr std::string_view FEATURE_FILE_SERVICE_NFSV3 = "FileServiceNFSv3";
inline constexpr std::string_view FEATURE_FILE_SERVICE_80 = "FileService80";
inline constexpr std::string_view FEATURE_FILE_SERVICE_SKIP_ADVANCED_CHECK =
    "FileServiceSkipAdvancedCheck";
inline constexpr std::string_view FEATURE_NUVO_VOLUMES = "NuvoVolumes";
inline constexpr std::string_view FEATURE_FILE_VOLUMES = "FileVolumes";
inline constexpr std::string_view FEATURE_NEB_BASELINE_RECOMMENDATION = "NebBaselineRecommendation";
inline constexpr std::string_view FEATURE_RESOURCE_PRECHECK = "ResourcePrecheck";
inline constexpr std::string_view FEATURE_DISK_RESOURCE_PRECHECK = "DiskResourcePrecheck";
inline constexpr std::string_view FEATURE_VIT_ONLINE_RESIZE = "VitOnlineResize";
inline constexpr std::string_view FEATURE_VIT_STRETCHED_CLUSTER = "VitStretchedCluster";
inline constexpr std::string_view FEATURE_LARGE_CAPACITY_DRIVE = "LargeCapacityDrive";
inline constexpr std::string_view FEATURE_NON_DATA_MOVEMENT_DFC = "NonDataMovementDfc";
inline constexpr std::string_view FEATURE_SUPPORT_INSIGHT = "SupportInsight";
inline constexpr std::string_view FEATURE_DIAGNOSTICS_FEEDBACK = "DiagnosticsFeedback";
inline constexpr std::string_view FEATURE_IMPROVED_CAPACITY_SCREEN = "ImprovedCapacityScreen";
inline constexpr std::string_view FEATURE_SLACK_SPACE_CAPACITY = "SlackSpaceCapacity";
inline constexpr std::string_view FEATURE_HOST_RESERVED_CAPACITY = "HostReservedCapacity";
inline constexpr std::string_view FEATURE_VM_LEVEL_CAPACITY = "VmLevelCapacity";
inline constexpr std::string_view FEATURE_QUILL_VERSION_FEATURE_SWITCH =
    "QuillVersionFeatureSwitch";
inline constexpr std::string_view FEATURE_ENABLE_QUILL_DEV_VERSION = "EnableQuillDevVersion";
inline constexpr std::string_view FEATURE_KORA_METADATA_NODE = "KoraMetadataNode";
inline constexpr std::string_view FEATURE_ORBI_INTEGRATION = "OrbiIntegration";
inline constexpr std::string_view FEATURE_PROMETHEUS_DISCOVERY = "PrometheusDiscovery";
inline constexpr std::string_view FEATURE_KORA_OBJECT_IDENT_EXT = "KoraObjectIdentExt";
inline constexpr std::string_view FEATURE_METRICS_CONFIG = "MetricsConfig";
inline constexpr std::string_view FEATURE_IO_INSIGHT = "IOInsight";
inline constexpr std::string_view FEATURE_KORA_SPACE_REPORT_HBR = "KoraSpaceReportHbr";
inline constexpr std::string_view FEATURE_ENABLE_INTELLIGENT_PLATFORM = "EnableIntelligentPlatform";
inline constexpr std::string_view FEATURE_NATIVE_LARGE_CLUSTER_SUPPORT =
    "NativeLargeClusterSupport";
inline constexpr std::string_view FEATURE_PERF_GRAPH_TWO_Y_AXIS = "PerfGraphTwoYAxis";
inline constexpr std::string_view FEATURE_SLACK_SPACE_HEALTH = "SlackSpaceHealth";
inline constexpr std::string_view FEATURE_KORA_MANAGED_HNFS = "KoraManagedHNFS";
inline constexpr std::string_view FEATURE_REMOTE_DATASTORE = "RemoteDatastore";
inline constexpr std::string_view FEATURE_APP_PLATFORM = "AppPlatform";
inline constexpr std::string_view FEATURE_GOOGLE_CLOUD_KMS = "GoogleCloudKMS";
inline constexpr std::string_view FEATURE_KORA_ANALYTICS_EVENT = "KoraAnalyticsEvent";
inline constexpr std::string_view FEATURE_DEFAULT_GATEWAY = "DefaultGateway";
inline constexpr std::string_view FEATURE_PSP_AIR_GAP = "PspAirGap";
inline constexpr std::string_view FEATURE_CAPACITY_EVALUATION_ON_ORVEL =
    "CapacityEvaluationOnOrvel";
inline constexpr std::string_view FEATURE_TOP_CONTRIBUTORS = "TopContributors";
inline constexpr std::string_view FEATURE_DISK_MGMT_REDESIGN = "DiskMgmtRedesign";
inline constexpr std::string_view FEATURE_CLUSTER_POWER_ACTION = "ClusterPowerAction";
inline constexpr std::string_view FEATURE_KORA2_IO_DIAG = "Kora2IODiag";
inline constexpr std::string_view FEATURE_KORA_PERF_HIGH_RESOLUTION = "koraperfhighresolution";

/// The kill switches in their table order, each with its default (none: decided by the feature
/// state registry when the table is built).
const std::vector<std::pair<std::string_view, std::optional<bool>>>& killSwitchTable();

/// Where the configuration store looks; tests point it elsewhere.
struct KoraHealthConfigSetup {
  /// The configuration directory; none means no file (changes stay in memory).
  std::optional<std::filesystem::path> configDir = getKoraHealthConfigDir();
  /// Whether this is a hypervisor host; none asks IsInVisor (support/Profiler.h).
  std::optional<bool> inVisor;
  std::filesystem::path dpFeatureFile = "/etc/harnel-kora-dp/feature-switch.json";
};

/// The process-wide configuration store: loaded on first use, guarded by one lock that is not
/// re-entrant, written back (away from a hypervisor host) on every change.
class KoraHealthConfig {
 public:
  /// A copy of the whole configuration as it stands.
  static KoraHealthConfigs getKoraHealthConfigs();

  /// The stored text; else `defaultValue` when given; else the built-in default (typed). Throws
  /// KoraError when the section or key is neither stored nor in the defaults table.
  static std::optional<ConfigValue> getKoraHealthConfig(
      std::string_view section, std::string_view option,
      const std::optional<ConfigValue>& defaultValue = std::nullopt);

  /// Adds (creating the section) and removes keys, then writes the file. A value of none is not
  /// stored. Throws KoraError, changing nothing, when a value cannot be stored faithfully.
  static void setKoraHealthConfig(
      std::string_view section,
      const std::optional<std::vector<std::pair<std::string, std::optional<ConfigValue>>>>&
          addConfigs,
      const std::optional<std::vector<std::string>>& removeConfigs = std::nullopt);
  /// Replaces the whole section by `configs`, then writes the file.
  static void setKoraHealthConfigSection(
      std::string_view section,
      const std::optional<std::vector<std::pair<std::string, std::optional<ConfigValue>>>>&
          configs);

  static bool isFeatureEnabled(std::string_view feature, std::string_view ns = "KORA");
  static bool isFeatureEnabledOnOrvel(std::string_view feature);
  static bool isFeatureEnabledOnHost(std::string_view feature, std::string_view ns = "KORA");
  /// The "KillSwitch" section of the defaults table.
  static std::vector<std::pair<std::string, std::optional<ConfigValue>>>
  getDefaultFeatureSettings();

  /// Loads again as a new process would, from the places `setup` names; for tests.
  static void reload(const KoraHealthConfigSetup& setup);
};

/// When "config.conf.tmp" exists and is not empty, renames it over "config.conf"; answers the
/// file to read (the temporary one when the rename failed).
std::optional<std::filesystem::path> _syncToLatestConfigFile();

/// The built-in default (after the host trimming), none when the section or key is unknown.
std::optional<ConfigValue> getKoraHealthConfigDefaultValue(std::string_view section,
                                                           std::string_view option);

/// "PhoneHome" / key + "_For_" + cluster (or the plain key); else `defaultValueKey`; else throws
/// KoraError "Cannot find configuration key %s for cluster %s".
std::string getConfigByCluster(std::string_view key,
                               const std::optional<std::string>& cluster = std::nullopt,
                               const std::optional<std::string>& defaultValueKey = std::nullopt);

/// The stored proxy when "PhoneHome" holds both "proxyHost" and "proxyPort"; else every field
/// absent.
KoraClusterTelemetryProxyConfig getKoraProxyConfig();

/// The registry of named product features that the feature switches consult. This program's
/// own registry knows no feature; a build or a test may supply one that does.
class FeatureState {
 public:
  virtual ~FeatureState() = default;
  virtual void init(bool enableLogging);
  /// The state of `feature`, or nullopt when the registry does not know it (read as off).
  virtual std::optional<bool> get(std::string_view feature) const;
};

/// The registry in use; the empty one unless setFeatureState replaced it.
std::shared_ptr<const FeatureState> featureState();
/// Replaces the registry (null restores the empty one).
void setFeatureState(std::shared_ptr<const FeatureState> registry);

/// The data-protection features, their environment variables, host nodes and file keys.
class KoraDpFeatureSwitch {
 public:
  struct Feature {
    std::string_view name;
    std::string_view environment;
    std::optional<std::string_view> hostNode;
    std::string_view fileKey;
  };
  static const std::vector<Feature>& table();
  /// The feature's member of the feature file; nothing when the file cannot be read or parsed or
  /// lacks the member.
  static std::optional<boost::json::object> GetDataProtectionFeatureConfig(
      std::string_view feature);
  static bool IsDataProtectionFeatureEnabled(std::string_view feature);
};

/// Values fixed when the store loads.
bool DATA_PROTECTION_ENABLED();
bool FILE_LEVEL_RESTORE_ENABLED();
bool NATIVE_SNAPSHOTS_ENABLED();
bool PROMETHEUS_DISCOVERY_ENABLED();

/// Health tests that need a newer host, with the first release that has them.
const std::map<std::string, std::string>& KORA_HEALTH_COMPABILITY_MAP();
const std::map<std::string, std::int64_t>& PERFSVC_DEFAULT_CONFIG();
/// Cluster features that cannot be on together.
const std::map<std::string, std::vector<std::string>>& EXCL_FEATURES_TABLE();
/// Named combinations allowed despite EXCL_FEATURES_TABLE.
const std::map<std::string, std::vector<std::string>>& SUPPORTED_INTEROPS();

/// Kinds of cluster node; a type equals itself and its number.
class KoraNodeType {
 public:
  static const KoraNodeType Data, Witness, Metadata, Remote;
  constexpr int value() const { return value_; }
  friend constexpr bool operator==(KoraNodeType a, KoraNodeType b) { return a.value_ == b.value_; }
  friend constexpr bool operator==(KoraNodeType a, int b) { return a.value_ == b; }

 private:
  constexpr explicit KoraNodeType(int value) : value_(value) {}
  int value_;
};
inline constexpr KoraNodeType KoraNodeType::Data{0};
inline constexpr KoraNodeType KoraNodeType::Witness{1};
inline constexpr KoraNodeType KoraNodeType::Metadata{2};
inline constexpr KoraNodeType KoraNodeType::Remote{3};

bool isStuckIOCheckEnabled();
bool isNebLifeCycleMgmtEnabled();
/// Off when the kill switch "OrbiIntegration" is; else the stress option
/// "kora.orbi.fake.enabled" for the cluster's name when it has one; else `lifecycleManaged`.
bool isOrbiIntegrationEnabled(const std::string& clusterName,
                              const std::function<bool()>& lifecycleManaged);
/// True when there is a cluster with the product on and every such cluster answers true.
bool isOrbiOnly(const std::vector<std::pair<std::string, std::function<bool()>>>& koraClusters);
bool isHnfsEnabled();
bool isProactiveNotificationEnabled();
bool isAppPlatformEnabled();
bool isRepaExtensionEnabled();
bool isKoraEncrKmxEnabled();
bool isDataPersistResourceCheckEnabled();
bool getDefaultDevQuillState();
bool isComputeOnlyClientEnabled();
bool isKora2ConfigFssEnabled();
bool isKora2ConfigureEnabled();
bool isFileAnalyticsSupported();
bool isKora2SingleTierSupported();
bool isKora2SingleTierEnabled();
/// The processor check's feature state ("KORA_HEALTH_CPU_CHECK"); off unless the registry
/// knows the feature and has it on.
bool isKoraCpuCheckEnabled();
bool isClusterHclKoraNicEnabled();
bool isKoraDirectDiskDecomEnabled();
bool isDeltaCompEnsureDurabilityEnabled();
bool isKoraObjectHealthV2Enabled();
bool isObjectScrubConfigEnabled();
bool isZdomMetricsEnabled();
bool isRdmaStretchedClusterSupportEnabled();
bool isV1MetadataResiliencyEnabled();
bool isVolumeRelocationEnabled();
bool isKoraDirectDiskProvViaPolicyEnabled();
bool isHwgNotificationEnabled();
bool isKora2NativeSnapshotEnabled();
bool isKeyVerificationEnabled();
bool isDiskLogicalCapEnabled();
bool isKora2EncryptionPostMVPEnabled();

std::string getHttpExtension();
std::string getHttpPortConfig();
/// Throws KoraError when "logDir" is not stored.
std::string getLogDirConfig();
/// Throws KoraError when "tessel" is not stored.
std::string getTesselConfig();
std::string getFileServiceValidateOvfSwitch();
/// The HTTPS port, or the HTTP port negated; throws KoraError when the value is not a number.
std::int64_t GetFrontproxyPorts(bool https = true);
std::int64_t getCirrataPhoneHomeInterval();
std::int64_t getKoraPerfNetworkDiagCollectionIntervalConfig();
std::int64_t getHistoricalHealthThrottleTime();
std::int64_t getKoraDiagnosticsSystemInterval();
std::int64_t getHwgNotificationCacheValidTime();
bool getIODiagDebugModeValue();
bool getPerfsvcDebugModeValue();
/// The deployment's secret, made (a random version 4 UUID) and stored on first use.
std::string getCirrataPhoneHomeSecret();

struct KoraPrometheusConfig {
  std::int64_t collectionInterval = 60;
  boost::json::array additionalTargets;
  std::int64_t tokenRenewCheckIntervalSeconds = 3600;
  std::int64_t tokenLifetimeSeconds = 43200;
  std::int64_t tokenStaleSeconds = 3600;
  std::optional<std::regex> includeEndpointsRegex;
  std::optional<std::regex> excludeEndpointsRegex;
  /// The texts the two expressions were made from.
  std::optional<std::string> includeEndpointsPattern;
  std::optional<std::string> excludeEndpointsPattern;
};
/// The "KoraPrometheus" settings, corrected where they contradict each other. Throws KoraError
/// when an interval is not a number.
KoraPrometheusConfig getKoraPrometheusConfig();

}  // namespace kora
