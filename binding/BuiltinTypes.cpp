/*
 * Defines the built-in records from their field lists and hands out their static types, with
 * DynamicData ahead of the rest, as a span over a static array that outlives the call.
 */
#include "binding/BuiltinTypes.h"

namespace kora {

KORA_RECORD_DEFINE(KeyValue, KORA_KEY_VALUE_FIELDS);
KORA_RECORD_DEFINE(KeyAnyValue, KORA_KEY_ANY_VALUE_FIELDS);
KORA_RECORD_DEFINE(LocalizableMessage, KORA_LOCALIZABLE_MESSAGE_FIELDS);
KORA_RECORD_DEFINE(MethodFault, KORA_METHOD_FAULT_FIELDS);

std::span<const Type* const> builtinRecordTypes() {
  static const Type* const types[] = {&DynamicData::staticType(), &KeyValue::staticType(),
                                      &KeyAnyValue::staticType(), &LocalizableMessage::staticType(),
                                      &MethodFault::staticType()};
  return types;
}

}  // namespace kora
