#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/CommandRunner.h"

namespace kora {

/// Whether a vendor tool's program is installed on the host (never off the host).
bool vendorToolPresent(const std::string& bin);

/// Runs the vendor tool `bin` with `args` through the command runner, command logging off, and
/// returns what it left behind; throws KoraError only when it cannot be started.
CommandResult runVendorTool(const std::string& bin, const std::vector<std::string>& args,
                            double timeout = 0);

/// The kinds of the firmware files given to a flash, in order, as a message shows them.
std::string fileKindsText(const std::map<std::string, std::string>& filenames);

/// Hexadecimal digits as a number; null when they do not fit 64 bits or are no digits.
std::optional<unsigned long long> hexNumber(std::string_view digits);

}  // namespace kora
