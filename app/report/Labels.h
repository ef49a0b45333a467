#pragma once

#include <string>

namespace kora {

/// The "yes" or "no" badge.
std::string RenderStatus(bool status);

/// The "waived" badge of a controller that counts as qualified by a waiver.
std::string RenderWaived();

}  // namespace kora
