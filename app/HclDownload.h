#pragma once

#include <filesystem>
#include <string>

#include "app/Console.h"

namespace kora {

/// True when the value does not begin with "http": it names a local file.
bool IsLocalPath(const std::string& value);

/// Fills the list database from a URL or a local file; on a failed download asks for another
/// URL or path until one works. A local file that fails ends the run (the failure propagates).
void UpdateHclUntilSuccessful(std::string urlOrPath, Console& console);

/// Where the program keeps "korahwg.db": beside the program when that directory is writable,
/// else in the user's data directory ($XDG_DATA_HOME or ~/.local/share, "kora-hcl-check").
std::filesystem::path HclDbFileForProgram();

/// Points the database at `dbFile`, fills it and logs the list's update time.
void DownloadHclUpdates(const std::string& urlOrPath, Console& console,
                        const std::filesystem::path& dbFile = HclDbFileForProgram());

}  // namespace kora
