#pragma once

#include <string>
#include <string_view>

#include "binding/RecordDeclaration.h"

namespace kora {

// The registry knows these records from its start.

#define KORA_KEY_VALUE_FIELDS(F) \
  F(key, std::string, req)       \
  F(value, std::string, req)
/// "tal.KeyValue": a record of two strings.
KORA_RECORD(KeyValue, DynamicData, "tal.KeyValue", kBuiltinTypeVersion, KORA_KEY_VALUE_FIELDS);

#define KORA_KEY_ANY_VALUE_FIELDS(F) \
  F(key, std::string, req)           \
  F(value, Value, req)
/// "quill.KeyAnyValue": a name with a value of any type (the arguments of a message).
KORA_RECORD(KeyAnyValue, DynamicData, "quill.KeyAnyValue", kBuiltinTypeVersion,
            KORA_KEY_ANY_VALUE_FIELDS);

#define KORA_LOCALIZABLE_MESSAGE_FIELDS(F) \
  F(key, std::string, req)                 \
  F(arg, Array<KeyAnyValue>, opt)          \
  F(message, std::string, opt)
/// "quill.LocalizableMessage": a message id with its text and arguments.
KORA_RECORD(LocalizableMessage, DynamicData, "quill.LocalizableMessage", kBuiltinTypeVersion,
            KORA_LOCALIZABLE_MESSAGE_FIELDS);

#define KORA_METHOD_FAULT_FIELDS(F) \
  F(msg, std::string, opt)          \
  F(faultMessage, Array<LocalizableMessage>, opt)
/// "quill.MethodFault": a fault of the management API; specific faults derive from it.
KORA_RECORD(MethodFault, DynamicData, "quill.MethodFault", kBuiltinTypeVersion,
            KORA_METHOD_FAULT_FIELDS);

/// A field of type "quill.MethodFault": holds that fault or any fault derived from it.
using Fault = PolyRecord<MethodFault>;

}  // namespace kora
