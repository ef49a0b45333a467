#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "support/RequestContext.h"

namespace kora {

/// Request context entry that carries the operation id.
inline constexpr const char* OPID_FIELD_NAME = "operationID";

/// Local date and time minus 1970-01-01 00:00:00, in whole microseconds.
std::int64_t GetCurMicroSeconds();

/// Process-wide source of operation id numbers: consecutive integers from the local time in
/// microseconds when the program started; each value is handed out once, across threads too.
class IdGenerator {
 public:
  static std::uint64_t next();
};

/// An operation id for the creating thread's request context. The id nests inside the id the
/// context held at creation ("kora-<outer>-<n>"); Restore puts that outer id back.
class OpId {
 public:
  explicit OpId(std::string suffix = "", std::string prefix = "kora",
                std::string opIdOverride = "");

  /// Stores the id in the request context.
  void Set();
  /// Puts back the id found at creation, or removes the entry when there was none.
  void Restore();
  /// Builds a new id from the given parts (nested as at creation) and stores it.
  void Reset(const std::string& prefix = "", const std::string& suffix = "",
             const std::string& opIdOverride = "");

  const std::string& id() const { return id_; }
  const std::optional<std::string>& previous() const { return previous_; }

 private:
  std::string build(const std::string& prefix, const std::string& suffix,
                    const std::string& opIdOverride) const;

  RequestContext* context_;
  std::optional<std::string> previous_;
  std::string id_;
};

/// Holds an OpId in the request context for the scope's lifetime.
class OpIdScope {
 public:
  explicit OpIdScope(std::string suffix = "", std::string prefix = "kora",
                     std::string opIdOverride = "");
  ~OpIdScope();
  OpIdScope(const OpIdScope&) = delete;
  OpIdScope& operator=(const OpIdScope&) = delete;

  OpId& opId() { return opId_; }

 private:
  OpId opId_;
};

/// Wraps an operation so that each call runs inside its own OpIdScope with these settings:
/// `OperationId{}(fn)` or `OperationId{.prefix = "upd"}(fn)`.
struct OperationId {
  std::string prefix = "kora";
  std::string suffix;

  template <class Fn>
  auto operator()(Fn fn) const {
    return
        [fn = std::move(fn), prefix = prefix, suffix = suffix](auto&&... args) -> decltype(auto) {
          OpIdScope scope(suffix, prefix);
          return fn(std::forward<decltype(args)>(args)...);
        };
  }
};

}  // namespace kora
