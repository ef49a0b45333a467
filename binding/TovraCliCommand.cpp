#include "binding/TovraCliCommand.h"

#include <fmt/format.h>

#include "binding/WireRecords.h"
#include "support/ThreadExecProfiler.h"

namespace kora {

// Namespace "storage.core" gives "ha-cli-handler-storage-core".
std::string cliHandlerId(std::string_view ns) {
  std::string id = "ha-cli-handler-" + std::string(ns);
  for (auto& c : id) {
    if (c == '.') c = '-';
  }
  return id;
}

TovraCliCommand::TovraCliCommand(std::string_view ns, std::string handlerId,
                                 std::shared_ptr<StubAdapter> stub)
    : type_(TypeRegistry::GetQuillType("tal.TovraCLI." + std::string(ns))),
      ref_{type_.wsdlName(), std::move(handlerId)},
      stub_(std::move(stub)) {}

TovraCliCommand::TovraCliCommand(std::string_view ns, std::shared_ptr<StubAdapter> stub)
    // The stub is copied, not moved: the handler id is read from it while the arguments are made.
    : TovraCliCommand(ns, cliHandlerId(ns) + (stub ? stub->cliHandlerSuffix() : ""), stub) {}

Value TovraCliCommand::call(std::string_view command, Arguments args) const {
  KORA_THREAD_EXEC_SCOPE("TovraCliCommand");
  const MethodInfo* method = nullptr;
  for (const auto& candidate : type_.methods()) {
    if (candidate.name == command) method = &candidate;
  }
  if (!method) throw KoraError(fmt::format("{} has no command {}", type_.name(), command));
  WireValue::Fields wireArgs;
  for (const auto& [name, value] : args) {
    const Property* param = nullptr;
    for (const auto& candidate : method->params) {
      if (candidate.name == name) param = &candidate;
    }
    if (!param) {
      throw KoraError(fmt::format("{} {} has no argument {}", type_.name(), command, name));
    }
    // The declared parameter type, not the value alone, decides the wire form. Parameters that the
    // caller left out are not sent.
    wireArgs.push_back({param->name, valueToWire(value, *param->type)});
  }
  WireValue result = stub_->InvokeMethod(ref_, method->wsdlName, wireArgs);
  return valueFromWire(result, TypeRegistry::GetWsdlNamespace(method->version));
}

std::vector<AnyRecord> TovraCliCommand::List(Arguments args) const {
  Value result = call("List", args);
  std::vector<AnyRecord> records;
  if (result.isNull()) return records;
  // `result` is a local, so its records can be moved out instead of copied.
  for (auto& item : result.as<ValueArray>()) records.push_back(std::move(item.as<AnyRecord>()));
  return records;
}

Value TovraCliCommand::Get(Arguments args) const { return call("Get", args); }

}  // namespace kora
