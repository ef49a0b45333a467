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
struct KoraFault : MethodFault {
  static const Type& staticType() {
    static const std::unique_ptr<const Type> described =
        describeRecord<KoraFault>("tal.fault.KoraFault", &MethodFault::staticType(), KORA_VER3);
    return *described;
  }
  static void describeFields(FieldTable<KoraFault>&) {}
  const Type& dataType() const override { return staticType(); }
  std::unique_ptr<DataObject> clone() const override { return std::make_unique<KoraFault>(*this); }
};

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
