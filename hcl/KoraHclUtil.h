#pragma once

#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hcl/HclDocument.h"
#include "hcl/HclSnapshot.h"
#include "hcl/HttpClient.h"
#include "hcl/KoraHttpProxyUtil.h"
#include "model/KoraHclHostTypes.h"
#include "support/Errors.h"

namespace kora {

class HclFileWrite;
class HclStoreServices;
class OrvelOptionSource;

/// A new list's SHA-256 is not the one the store was pinned to; the message gives both.
class HclDigestMismatchError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// A new list was refused; the message is "Invalid DB format: " and the reason.
class InvalidHclDbError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// The blocks of a download, each with the total length the server announced (0 when it did
/// not announce one). Failures are logged as "Download failed: %s" and passed on.
class UrlContents {
 public:
  UrlContents(std::unique_ptr<HttpResponse> response, std::size_t blocksize);
  /// The next block of at most `blocksize` bytes and the total, or nullopt after the last one.
  std::optional<std::pair<std::string, std::uint64_t>> next();

 private:
  std::unique_ptr<HttpResponse> response_;
  std::size_t blocksize_;
  std::uint64_t total_ = 0;
};

/// The answer to a controller lookup: the matching entries in lookup order and the list's
/// licence texts, kept alive with the list they come from.
struct HclControllerLookup {
  std::shared_ptr<const HclSnapshot> snapshot;
  HclEntryList exact;
  /// The document's `eula` object, or an empty one.
  const boost::json::object* eula = nullptr;
};

/// Entries found by a NIC lookup, kept alive with their list.
struct HclNicLookup {
  std::shared_ptr<const HclSnapshot> snapshot;
  HclEntryList entries;
};

/// Disk entries by upper-cased, trimmed product id and by single part number.
struct HclDiskMap {
  std::unordered_map<std::string, HclEntryList> productid;
  std::unordered_map<std::string, HclEntryList> partnumber;
};

/// The SCSI and PCIe disk maps of one list, kept alive with it.
struct HclDiskMaps {
  std::shared_ptr<const HclSnapshot> snapshot;
  HclDiskMap scsi;
  HclDiskMap pcie;
};

/// The answer to a disk lookup.
struct HclDiskLookup {
  std::shared_ptr<const HclSnapshot> snapshot;
  HclEntryList scsi;
  HclEntryList pcie;
};

/// One list entry that certifies a PCI device, with its driver and firmware pairs for a release.
struct HclCertifiedDriverEntry {
  /// The entry's `id`, absent when it has none.
  std::optional<std::int64_t> hwgId;
  std::string hwgLink;
  std::vector<KoraHclDriverInfo> drivers;
};

/// The compatibility list: the current document, its file, loading, installing and
/// downloading, and the publication-time check. Class-level state shared by the process.
///
/// Host mode (KORA_TOVRA_MODE present in the environment) or central mode is decided at every
/// call. The installed list and its indexes form one immutable snapshot, replaced whole under
/// the store lock; a reader keeps the snapshot it took.
class KoraHclUtil {
 public:
  /// The list file a host keeps; at most kHostFileSizeLimit bytes are accepted.
  static constexpr std::string_view KORA_HCL_FILE_ON_HOST = "/etc/harnel/kora/korahwg.db";
  static constexpr std::uintmax_t kHostFileSizeLimit = 2097152;
  static constexpr std::chrono::seconds kHttpTimeout{120};
  /// The largest list download accepted, and the largest update-time reply.
  static constexpr std::uint64_t kListSizeLimit = std::uint64_t{1} << 30;
  static constexpr std::uint64_t kUpdateTimeReplyLimit = std::uint64_t{1} << 20;
  /// Where the list is downloaded from when a caller names no URL.
  static constexpr std::string_view defaultUrl = "https://hcl.harnel.com/service/kora/all.json";

  /// When set and not empty, the only file the store writes (and, in central mode, reads).
  static void setFilenameOverride(std::optional<std::filesystem::path> file);
  static std::optional<std::filesystem::path> filenameOverride();

  /// The current document (loaded when needed; the minimal document when there is none).
  static std::shared_ptr<const boost::json::value> getHclDb();
  /// The current document with its indexes.
  static std::shared_ptr<const HclSnapshot> getHclSnapshot();
  /// The list held now, without loading one; null when none is held.
  static std::shared_ptr<const HclSnapshot> heldHclSnapshot();

  /// Normalises, validates, writes and installs a list in the feed form. Throws
  /// InvalidHclDbError when the list is refused and std::system_error when the file cannot be
  /// written; either way the list in force and its file stay as they were.
  /// `sha256`: the digest of the text the document was read from (lower-case hexadecimal), kept
  /// with it; when the store is pinned to a digest, a list without this one is refused
  /// (HclDigestMismatchError) before anything changes.
  static void updateHclDb(boost::json::value document,
                          std::optional<std::string> sha256 = std::nullopt);
  /// Only a list of this SHA-256 (64 hexadecimal digits, any case) is installed from now on;
  /// nullopt lifts the pin.
  static void setPinnedSha256(std::optional<std::string> sha256);
  /// The SHA-256 of the list in force as it arrived (lower-case hexadecimal), when it was
  /// installed from text; beside its publication time (getHclDbUpdateTime).
  static std::optional<std::string> getHclDbSha256();
  /// The same for the list in the file `file`, read in one pass without building its tree
  /// (lists that pass cannot read are read as a tree). Throws std::system_error when the file
  /// cannot be read and HclFormatError when it is not JSON, as readHclDocumentFile does.
  static void installHclFile(const std::filesystem::path& file);
  /// With `background`, updateHclDb returns once the list is installed and its file is being
  /// written, instead of once it is written: the temporary file is still created (and a failure
  /// to create it thrown) before it returns, but a later failure is only logged when the write is
  /// joined. Off unless changed.
  static void setWriteInBackground(bool background);
  /// Waits for a list file still being written in the background; logs when the write failed.
  static void finishHclDbWrite();
  /// finishHclDbWrite that also throws KoraError("Failed to write the HCL DB file"), with the
  /// cause nested, when the write failed: the list is not installed then.
  static void joinHclDbWrite();

  /// Downloads and installs the list at `url` (defaultUrl when absent or empty) unless the feed
  /// announces the publication time already known. Failures go to the caller.
  static void updateHclDbFromUrl(const std::optional<std::string>& url = std::nullopt,
                                 bool detectProxy = true,
                                 const std::optional<KoraClusterTelemetryProxyConfig>& proxy = {});

  /// The publication time of `document`, or of the current list when it is null or empty.
  /// Throws HclFormatError when the time does not parse.
  static HclTime getHclDbUpdateTime(const boost::json::value* document = nullptr);
  /// True when the current list has no `jsonUpdatedTime`.
  static bool isHclDbAbsent();
  /// `supportedReleases` of the current list; logs an error when it is missing or empty.
  static std::optional<std::vector<std::string>> getHclDbSupportedReleases();
  /// Every release the current list knows: those of `supportedReleases` and those its device
  /// entries certify something for (the keys of their `releases`), each once, newest first;
  /// worked out once per list.
  static std::vector<std::string> getHclDbKnownReleases();

  /// Sets the publication time last known to that of the list held (loading it), so that the
  /// feed is compared against it.
  static void recordHeldUpdateTime();

  /// True when the list at `url` has to be downloaded: the feed announces a publication time
  /// other than the one last known, or announces none. Records the announced time.
  static bool urlContentUpdated(const std::string& url, bool detectProxy,
                                const std::optional<KoraClusterTelemetryProxyConfig>& proxy);
  /// The feed's update-time reply (an object with a readable `jsonUpdatedTime`), or nullopt
  /// when the query fails, the reply is over kUpdateTimeReplyLimit or names no readable time.
  static std::optional<boost::json::value> getOnlineHclUpdateTime(
      const std::string& url = std::string(defaultUrl), bool detectProxy = true,
      const std::optional<KoraClusterTelemetryProxyConfig>& proxy = {});

  /// GET `url`, through the telemetry proxy (detectProxy), the given proxy record, or the
  /// proxy environment. Throws HttpError.
  static std::unique_ptr<HttpResponse> _getHttpResponse(
      const std::string& url, bool detectProxy,
      const std::optional<KoraClusterTelemetryProxyConfig>& proxy,
      std::optional<std::chrono::seconds> timeout = std::nullopt);
  /// The body of `url` in blocks of at most `blocksize` bytes.
  static UrlContents _getContentsFromUrl(
      const std::string& url, std::size_t blocksize, bool detectProxy,
      const std::optional<KoraClusterTelemetryProxyConfig>& proxy);

  /// The bundle service's JSON reply to `apiPath`, or nullopt (logged) on any failure.
  static std::optional<boost::json::value> getContentFromQuos(
      const std::string& apiPath, const std::optional<std::string>& data = std::nullopt,
      const std::string& method = "GET");
  static std::optional<boost::json::value> getJsonUpdatedTimeFromQuos();
  static std::optional<boost::json::value> getHclDBFromQuos();

  /// "<filename>-<seconds since 1970>-<six random letters>.tmp".
  static std::string getTempFilenameFromFilename(const std::string& filename);
  /// `length` characters drawn uniformly from `alphabet`; throws KoraError for an empty one.
  static std::string generateRandomStr(std::size_t length = 6,
                                       std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz");

  /// The central server's addresses from its options (managed IP, FQDN, automatic IPv4 and
  /// IPv6), trimmed; IPv6 ones in brackets when asked. Throws KoraError when there is none.
  static std::vector<std::string> getAllOrvelServerAddresses(const OrvelOptionSource& options,
                                                             bool addBracketToIPv6ForURL = false);
  static std::string getOrvelServerAddress(const OrvelOptionSource& options,
                                           bool addBracketToIPv6ForURL = false);

  /// Replaces the health-service pieces the store reaches (null restores the standalone ones).
  static void setServices(std::shared_ptr<HclStoreServices> services);
  /// The time-out of every download; 120 seconds unless changed.
  static void setHttpTimeout(std::chrono::seconds timeout);
  /// The largest list download accepted; kListSizeLimit unless changed.
  static void setListSizeLimit(std::uint64_t bytes);
  /// Where the host keeps its list; KORA_HCL_FILE_ON_HOST unless changed.
  static void setHostFile(std::filesystem::path file);
  /// Back to the state at start: no list, no times, no override, default settings; for tests.
  static void reset();

  /// The decimal gigabyte of NVMe capacities.
  static constexpr std::int64_t GBOnPackage = 1000000000;
  /// The guide id of a user's choice "not listed here"; no entry has it.
  static constexpr std::int32_t NOT_LIST_HERE_HWG_ID = -1;

  /// Fills the controller, NVMe, NIC and (with `cpuCheck`) processor indexes of the prepared
  /// document the snapshot holds as a tree. Entries whose PCI ids are not integers are left out.
  static void _getDeviceMapsFromDB(HclSnapshot& snapshot, bool cpuCheck);
  /// The NVMe index over the PCI ids that several controller entries share.
  static NvmeIndex _getNewIdMapCache(const PciIndex& controllerMapCache,
                                     const std::vector<HclEntryFacts>& facts);

  /// The controller entries for a PCI id (falling back to subsystem ids 0, 0; told apart by the
  /// NVMe capacity in bytes and product id when several share it), or, for a non-zero `hwgId`,
  /// the entry with that guide id. Throws HclFormatError when the guide-id index cannot be built.
  static HclControllerLookup lookupController(std::optional<std::int64_t> vendorId,
                                              std::optional<std::int64_t> deviceId,
                                              std::optional<std::int64_t> subVendorId,
                                              std::optional<std::int64_t> subDeviceId,
                                              std::optional<std::int64_t> nvmeCapacity = {},
                                              const std::optional<std::string>& nvmeProductId = {},
                                              std::optional<std::int64_t> hwgId = {});
  /// The NIC entries for exactly this PCI id; none when an id is absent.
  static HclNicLookup lookupNic(std::optional<std::int64_t> vendorId,
                                std::optional<std::int64_t> deviceId,
                                std::optional<std::int64_t> subVendorId,
                                std::optional<std::int64_t> subDeviceId);
  /// The SCSI and PCIe disk maps of the current list. Throws HclFormatError when a disk entry's
  /// `productid` or `partnumber` is present but not a string.
  static HclDiskMaps getDiskHclsFromHclDb();
  /// The disk entries for a part number (when given and not empty) or else a product id; builds
  /// the maps when `maps` is null.
  static HclDiskLookup lookupDisk(std::string_view productId,
                                  const std::optional<std::string>& partNumber = {},
                                  const HclDiskMaps* maps = nullptr);
  /// The firmware versions (SCSI drives) and firmware and driver pairs (PCIe drives) the list
  /// certifies for each disk model, for `release` or for every release when absent: one record
  /// per model key that a listed entry of the same vendor matches, in the order first met.
  /// Throws HclFormatError (logged) when a matching entry cannot be read.
  static std::vector<KoraHclDiskConstraint> GetDiskHclConstraints(
      const std::vector<KoraDiskModelInfo>& diskModels,
      const std::optional<std::string>& release = std::nullopt);

  /// Checks every controller of `host` against the list for `release` (the host's releaseName
  /// when absent) and marks the host checked. A failing controller is logged as
  /// "HCL check exception:" with the failure's text (its causes on the debug line), and the next
  /// one is checked.
  static KoraHostHclInfo& CheckAllAgainstHcl(KoraHostHclInfo& host,
                                             const std::optional<std::string>& release = {},
                                             bool includeExtraInfo = false);
  /// Writes the list's verdicts on one controller into it. `koraConfigType` keeps only firmware
  /// items certified for that configuration. Throws on list shapes the check cannot read.
  static void CheckAgainstHcl(KoraHclControllerInfo& controller,
                              const std::optional<std::string>& release,
                              bool includeExtraInfo = false,
                              const std::optional<KoraConfigType>& koraConfigType = {});

  /// Every driver and firmware pair `entry` (a controller or ssd entry) lists for `release`, as
  /// the check reads them: per driver name and version, one record per firmware item that names
  /// a firmware (or the version itself when it lists no items), with its downloads, disk modes
  /// and licence text (from `eula`, the list's licences, when given). Throws HclFormatError on
  /// shapes the check cannot read.
  static std::vector<KoraHclDriverInfo> ListedPairs(const boost::json::object& entry,
                                                    std::string_view release,
                                                    const boost::json::object* eula);
  /// A driver version cut after its last "hnw", or before its last "-1OEM", else trimmed.
  static std::string getDriverVersion(std::string_view version);
  /// True when both versions normalise to the same text. Throws KoraError for a null one.
  static bool matchDriverVersion(const std::optional<std::string>& a,
                                 const std::optional<std::string>& b);
  /// Whether `candidate` is a better listed driver and firmware pair for the controller than
  /// `best`: both match, or the firmware matches (newer driver by plain string order when
  /// neither driver matches), or the driver matches where `best` matches nothing.
  static bool _isBetterHclDriverInfo(const KoraHclDriverInfo& best,
                                     const KoraHclDriverInfo& candidate,
                                     KoraHclControllerInfo& controller);
  /// "NVMe" when the entry's `devicetype` is "nvme" in any case, else "SCSI".
  static KoraControllerType _getControllerTypeFromHcl(const boost::json::object* entry);
  /// The entry checked among `entries`: the only one (recorded in `hwgEntryInfo`) or the first.
  static const boost::json::object* _findTheHclEntry(const HclEntryList& entries,
                                                     KoraHclControllerInfo& controller);
  /// True when the firmware item is certified for `koraConfigType` or says nothing about modes.
  static bool fwCompatibleToKoraMode(const boost::json::object& firmwareItem,
                                     const std::optional<KoraConfigType>& koraConfigType);
  /// The disk compatibility types a firmware item's `koraSupport` value grants.
  static std::vector<KoraDiskCompatibilityType> getDiskCompatibleType(
      const boost::json::value* koraSupport);

  /// The listed driver and firmware pairs of one controller, PCIe disk or NIC entry for
  /// `release`: one record per firmware item (or per driver version without items), firmware
  /// "N/A" when the list gives none. Throws HclFormatError on shapes it cannot read.
  static std::vector<KoraHclDriverInfo> _getHclDriverInfo(const boost::json::object& entry,
                                                          std::string_view release);
  /// The certified drivers of the entries listing a PCI device as a controller or as a NIC;
  /// none when it is listed as neither or as both. Throws HclFormatError for an entry without
  /// `hwglink`.
  static std::vector<HclCertifiedDriverEntry> getCertifiedDrivers(std::int64_t vendorId,
                                                                  std::int64_t deviceId,
                                                                  std::int64_t subVendorId,
                                                                  std::int64_t subDeviceId,
                                                                  std::string_view release);
  /// The device's certified drivers grouped by firmware: the first entry's (the others as
  /// `similarHwgLinks`), or with `includeAll` one constraint per entry.
  static std::vector<KoraHclDeviceConstraint> getHclConstraintForDevice(
      std::int64_t vid, std::int64_t did, std::int64_t svid, std::int64_t ssid,
      std::string_view release, bool includeAll = false);
  /// "green", or "yellow" with the host releases the local list does not cover. Throws
  /// HclFormatError when a controller or ssd entry has no `releases`.
  static std::pair<std::string, std::vector<std::string>> getTovraSupportedHealth(
      const KoraClusterHclInfo& clusterInfo);

  /// Lowest link speed in Mbps with which a network adapter qualifies for both configuration
  /// types.
  static constexpr std::int64_t KORA_PEX_PNIC_LINK_SPEED_THRESHOLD_MB = 25000;
  /// Writes the list's verdicts on one network adapter into it; driver and firmware verdicts
  /// only while the "PnicHealth" switch is on. Returns no update items. Throws HclFormatError on
  /// list shapes it cannot read.
  static std::vector<KoraUpdateItem> CheckPnicAgainstHcl(KoraHclNicInfo& nic,
                                                         const std::string& release);
  /// A processor's series (absent when not listed) and the list's modes for it, as listed.
  using CpuCheckResult = std::pair<std::optional<std::string>, std::vector<std::string>>;
  /// Nothing while the processor check is off or has no index. Throws HclFormatError for a
  /// listed entry without `Series` or `koraSupport` `mode`.
  static std::optional<CpuCheckResult> CheckCpuAgainstHcl(const KoraHclCpuInfo& cpu);

 private:
  static std::filesystem::path _hclDbFilename();
  static void loadLocked(bool hostMode);
  static HclTime heldUpdateTime();
  static void restoreUrlLastUpdatedTime(const std::optional<HclTime>& time);
  // Installs what `prepare` returns (the publication time and the readied snapshot), refused
  // as a whole when `prepare` or `index` (which builds its indexes) throws. `write`, when given,
  // already has the stored form; `noFile`, when given, is why it could not be created.
  // Installs the list `read` hands over in pieces, read in one pass while its stored form is
  // written; `tree` installs it instead when the one pass leaves it to the tree reader.
  template <class Read, class Tree>
  static void installInOnePass(Read read, Tree tree, bool dropPhysicalNics);
  template <class Prepare, class Index>
  static void installSnapshot(Prepare prepare, Index index, std::optional<std::string> sha256,
                              std::unique_ptr<HclFileWrite> write = nullptr,
                              std::exception_ptr noFile = nullptr);
};

/// Extracts the members of the tar archive at `archive` under `destination`, skipping with a
/// warning every member whose path, links and ".." resolved, would land outside it.
/// Throws KoraError when the archive cannot be read.
void secureExtract(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace kora
