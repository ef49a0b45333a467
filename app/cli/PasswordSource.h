#pragma once

#include <string>

#include "app/cli/CommandLine.h"

namespace kora {

/// The environment variable that may hold the password, so that it stays off the command line.
inline constexpr const char* kPasswordVariable = "KORA_HCL_PASSWORD";
/// The same for the central server's password (--orvel).
inline constexpr const char* kOrvelPasswordVariable = "KORA_ORVEL_PASSWORD";

/// The first line of a password file, without its line end. Throws KoraError when the file
/// cannot be read, is not a regular file, or is open to group or others (as ssh refuses keys).
std::string ReadPasswordFile(const std::string& path);

/// Fills a password still absent from the command line: from the password file when one is
/// named, else from KORA_HCL_PASSWORD when it is set; with --orvel, the central server's from its
/// password file, else KORA_ORVEL_PASSWORD. Throws KoraError as ReadPasswordFile.
void ResolvePassword(RunArguments& args);

}  // namespace kora
