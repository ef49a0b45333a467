#pragma once

#include <string>

#include "model/KoraHclHostTypes.h"

namespace kora {

/// A controller's PCI ids as "vvvv:dddd:ssss:ssss" in lower-case hex; empty when any of the four
/// is unknown or outside 0 to ffff.
std::string PciIdsText(const KoraHclControllerInfo& controller);

}  // namespace kora
