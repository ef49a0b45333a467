#pragma once

#include <exception>
#include <string>

#include "binding/HostSystem.h"

namespace kora {

/// The HTML fragment of a host's tab: its summary and details. Throws when the host cannot be
/// read or checked; the caller then shows RenderHostError instead.
std::string RenderHostReport(const HostSystem& host, const std::string& hostname);

/// The fragment shown in place of a host's report when visiting it failed. The host name and
/// the failure's text are escaped, since either may carry markup.
std::string RenderHostError(const std::string& hostname, const std::exception& failure);

}  // namespace kora
