#pragma once

#include <string>
#include <vector>

#include "app/Console.h"

namespace kora {

/// Sets KORA_TOVRA_MODE to "True" and, when "debug" is set, loads "stress.json".
void SetupEnv();

/// Turns certificate verification off for every HTTPS connection opened from now on.
void EnableSslUnverifiedMode();

/// The whole run: command line, set-up, prompts, list, hosts, report, pause. Returns the exit
/// status: 2 for a rejected command line, 0 otherwise (failures are logged, not returned).
int RunMain(const std::vector<std::string>& argv, Console& console);

}  // namespace kora
