#pragma once

#include <map>
#include <optional>
#include <string>

namespace kora {

/// Attributes that the management API binding sends with every request made on one thread
/// (such as the operation id), plus named attributes that travel with the context but are not
/// sent as entries.
struct RequestContext {
  std::map<std::string, std::string> entries;
  std::map<std::string, std::string> attributes;

  /// The entry's value, or nothing when it is not set.
  std::optional<std::string> find(const std::string& key) const;
};

/// The calling thread's request context; every thread has its own, alive as long as the thread.
RequestContext& GetRequestContext();

/// The API version the caller of the current request speaks (the context's "callerVersion"
/// entry); nothing when the context has none. Never fails.
std::optional<std::string> GetCallerVersion();

/// Replaces the thread's request context for the scope's lifetime (a context's named attributes
/// come along) and puts the old entries and attributes back at its end, also on failure. The
/// caller version never passes into the scope.
class ActivateMoroContext {
 public:
  /// Keeps the current entries.
  ActivateMoroContext();
  explicit ActivateMoroContext(const std::map<std::string, std::string>& context);
  explicit ActivateMoroContext(const RequestContext& context);
  ~ActivateMoroContext();
  ActivateMoroContext(const ActivateMoroContext&) = delete;
  ActivateMoroContext& operator=(const ActivateMoroContext&) = delete;

  /// The thread's request context while the scope lasts.
  RequestContext& context() { return *context_; }

 private:
  RequestContext* context_;
  RequestContext saved_;
};

}  // namespace kora
