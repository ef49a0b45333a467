#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/cli/Console.h"
#include "hcl/HclDocument.h"

namespace kora {

/// True when the value does not begin with "http": it names a local file.
bool IsLocalPath(const std::string& value);

/// The file a local list value names: a path as it stands, or the path of a "file://" URL
/// ("file:///srv/hcl.json", "file://localhost/srv/hcl.json", "%XX" escapes decoded). Throws
/// KoraError for a file URL that names another machine or is not well formed.
std::filesystem::path LocalPathOf(const std::string& value);

/// Lists older than this many days get a warning: a stale list is the most common reason for a
/// wrong verdict.
inline constexpr std::int64_t kHclStaleDays = 90;

/// Fills the list database from a URL or a local file; on a failed download asks for another
/// URL or path until one works, or, when `askAgain` is false, throws KoraError "Problem with
/// getting HCL DB by url: <url>". A local file that fails ends the run (the failure propagates).
void UpdateHclUntilSuccessful(std::string urlOrPath, Console& console, bool askAgain = true);

/// Where the program keeps "korahwg.db": beside the program when that directory is writable,
/// else in the user's data directory ($XDG_DATA_HOME or ~/.local/share, "kora-hcl-check").
std::filesystem::path HclDbFileForProgram();

/// Points the database at `dbFile`, fills it, logs the list's update time and warns when the
/// list is older than kHclStaleDays; returns the update time.
HclTime DownloadHclUpdates(const std::string& urlOrPath, Console& console,
                           const std::filesystem::path& dbFile = HclDbFileForProgram(),
                           bool askAgain = true);

/// Whole days from the list's update time to `now`.
std::int64_t HclAgeInDays(HclTime updated, HclTime now);

/// The warning about a list older than kHclStaleDays ("The HCL is 1006 days old (older than 90
/// days); its verdicts may be out of date"), as the log and the report tell it; absent for a
/// younger list.
std::optional<std::string> StaleHclWarning(HclTime updated, HclTime now);

}  // namespace kora
