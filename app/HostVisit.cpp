#include "app/HostVisit.h"

namespace kora {

std::vector<std::string> SortHostByVersion(const std::vector<std::string>& hostnames) {
  return hostnames;
}

std::string ProcessHost(const std::string&, const RunArguments&, Console&) { return {}; }

void CloseAllConnections() {}

}  // namespace kora
