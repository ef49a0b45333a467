#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "binding/WireValue.h"

namespace kora::sim {

/// One column of a CLI command's output; `type` is a wire type ("xsd:string", "xsd:long",
/// "xsd:boolean").
struct CliField {
  std::string name;
  std::string type;
};

struct CliParam {
  std::string name;
  std::string type;
  bool optional = true;
};

/// A command of a namespace. Its answer is one record or, when `returnsArray`, a list of them.
/// When `keyParam` is set, the fixture gives one answer per value of that argument.
struct CliMethod {
  std::string name;
  std::vector<CliParam> params;
  std::vector<CliField> fields;
  bool returnsArray = true;
  std::string keyParam;
};

/// A host CLI namespace such as "storage.core.device".
struct CliNamespace {
  std::string ns;
  std::vector<CliMethod> methods;
};

/// Every namespace the simulated host's CLI offers, with the columns of its commands.
const std::vector<CliNamespace>& tovraCliNamespaces();

/// The namespace by name, or null.
const CliNamespace* findCliNamespace(std::string_view ns);

/// The namespace whose managed type has this wire name ("TovraCLIStorageCoreDevice"), or null.
const CliNamespace* findCliNamespaceByWireType(std::string_view wireType);

/// Names of the types a namespace defines on the wire.
std::string cliManagedTypeName(std::string_view ns);  ///< "tal.TovraCLI.storage.core.device"
std::string cliManagedWireName(std::string_view ns);  ///< "TovraCLIStorageCoreDevice"
std::string cliResultTypeName(std::string_view ns, const CliMethod& method);  ///< "...ListResult"
std::string cliResultWireName(std::string_view ns, const CliMethod& method);

/// The fault type CLI commands fail with, and its wire name.
inline constexpr std::string_view kCliFaultType = "tal.TovraCLI.CLIFault";
inline constexpr std::string_view kCliFaultWireName = "TovraCLICLIFault";

/// Columns a host's CLI lacks, by namespace: hosts of older releases describe fewer.
using CliColumnGaps = std::map<std::string, std::set<std::string>, std::less<>>;

/// The description the host gives of a type, as QueryTypeInfo returns it: a namespace's managed
/// type with the records of its commands (without the columns in `gaps`), or the CLI fault.
/// Unset for an unknown name.
WireValue cliTypeInfo(std::string_view typeName, const CliColumnGaps& gaps = {});

}  // namespace kora::sim
