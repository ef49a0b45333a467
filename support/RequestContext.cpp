#include "support/RequestContext.h"

namespace kora {

std::optional<std::string> RequestContext::find(const std::string& key) const {
  auto found = entries.find(key);
  return found == entries.end() ? std::nullopt : std::optional<std::string>(found->second);
}

RequestContext& GetRequestContext() {
  thread_local RequestContext context;
  return context;
}

}  // namespace kora
