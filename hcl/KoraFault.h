#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/BuiltinTypes.h"
#include "model/KoraVersions.h"

namespace kora {

/// "tal.fault.KoraFault": the storage product's fault; its fields are those of every fault.
#define KORA_FAULT_FIELDS(F)
KORA_RECORD(KoraFault, MethodFault, "tal.fault.KoraFault", KORA_VER3, KORA_FAULT_FIELDS);

/// A fault whose message is looked up in the fault catalog: `msg` in the default locale, and one
/// localisable message with `key`, the text in `locale` and the arguments. Arguments fill the
/// text in their text form (a string as it is, other values as JSON).
KoraFault GenerateFault(const std::optional<std::string>& locale, const std::string& key,
                        const boost::json::object& args = {});

/// A fault of several messages, one per key in order, `msg` being the first message's text. A
/// key's arguments: null for none, a string used as the text itself, or the arguments; with
/// `includeDefaultMsg`, an object with "msg" (the text when the catalog has none) and "args".
/// Throws KoraError without keys.
KoraFault GenerateFaultEx(const std::optional<std::string>& locale,
                          const std::vector<std::pair<std::string, boost::json::value>>& keyArgs,
                          bool includeDefaultMsg = false);

}  // namespace kora
