/*
 * Keeps one request context per thread and changes it for the length of a scope. The scope's
 * constructors build on one another: the first saves the whole context, the others then replace
 * the entries and add attributes, and the destructor moves the saved copy back.
 */
#include "support/RequestContext.h"

namespace kora {

namespace {
constexpr const char* kCallerVersion = "callerVersion";
}  // namespace

std::optional<std::string> RequestContext::find(const std::string& key) const {
  auto found = entries.find(key);
  return found == entries.end() ? std::nullopt : std::optional<std::string>(found->second);
}

RequestContext& GetRequestContext() {
  thread_local RequestContext context;
  return context;
}

std::optional<std::string> GetCallerVersion() { return GetRequestContext().find(kCallerVersion); }

// context_ is declared before saved_, so it already points at the context when saved_ copies from
// it.
ActivateMoroContext::ActivateMoroContext() : context_(&GetRequestContext()), saved_(*context_) {
  context_->entries.erase(kCallerVersion);
}

ActivateMoroContext::ActivateMoroContext(const std::map<std::string, std::string>& context)
    : ActivateMoroContext() {
  // The delegated constructor has finished by now, so if this copy throws, the destructor still
  // runs and restores the context.
  context_->entries = context;
  context_->entries.erase(kCallerVersion);
}

ActivateMoroContext::ActivateMoroContext(const RequestContext& context)
    : ActivateMoroContext(context.entries) {
  for (const auto& [name, value] : context.attributes) {
    // Overwrites an attribute of the same name; the thread's other attributes stay visible in the
    // scope.
    context_->attributes[name] = value;
  }
}

ActivateMoroContext::~ActivateMoroContext() { *context_ = std::move(saved_); }

}  // namespace kora
