#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binding/StubAdapter.h"
#include "binding/WireValue.h"

namespace kora {

/// A managed object on a host, reached through one connection: a (type, id) reference whose
/// properties are read and methods called over that connection.
class ManagedObject {
 public:
  ManagedObject(std::shared_ptr<StubAdapter> stub, ManagedObjectRef ref);

  const ManagedObjectRef& ref() const { return ref_; }
  const std::string& type() const { return ref_.type; }
  const std::string& id() const { return ref_.value; }
  /// The connection through which the object was reached.
  const std::shared_ptr<StubAdapter>& stub() const { return stub_; }

  /// Reads a property (a dotted path reads into records); unset when the property is.
  WireValue property(std::string_view path) const;
  /// Calls a method with named arguments.
  WireValue invoke(std::string_view method, const WireValue::Fields& args = {}) const;
  /// Calls a method whose answer hosts of one release give alike (StubAdapter::InvokeShared).
  std::shared_ptr<const WireValue> invokeShared(std::string_view method,
                                                const WireValue::Fields& args = {}) const;

  /// Another object of the same host, over the same connection.
  ManagedObject related(ManagedObjectRef ref) const;
  /// A property that holds an object; throws MalformedAnswerError when it holds none.
  ManagedObject objectProperty(std::string_view path) const;
  /// A property that holds a list of objects (empty when unset).
  std::vector<ManagedObject> objectListProperty(std::string_view path) const;

 private:
  std::shared_ptr<StubAdapter> stub_;
  ManagedObjectRef ref_;
};

}  // namespace kora
