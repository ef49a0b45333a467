/*
 * Wraps another stub so that each call runs in a profiler scope named after the call and tagged
 * with the host. The constructor can also take retrying over from the wrapped stub; InvokeMethod
 * then repeats a call after transport errors other than timeouts, with a delay between attempts. A
 * failed property read is logged and rethrown.
 */
#include "binding/ProfiledSoapStubAdapter.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "binding/BindingErrors.h"
#include "support/Log.h"

namespace kora {

namespace {

/// Ids of the objects of every object set of every property filter, each once.
std::vector<std::string> filteredObjectIds(const WireValue& filterSet) {
  std::vector<std::string> ids;
  // Views a value as a list: an array gives its items, a single record gives itself, anything else
  // gives nothing.
  auto records = [](const WireValue& value) {
    std::vector<const WireValue*> out;
    if (value.kind() == WireValue::Kind::Array) {
      for (const auto& item : value.asArray()) out.push_back(&item);
    } else if (value.kind() == WireValue::Kind::Object) {
      out.push_back(&value);
    }
    return out;
  };
  for (const WireValue* filter : records(filterSet)) {
    if (filter->kind() != WireValue::Kind::Object) continue;
    for (const WireValue* objectSel : records(filter->field("objectSet"))) {
      if (objectSel->kind() != WireValue::Kind::Object) continue;
      const WireValue& obj = objectSel->field("obj");
      if (obj.kind() != WireValue::Kind::Reference) continue;
      if (std::find(ids.begin(), ids.end(), obj.asRef().value) == ids.end()) {
        ids.push_back(obj.asRef().value);
      }
    }
  }
  return ids;
}

}  // namespace

ProfiledSoapStubAdapter::ProfiledSoapStubAdapter(std::shared_ptr<StubAdapter> stub,
                                                 std::shared_ptr<Profiler> profiler,
                                                 bool retryOnTimeout)
    : stub_(std::move(stub)), profiler_(std::move(profiler)), host_(stub_->host()) {
  if (!retryOnTimeout) {
    // The wrapped stub's count is set to 0 once it has been read, so the two layers do not
    // multiply attempts. With retryOnTimeout the wrapped stub keeps its own setting.
    if (auto* retrying = dynamic_cast<RetryingStub*>(stub_.get())) {
      retryCount_ = retrying->retryCount();
      retrying->setRetryCount(0);
      retryDelay_ = retrying->retryDelay();
    }
  }
}

std::optional<std::string> ProfiledSoapStubAdapter::hostTag() const {
  if (host_.empty()) return std::nullopt;
  // "esx1:443" gives "esx1"; without a colon rfind returns npos and the whole name is kept.
  std::string name = host_.substr(0, host_.rfind(':'));
  if (name == "localhost") return std::nullopt;
  return name;
}

std::string ProfiledSoapStubAdapter::invokeKey(const ManagedObjectRef& mo, std::string_view method,
                                               const WireValue::Fields& args) const {
  std::string key = fmt::format("invoke-method:{}:{}", mo.value, method);
  // These calls share one object and method, so the ids in the filter tell them apart, as in
  // "RetrieveContents(ha-host,12)". They are taken from the first argument, whatever its name.
  if (key == "invoke-method:ha-property-collector:RetrieveContents" && !args.empty()) {
    key += fmt::format("({})", fmt::join(filteredObjectIds(args.front().value), ","));
  }
  return key;
}

bool ProfiledSoapStubAdapter::takeRetry() {
  if (retryDelay_ <= 0) return false;
  int left = retryCount_.load();
  while (left > 0 && !retryCount_.compare_exchange_weak(left, left - 1)) {
  }
  // left still holds the count before the decrement: from 1 the exchange stores 0 and this returns
  // true; the next call finds 0 and returns false.
  return left > 0;
}

WireValue ProfiledSoapStubAdapter::InvokeMethod(const ManagedObjectRef& mo, std::string_view method,
                                                const WireValue::Fields& args) {
  const std::string key = invokeKey(mo, method, args);
  // Lives across the loop, so repeated attempts and the waits between them fall into one scope.
  auto scope = profiler_->run(key, {.auxTag = hostTag(), .logInTime = true});
  while (true) {
    try {
      return stub_->InvokeMethod(mo, method, args);
    } catch (const TransportError& e) {
      // A timeout is recognised by its text alone, so this test depends on the wording of the
      // TransportError.
      if (std::string_view(e.what()).find("timed out") != std::string_view::npos) {
        kora::logger().error("Timed out for host {} in {}", hostTag().value_or("None"), key);
        throw;
      }
      if (!takeRetry()) throw;
      profiler_->clock().sleep(retryDelay_);
    }
  }
}

WireValue ProfiledSoapStubAdapter::InvokeAccessor(const ManagedObjectRef& mo,
                                                  std::string_view path) {
  auto scope = profiler_->run(fmt::format("invoke-accessor:{}:{}", mo.value, path),
                              {.auxTag = hostTag(), .logInTime = true});
  try {
    return stub_->InvokeAccessor(mo, path);
  } catch (...) {
    logWithTrace(kora::logger(), spdlog::level::err, "InvokeAccessor failed");
    throw;
  }
}

}  // namespace kora
