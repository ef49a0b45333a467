/*
 * Turns decoded SOAP values into typed records and back, and checks that values the types do not
 * allow end in a MalformedAnswerError. The type is found by wire name and namespace, then the
 * record is filled under its field checks, so a failure there comes back wrapped with the name of
 * the type.
 */
#include <gtest/gtest.h>

#include "binding/BindingErrors.h"
#include "binding/BuiltinTypes.h"
#include "binding/WireRecords.h"

namespace kora {
namespace {

WireValue keyValue(WireValue::Fields fields) { return WireValue::object("KeyValue", fields); }

TEST(WireRecordsTest, RecordsComeBackAsTheirRegisteredTypes) {
  WireValue wire = WireValue::array(
      "ArrayOfKeyValue",
      {keyValue({{"key", WireValue::string("a")},
                 {"value", WireValue::string("1")},
                 {"addedByANewerHost", WireValue::integer(7)}})});  // left out, not an error
  Value value = valueFromWire(wire, "tal25");
  const DataObject& record = value.asArray().at(0).asRecord();
  EXPECT_EQ(record.dataType().name(), "tal.KeyValue");
  EXPECT_EQ(record.get("value").asString(), "1");
  // Going back takes the declared type of the array. Two of the three fields return, since the
  // unknown one was dropped while reading.
  EXPECT_EQ(valueToWire(value, TypeRegistry::GetQuillType("tal.KeyValue[]")),
            WireValue::array("ArrayOfKeyValue", {keyValue({{"key", WireValue::string("a")},
                                                           {"value", WireValue::string("1")}})}));
}

TEST(WireRecordsTest, UnknownTypesAndMisfitValuesAreMalformed) {
  struct Row {
    WireValue wire;
    std::string message;
  } rows[] = {
      // a record type nobody registered
      {WireValue::object("NoSuchThing"), "The host sent a value of the unknown type NoSuchThing"},
      // a number where the type declares a text
      {keyValue({{"key", WireValue::integer(3)}}),
       "The host sent a bad tal.KeyValue: Cannot set field 'key' of tal.KeyValue: expected "
       "string, got integer"},
      // a date that is no date
      {WireValue::string("yesterday", "xsd:dateTime"),
       "The host sent a bad date: invalid date and time 'yesterday'"},
  };
  for (const auto& row : rows) {
    try {
      // A plain value is converted too: the string typed xsd:dateTime is parsed, so a bad date
      // fails even outside a record.
      valueFromWire(row.wire, "tal25");
      ADD_FAILURE() << row.message;
    } catch (const MalformedAnswerError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

}  // namespace
}  // namespace kora
