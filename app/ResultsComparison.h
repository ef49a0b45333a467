#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Errors.h"

namespace kora {

/// A previous results file that cannot be compared with: "Cannot compare with <file>: <why>".
class PreviousResultsError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// The largest previous results file read.
inline constexpr std::size_t kMaxPreviousResultsBytes = 64 * 1024 * 1024;

/// What the comparison takes from a results file: per host name (its first entry), the verdicts,
/// the release and each controller's identity and versions.
struct ResultsSnapshot {
  struct Controller {
    std::string deviceName;
    /// "vvvv:dddd:ssss:ssss", empty when the file lacks them.
    std::string pciIds;
    std::optional<std::string> driverVersion;
    std::optional<std::string> fwVersion;
  };
  struct Host {
    bool checked = false;
    std::string release;
    std::optional<bool> lorQualified;
    std::optional<bool> pexQualified;
    std::string error;
    std::vector<Controller> controllers;
    /// With a target release: the release and the verdict there ("ready", "changesNeeded",
    /// "notCertified").
    std::optional<std::string> targetRelease;
    std::optional<std::string> targetVerdict;
  };
  /// When the run that wrote the file ended; absent in files of older versions.
  std::optional<std::string> runTime;
  std::string hclPublished;
  std::map<std::string, Host> hosts;
};

/// Throws PreviousResultsError unless `results` is an object with a schemaVersion of this program
/// or an older one.
void CheckResultsSchemaVersion(const boost::json::value& results);

/// Parses a results file's text. Throws PreviousResultsError (the problem alone) for text that is
/// not JSON, or of a missing or newer schema version.
boost::json::value ParseResults(std::string_view text);

/// The text of the results file at `path` (at most kMaxPreviousResultsBytes; a pipe too). Throws
/// PreviousResultsError with the problem alone ("larger than ... bytes", "No such file or
/// directory").
std::string ReadResultsFile(const std::string& path);

/// Takes the snapshot of results as ResultsToJson makes them. Throws PreviousResultsError
/// naming the member when the value is not results of this or an older schema version.
ResultsSnapshot SnapshotOfResults(const boost::json::value& results);

/// Parses a results file's text and takes its snapshot. Throws PreviousResultsError (the
/// problem alone) for text that is not JSON, not results, or of a newer schema version.
ResultsSnapshot ReadPreviousResults(std::string_view text);

/// Reads the results file at `path` (at most kMaxPreviousResultsBytes). Throws
/// PreviousResultsError "Cannot compare with <path>: <problem>".
ResultsSnapshot LoadPreviousResults(const std::string& path);

/// One change of a host since the previous run: its kind ("hostAdded", "newlyFailing",
/// "newlyChecked", "release", "lorQualified", "pexQualified", "targetVerdict", "controllerAdded",
/// "controllerRemoved", "driverVersion", "fwVersion") and the change in words.
struct HostChange {
  std::string kind;
  std::string text;
};

/// What changed between two runs.
struct ResultsComparison {
  std::optional<std::string> previousRunTime;
  /// The previous list's publication time, when the list has changed since.
  std::optional<std::string> previousHclPublished;
  std::string hclPublished;
  /// Per host name of this run: its changes, empty when none.
  std::map<std::string, std::vector<HostChange>> changes;
};

/// Compares this run with the previous one: hosts by name, controllers by device name and PCI
/// ids. Hosts of the previous run that this run does not have are left out.
ResultsComparison CompareResults(const ResultsSnapshot& previous, const ResultsSnapshot& current);

/// True when some host changed or the list did.
bool AnyChange(const ResultsComparison& comparison);

/// The panel at the top of the overview: "Changes since <time>" with each changed host (linked to
/// its tab, `hostnames` being the tabs' order) and its changes, or "No changes since <time>".
/// Every value is escaped.
std::string RenderChangesPanel(const ResultsComparison& comparison,
                               const std::vector<std::string>& hostnames);

/// Adds `previousRunTime` (and `previousHclPublished` when the list changed) at the top of the
/// results, and `changes` to every host entry.
void AddChangesToResults(boost::json::object& results, const ResultsComparison& comparison);

}  // namespace kora
