#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/DataObject.h"
#include "binding/StubAdapter.h"
#include "binding/TypeRegistry.h"

namespace kora {

/// "ha-cli-handler-" followed by the namespace with every "." turned into "-".
std::string cliHandlerId(std::string_view ns);

/// A host CLI namespace ("storage.core.device") as the managed object "tal.TovraCLI.<ns>" of
/// one connection. Its commands return records whose fields are the command's output columns
/// without blanks.
class TovraCliCommand {
 public:
  using Arguments = std::initializer_list<std::pair<std::string_view, Value>>;

  /// Throws TypeLookupError when the namespace's types were not imported from the host
  /// (DynamicTypeImporter).
  TovraCliCommand(std::string_view ns, std::string handlerId, std::shared_ptr<StubAdapter> stub);
  /// With the namespace's own handler id on the host the stub reaches (cliHandlerSuffix).
  TovraCliCommand(std::string_view ns, std::shared_ptr<StubAdapter> stub);

  /// Runs a command with named arguments and returns its result. Throws KoraError for a command
  /// or argument the namespace lacks, ValueError for an argument of the wrong kind, and the
  /// binding's failures (a CLI failure arrives as SoapFault).
  Value call(std::string_view command, Arguments args = {}) const;
  /// `List`, its records in the host's order.
  std::vector<AnyRecord> List(Arguments args = {}) const;
  /// `Get`: one record, or a list of them for commands that answer with several.
  Value Get(Arguments args = {}) const;

  const Type& type() const { return type_; }

 private:
  const Type& type_;
  ManagedObjectRef ref_;
  std::shared_ptr<StubAdapter> stub_;
};

}  // namespace kora
