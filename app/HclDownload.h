#pragma once

#include <string>

#include "app/Console.h"

namespace kora {

/// True when the value does not begin with "http": it names a local file.
bool IsLocalPath(const std::string& value);

/// Fills the list database from a URL or a local file; on a failed download asks for another
/// URL or path until one works. A local file that fails ends the run (the failure propagates).
void UpdateHclUntilSuccessful(std::string urlOrPath, Console& console);

/// Points the database at its file beside the program, fills it and logs its update time.
void DownloadHclUpdates(const std::string& urlOrPath, Console& console);

}  // namespace kora
