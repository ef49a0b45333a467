#pragma once

#include <optional>
#include <string>

namespace kora {

/// Called once the process holds a secret: from then on it leaves no core dump and other users'
/// debuggers cannot attach to it, so the secret cannot be read out of its memory that way.
void GuardHeldSecrets();

/// Overwrites the secret's characters, in a way the compiler keeps, and empties it.
void WipeSecret(std::string& secret);
/// As above, and leaves no value.
void WipeSecret(std::optional<std::string>& secret);

}  // namespace kora
