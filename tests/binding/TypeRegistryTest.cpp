/*
 * Checks how record, enum and managed types are registered, looked up by dotted or wire name, and
 * used to build, convert and print records. Definitions made outside a ThreadScope stay in a
 * process-wide table that the tests share, so their names must not collide between tests. Within a
 * scope a thread can unload a name and define it anew without touching that table. Many checks
 * compare addresses, because a type is identified by its object: alike descriptions must yield the
 * same one, differing descriptions another.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <thread>

#include "binding/BuiltinTypes.h"
#include "binding/RecordJson.h"
#include "binding/TypeRegistry.h"
#include "fakes/ExpectThrowMessage.h"

namespace kora {
namespace {

using test::expectThrowMessage;

TEST(TypeRegistryTest, BuiltInRecordsAreKnownByBothNames) {
  const Type& keyValue = TypeRegistry::GetQuillType("tal.KeyValue");
  EXPECT_EQ(&TypeRegistry::GetWsdlType("tal25", "KeyValue"), &keyValue);
  EXPECT_EQ(&TypeRegistry::GetWsdlType("tal25", "ArrayOfKeyValue"),
            &TypeRegistry::GetQuillType("tal.KeyValue[]"));
  EXPECT_EQ(TypeRegistry::GetQuillType("string[]").wsdlName(), "ArrayOfString");
  EXPECT_TRUE(TypeRegistry::TypeDefExists("tal.HostSystem"));
  EXPECT_TRUE(TypeRegistry::GetQuillType("tal.ClusterComputeResource")
                  .isSubtypeOf(TypeRegistry::GetQuillType("quill.ManagedObject")));

  // The cast to a reference throws std::bad_cast unless CreateRecord built the C++ struct
  // registered for the name, not a generic record.
  AnyRecord pair = CreateRecord("tal.KeyValue", {{"key", "k"}, {"value", "v"}});
  EXPECT_EQ(dynamic_cast<KeyValue&>(*pair).value, "v");
  // The array suffix stays in the message, so the name reported is the one asked for. A managed
  // type is known, yet no record can be made of it.
  expectThrowMessage<TypeLookupError>([] { TypeRegistry::GetQuillType("tal.Nothing[]"); },
                                      "Unknown type 'tal.Nothing[]'");
  expectThrowMessage<TypeLookupError>([] { CreateRecord("tal.HostSystem"); },
                                      "Type 'tal.HostSystem' is no record type");
  EXPECT_EQ(Capitalize("koraHclDiskInfo"), "KoraHclDiskInfo");
}

TEST(TypeRegistryTest, TypesLearnedAtRunTimeBehaveLikeDescribedOnes) {
  const Type& type = TypeRegistry::CreateAndLoadDataType(
      "tal.TovraCLI.test.List", "TestList", "quill.DynamicData", "tal.version.version9",
      {{"Name", "string", "", F_OPTIONAL, ""},
       {"Speed", "long", "", F_OPTIONAL, ""},
       {"Pairs", "tal.KeyValue[]", "", F_OPTIONAL, ""}});
  // Defining the element type also makes its array type known; no separate definition is needed.
  EXPECT_TRUE(TypeRegistry::TypeDefExists("tal.TovraCLI.test.List[]"));
  EXPECT_EQ(&TypeRegistry::GetWsdlType(TypeRegistry::GetWsdlNamespace("tal.version.version9"),
                                       "TestList"),
            &type);

  AnyRecord row = CreateRecord("tal.TovraCLI.test.List", {{"Name", "hnnic0"}, {"Speed", 10000}});
  // An optional list that was never set reads as an empty array, so callers can loop over it
  // without a null check.
  EXPECT_TRUE(row->get("Pairs").asArray().empty());
  row->set("Pairs", ValueArray{Value(KeyValue{})});
  // Copying an AnyRecord copies the record itself: the change to the copy below must not reach
  // row.
  AnyRecord copy = row;
  copy->set("Name", "hnnic1");
  EXPECT_EQ(row->get("Name").asString(), "hnnic0");
  EXPECT_EQ(toJsonText(*row), R"({"Name":"hnnic0","Speed":10000,"Pairs":[{"key":"","value":""}]})");
  expectThrowMessage<RecordError>(
      [&] { row->set("Speed", "fast"); },
      "Cannot set field 'Speed' of tal.TovraCLI.test.List: expected long, "
      "got string");

  // A derived type carries its base's fields first, in records of its own.
  TypeRegistry::CreateAndLoadDataType("tal.TovraCLI.test.Detail", "TestDetail",
                                      "tal.TovraCLI.test.List", "tal.version.version9",
                                      {{"Extra", "boolean", "", 0, ""}});
  // Name is the base's field and Extra its own; Speed and Pairs stay unset, so the text below
  // leaves them out.
  AnyRecord detail = CreateRecord("tal.TovraCLI.test.Detail", {{"Name", "x"}, {"Extra", true}});
  EXPECT_EQ(toJsonText(*detail), R"({"Name":"x","Extra":true})");
  // A field declared as the base must accept a record of a derived type, or Detail rows could not
  // stand where List is expected.
  Value asBase = *detail;
  EXPECT_NO_THROW(coerceValue(type, asBase));
}

TEST(TypeRegistryTest, BadDefinitionsRegisterNothing) {
  struct Case {
    const char* what;  // what the row catches
    const char* name;
    const char* wsdl;
    const char* base;
    const char* version;
    std::vector<PropertyDef> fields;
    const char* message;
  };
  const Case cases[] = {
      {"a dotted name already known",
       "tal.KeyValue",
       "OtherKeyValue",
       "",
       "tal.version.version9",
       {},
       "Type 'tal.KeyValue' already exists"},
      {"a wire name taken in the namespace",
       "test.Other",
       "KeyValue",
       "",
       "tal.version.version9",
       {},
       "Type 'KeyValue' already exists"},
      {"an unknown field type",
       "test.BadField",
       "BadField",
       "",
       "tal.version.version9",
       {{"a", "test.Missing", "", 0, ""}},
       "Unknown type 'test.Missing' of field 'a' in test.BadField"},
      {"an unknown base",
       "test.BadBase",
       "BadBase",
       "test.Missing",
       "tal.version.version9",
       {},
       "Unknown type 'test.Missing'"},
      {"an unknown version",
       "test.BadVersion",
       "BadVersion",
       "",
       "test.version.none",
       {},
       "Unknown version test.version.none of type test.BadVersion"},
      {"a field older than its type",
       "test.OldField",
       "OldField",
       "",
       "tal.version.version9",
       {{"a", "string", "tal.version.version8", 0, ""}},
       "Version tal.version.version8 of field 'a' in test.OldField is not child of "
       "tal.version.version9"},
      {"a field given twice",
       "test.Twice",
       "Twice",
       "",
       "tal.version.version9",
       {{"a", "string", "", 0, ""}, {"a", "long", "", 0, ""}},
       "Field 'a' of test.Twice is defined twice"},
      {"a wire name of an array type",
       "test.Array",
       "ArrayOfThings",
       "",
       "tal.version.version9",
       {},
       "Wire name 'ArrayOfThings' is reserved for array types"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectThrowMessage<KoraError>(
        [&] { TypeRegistry::CreateAndLoadDataType(c.name, c.wsdl, c.base, c.version, c.fields); },
        c.message);
    // tal.KeyValue existed before its row ran, so only the test names can show that a failed
    // definition left nothing behind. For test.Other the dotted name was free and just the wire
    // name was taken, and still it must stay unknown.
    if (std::string_view(c.name).starts_with("test.")) {
      EXPECT_FALSE(TypeRegistry::TypeDefExists(c.name));
    }
  }
}

TEST(TypeRegistryTest, EnumAndManagedTypesCanBeDefined) {
  const Type& mode = TypeRegistry::CreateAndLoadEnumType("test.Mode", "TestMode",
                                                         "tal.version.version9", {"on", "off"});
  AnyRecord holder = AnyRecord(TypeRegistry::CreateAndLoadDataType(
                                   "test.ModeHolder", "TestModeHolder", "", "tal.version.version9",
                                   {{"mode", "test.Mode", "", F_OPTIONAL, ""}})
                                   .createRecord());
  // An enum field takes plain text but checks it against the listed values: on passes, dim is
  // refused.
  holder->set("mode", "on");
  EXPECT_THROW(holder->set("mode", "dim"), RecordError);
  EXPECT_EQ(mode.enumValues().size(), 2u);

  const Type& system = TypeRegistry::CreateAndLoadManagedType(
      "test.System", "TestSystem", "", "tal.version.version9",
      {{"name", "string", "", 0, "System.Read"}},
      {{"Query",
        "",
        "",
        {{"filter", "tal.KeyValue", "", 0, ""}},
        0,
        "tal.Task",
        "string",
        "System.Read",
        std::vector<std::string>{"tal.fault.NotFound"}}});
  ASSERT_EQ(system.methods().size(), 1u);
  const MethodInfo& query = system.methods()[0];
  EXPECT_EQ(query.wsdlName, "Query");
  // The definition gives the method no version, so it takes the one of its type.
  EXPECT_EQ(query.version, "tal.version.version9");
  EXPECT_EQ(query.params.at(0).type->name(), "tal.KeyValue");
  EXPECT_EQ(query.returnType->name(), "tal.Task");
  EXPECT_EQ(system.base()->name(), "quill.ManagedObject");
}

TEST(TypeRegistryTest, DateTimesReadAndWriteAsIsoText) {
  struct Row {
    const char* text;     // as read
    const char* written;  // as written back, or null when the text is rejected
  };
  // The zone offset is subtracted to reach UTC: 00:30:05 at +01:00 is 23:30:05 on the day before.
  // Digits past the sixth are cut, not rounded, so .1234567 becomes .123456 where rounding would
  // give .123457.
  const Row rows[] = {
      {"2024-01-31T18:30:05Z", "2024-01-31T18:30:05Z"},
      {"2024-01-31T18:30:05", "2024-01-31T18:30:05Z"},                  // no zone means UTC
      {"2024-01-31T18:30:05.1234567Z", "2024-01-31T18:30:05.123456Z"},  // beyond micros dropped
      {"2024-02-01T00:30:05+01:00", "2024-01-31T23:30:05Z"},            // offset across midnight
      {"2024-02-30T00:00:00Z", nullptr},                                // no such day
      {"2024-01-31 18:30:05", nullptr},                                 // blank for T
      {"2024-01-31T18:30:05.Z", nullptr},                               // empty fraction
      {"2024-01-31T18:30:05Zjunk", nullptr},                            // trailing text
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    if (row.written)
      EXPECT_EQ(formatDateTime(parseDateTime(row.text)), row.written);
    else
      EXPECT_THROW(parseDateTime(row.text), ValueError);
  }
}

TEST(TypeRegistryTest, RecordsHeldAsTheirBaseTypeKeepTheirOwnType) {
  const Type& special = TypeRegistry::CreateAndLoadDataType(
      "test.SpecialFault", "TestSpecialFault", "quill.MethodFault", "tal.version.version9",
      {{"code", "int", "", 0, ""}});
  // The field msg comes from quill.MethodFault and code from the derived type; both are set by
  // name because no C++ struct exists for a type made at run time.
  AnyRecord fault = AnyRecord(special.createRecord());
  fault->set("msg", "boom");
  fault->set("code", 7);
  KeyAnyValue holder;
  holder.key = "cause";
  holder.value = Value(fault);
  // The value field does not say which record it holds, so the inner record is written with its
  // _type. The outer one has none: whoever reads it back names quill.KeyAnyValue, as below.
  std::string text = toJsonText(holder);
  EXPECT_EQ(text, R"({"key":"cause","value":{"_type":"test.SpecialFault","msg":"boom","code":7}})");

  AnyRecord back = recordFromJson("quill.KeyAnyValue", boost::json::parse(text).as_object(),
                                  UnknownFields::Fail);
  // Reading must find the derived type again through _type; falling back to quill.MethodFault
  // would lose code.
  EXPECT_EQ(&back->get("value").asRecord().dataType(), &special);
}

TEST(TypeRegistryTest, ThreadScopesKeepEachThreadsDescriptionOfARecord) {
  const std::string ns = TypeRegistry::GetWsdlNamespace("tal.version.version9");
  // Defined outside any scope, as an earlier host of a sequential run would have left it.
  const Type& earlier = TypeRegistry::CreateAndLoadDataType(
      "tal.TovraCLI.scoped.List", "ScopedList", "", "tal.version.version9",
      {{"Earlier", "string", "", F_OPTIONAL, ""}});
  // Runs on two threads at once with different field names. If the first ASSERT fails, it only
  // leaves this lambda, so the pointers stay null and are caught after the threads end.
  auto describe = [&](const std::string& field, const Type** seen, const Type** seenByWire) {
    // Must come first: it is what keeps the unload and the new definition from reaching the
    // process-wide table or the other thread.
    TypeRegistry::ThreadScope scope;
    ASSERT_TRUE(TypeRegistry::Unload("tal.TovraCLI.scoped.List"));
    // Unloading a type takes its array type along; a leftover would still describe the old
    // elements.
    EXPECT_FALSE(TypeRegistry::TypeDefExists("tal.TovraCLI.scoped.List[]"));
    // Reusing the name works only because of the unload above; otherwise it would be refused as
    // already existing.
    TypeRegistry::CreateAndLoadDataType("tal.TovraCLI.scoped.List", "ScopedList", "",
                                        "tal.version.version9",
                                        {{field, "string", "", F_OPTIONAL, ""}});
    // Hold the definition while the other thread makes its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    *seen = &TypeRegistry::GetQuillType("tal.TovraCLI.scoped.List");
    *seenByWire = &TypeRegistry::GetWsdlType(ns, "ScopedList");
    // A second host on the same thread gives way as well.
    ASSERT_TRUE(TypeRegistry::Unload("tal.TovraCLI.scoped.List"));
    // The name is now unknown to this thread, although the process-wide table still has it: an
    // unload in a scope does not uncover the outer definition.
    EXPECT_FALSE(TypeRegistry::TypeDefExists("tal.TovraCLI.scoped.List"));
  };
  const Type* first = nullptr;
  const Type* firstByWire = nullptr;
  const Type* second = nullptr;
  const Type* secondByWire = nullptr;
  {
    // A jthread joins when the block closes, so the pointers are written before the checks read
    // them.
    std::jthread a(describe, "Alpha", &first, &firstByWire);
    std::jthread b(describe, "Beta", &second, &secondByWire);
  }
  // Both types have been unloaded and their scopes are gone, yet they are used from here on. The
  // registry must therefore keep a type object alive after its name is dropped.
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->findProperty("Alpha"), nullptr);
  EXPECT_EQ(first->findProperty("Beta"), nullptr);
  EXPECT_NE(second->findProperty("Beta"), nullptr);
  EXPECT_EQ(firstByWire, first);
  EXPECT_EQ(secondByWire, second);
  // Outside the scopes the process-wide table is as it was.
  EXPECT_EQ(&TypeRegistry::GetQuillType("tal.TovraCLI.scoped.List"), &earlier);
  EXPECT_EQ(&TypeRegistry::GetWsdlType(ns, "ScopedList"), &earlier);
}

TEST(TypeRegistryTest, HostsDescribingARecordAlikeShareOneType) {
  // Each host of a fleet describes its records anew; alike descriptions give the type already
  // made, one that differs in any part gives a type of its own.
  auto define = [](const std::vector<PropertyDef>& fields) -> const Type* {
    TypeRegistry::ThreadScope scope;
    TypeRegistry::Unload("tal.TovraCLI.alike.Row");
    TypeRegistry::Unload("tal.TovraCLI.alike.List");
    // Row goes first, because the field of List names Row[] and an unknown field type is refused.
    const Type& row = TypeRegistry::CreateAndLoadDataType("tal.TovraCLI.alike.Row", "AlikeRow", "",
                                                          "tal.version.version9", fields);
    const Type& list = TypeRegistry::CreateAndLoadDataType(
        "tal.TovraCLI.alike.List", "AlikeList", "", "tal.version.version9",
        {{"Rows", "tal.TovraCLI.alike.Row[]", "", F_OPTIONAL, ""}});
    // The list must point at the array type of this very row. That link is what makes a changed
    // row change the list as well.
    EXPECT_EQ(list.findProperty("Rows")->type, &row.arrayType());
    return &list;
  };
  const std::vector<PropertyDef> fields = {{"Name", "string", "", F_OPTIONAL, ""},
                                           {"Size", "long", "", F_OPTIONAL, ""}};
  const Type* first = define(fields);
  EXPECT_EQ(define(fields), first);
  const std::vector<std::vector<PropertyDef>> others = {
      {{"Name", "string", "", F_OPTIONAL, ""}},  // a field less
      {{"Name", "string", "", F_OPTIONAL, ""}, {"Size", "int", "", F_OPTIONAL, ""}},   // its type
      {{"Name", "string", "", F_OPTIONAL, ""}, {"Size", "long", "", 0, ""}},           // its flags
      {{"Size", "long", "", F_OPTIONAL, ""}, {"Name", "string", "", F_OPTIONAL, ""}},  // order
  };
  // The description of List is the same text in these rows; only Row differs. List must still
  // become a new type, or its Rows field would lead to the fields of another host's Row.
  for (const auto& other : others) {
    const Type* list = define(other);
    EXPECT_NE(list, first);
    EXPECT_NE(list->findProperty("Rows")->type, first->findProperty("Rows")->type);
  }
  // The first description still finds its type after four others were made under the same names,
  // so alike types are searched among earlier ones, not just the latest.
  EXPECT_EQ(define(fields), first);
}

TEST(TypeRegistryTest, HostsDescribingACommandNamespaceAlikeShareOneType) {
  // A fleet's every host describes its CLI namespaces too: alike ones must not add a type each.
  auto define = [](const std::vector<MethodDef>& methods) -> const Type* {
    TypeRegistry::ThreadScope scope;
    TypeRegistry::Unload("tal.TovraCLI.alike.commands");
    return &TypeRegistry::CreateAndLoadManagedType("tal.TovraCLI.alike.commands",
                                                   "TovraCLIAlikeCommands", "",
                                                   "tal.version.version9", {}, methods);
  };
  auto method = [](std::string name, std::string paramType, std::string returnType) {
    MethodDef def;
    def.name = std::move(name);
    def.params = {{"verbose", std::move(paramType), "", F_OPTIONAL, ""}};
    // Both result types are set together, so the variant with another result differs in both.
    def.returnType = def.declaredReturnType = std::move(returnType);
    return def;
  };
  const std::vector<MethodDef> methods = {method("list", "boolean", "string[]"),
                                          method("get", "long", "string")};
  const Type* first = define(methods);
  EXPECT_EQ(define(methods), first);
  const std::vector<std::vector<MethodDef>> others = {
      {method("list", "boolean", "string[]")},                                   // a method less
      {method("list", "boolean", "string[]"), method("get", "int", "string")},   // a parameter
      {method("list", "boolean", "string[]"), method("get", "long", "long")},    // a result
      {method("list", "boolean", "string[]"), method("read", "long", "string")}  // a name
  };
  for (const auto& other : others) EXPECT_NE(define(other), first);
  EXPECT_EQ(define(methods), first);
}

}  // namespace
}  // namespace kora
