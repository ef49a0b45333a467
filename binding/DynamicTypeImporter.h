#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "binding/HostSystem.h"
#include "binding/StubAdapter.h"

namespace kora {

/// Loads types the host defines at run time (its CLI namespaces "tal.TovraCLI.*" and their
/// records) from the host itself into the type registry.
class DynamicTypeImporter {
 public:
  DynamicTypeImporter(std::shared_ptr<StubAdapter> stub, HostSystem host);

  /// Makes the named type and the records it uses known as this host describes them, asking the
  /// host every time: hosts of different releases describe their CLI records differently, and
  /// what an earlier host defined gives way. Throws SoapFault when the host does not know the
  /// type and MalformedAnswerError for a description that cannot be registered.
  void ImportTypes(std::string_view typeName);

 private:
  std::shared_ptr<StubAdapter> stub_;
  HostSystem host_;
  std::optional<ManagedObject> manager_;
};

}  // namespace kora
