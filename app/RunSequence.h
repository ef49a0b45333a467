#pragma once

#include <string>
#include <vector>

#include "app/cli/Console.h"

namespace kora {

/// Sets KORA_TOVRA_MODE to "True" and, when "debug" is set, loads "stress.json".
void SetupEnv();

/// Turns certificate verification off for every HTTPS connection opened from now on.
void EnableSslUnverifiedMode();

/// Exit statuses; the result-telling ones are returned only with --non-interactive.
enum ExitStatus : int {
  kAllQualified = 0,
  kSomeNotQualified = 1,
  kBadCommandLine = 2,
  kHostNotChecked = 3,
  kHclNotLoaded = 4,
  kOutputNotWritten = 5,
};

/// The whole run: command line, set-up, prompts, list, hosts, report, pause. Returns the exit
/// status: 2 for a rejected command line (or, before any host is contacted, a password file or
/// output directory that cannot serve, or a host name that can never be a host's); else 0, or with
/// --non-interactive the status of the result (ExitStatus).
int RunMain(const std::vector<std::string>& argv, Console& console);

}  // namespace kora
