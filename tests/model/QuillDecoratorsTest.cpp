/*
 * Tests the declaration of types in two stages. Decorator calls check a description and put it in
 * a pending table, and RegisterQuillTypes later turns pending entries into types of the binding.
 * Attributes and methods name their parent, so the parent has to be declared first. The pending
 * table is flushed around each test, but types already registered stay, so a test that registers a
 * type gives it a name of its own.
 */
#include <gtest/gtest.h>

#include <functional>

#include "binding/VersionRegistry.h"
#include "fakes/ExpectThrowMessage.h"
#include "model/KoraVersions.h"
#include "model/QuillDecorators.h"

namespace kora {
namespace {

using test::expectThrowMessage;

// Loads the versions once, because declarations name Kora versions and unknown ones are refused.
// The pending table is emptied before and after each test, so one test's declarations cannot make
// another fail as duplicates.
class QuillDecoratorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KoraVersions::Load(); }
  void SetUp() override { FlushQuillTypes(); }
  void TearDown() override { FlushQuillTypes(); }

  static void expectFailure(const std::function<void()>& declaration, const std::string& text) {
    expectThrowMessage<QuillDecoratorException>(declaration, text);
  }

  // A pending managed type with one method for `operation`, described by `describe`.
  static void declareMethod(const std::string& typeName, const Operation& operation,
                            const std::function<void(MethodSignature&)>& describe,
                            const MethodDecl& decl = {}) {
    // Declares the type on the first call only. Later calls can then add methods to it, where a
    // second ManagedType would be refused as a duplicate.
    if (!FindPendingDeclaration(typeName)) ManagedType(typeName, {.version = KORA_VER9});
    MethodSignature signature;
    describe(signature);
    // Works on a copy because the parent is taken from typeName, whatever the caller's declaration
    // holds.
    MethodDecl withParent = decl;
    withParent.parent = typeName;
    Method(operation, withParent, signature);
  }
};

TEST_F(QuillDecoratorsTest, DeclaredRecordIsCreatedInTheBindingWhenRegistered) {
  // Declared before the record, since the type of an attribute is checked when the attribute is
  // declared and modes is an array of this enum.
  EnumType("tal.test.QdMode", {"raid", "passthrough"});
  DataType("tal.test.QdDisk", {.version = KORA_VER3});
  Attribute("deviceName", {.parent = "tal.test.QdDisk", .typ = "string"});
  Attribute(
      "capacity",
      {.parent = "tal.test.QdDisk", .typ = "long", .version = KORA_VER9, .flags = F_OPTIONAL});
  Attribute("modes", {.parent = "tal.test.QdDisk", .typ = "tal.test.QdMode[]"});
  // Until registration the record is only pending: TypeExists finds it there, while the binding
  // does not know it yet.
  EXPECT_TRUE(TypeExists("tal.test.QdDisk"));
  EXPECT_FALSE(TypeRegistry::TypeDefExists("tal.test.QdDisk"));

  EXPECT_EQ(RegisterQuillTypes(), (std::vector<std::string>{"tal.test.QdMode", "tal.test.QdDisk"}));
  EXPECT_EQ(FindPendingDeclaration("tal.test.QdDisk"), nullptr);
  const Type& type = TypeRegistry::GetQuillType("tal.test.QdDisk");
  // Without a given wire name, one is built from the whole dotted name: tal.test.QdDisk becomes
  // TalTestQdDisk.
  EXPECT_EQ(type.wsdlName(), "TalTestQdDisk");
  EXPECT_EQ(type.base()->name(), "quill.DynamicData");
  EXPECT_EQ(&TypeRegistry::GetWsdlType(TypeRegistry::GetWsdlNamespace(KORA_VER3), "TalTestQdDisk"),
            &type);
  ASSERT_EQ(type.properties().size(), 3u);
  // deviceName states no version and takes the record's version 3, while capacity states version 9
  // and keeps it.
  EXPECT_EQ(type.properties()[0].version, KORA_VER3);
  EXPECT_EQ(type.properties()[1].version, KORA_VER9);
  EXPECT_TRUE(type.properties()[1].isOptional());
  auto managed = GetDynTypeMgr().GetTypes();
  EXPECT_EQ(managed.at("tal.test.QdDisk"), &type);
  EXPECT_EQ(managed.at("tal.test.QdDisk[]"), &type.arrayType());

  AnyRecord record = CreateRecord("tal.test.QdDisk", {{"deviceName", "hnhba0"}});
  EXPECT_EQ(record->get("deviceName").asString(), "hnhba0");
}

TEST_F(QuillDecoratorsTest, TypeDeclarationsAreCheckedWhenMade) {
  DataType("tal.test.QdTwice");
  expectFailure([] { DataType("tal.test.QdTwice"); }, "@DataType tal.test.QdTwice already exists");
  // A type only the binding knows serves as a field type but cannot be declared again.
  expectFailure([] { ManagedType("tal.HostSystem"); },
                "@ManagedType tal.HostSystem already exists");
  expectFailure([] { DataType("tal.KeyValue"); }, "@DataType tal.KeyValue already exists");
  expectFailure([] { DataType("tal.test.QdNew", {.version = "tal.version.version99"}); },
                "@DataType unknown version tal.version.version99");
  expectFailure([] { EnumType("tal.test.QdEmpty", {}); },
                "@EnumType tal.test.QdEmpty missing enum values");
  // The kinds share one set of names, so an enum cannot take the name of a pending data type.
  expectFailure([] { EnumType("tal.test.QdTwice", {"a"}); },
                "@EnumType tal.test.QdTwice already exists");
  // The refused enum must not stay pending, or the next registration would try to create it.
  EXPECT_EQ(FindPendingDeclaration("tal.test.QdEmpty"), nullptr);
  EXPECT_EQ(GenerateWsdlName("tal.host.KoraHclDiskInfo"), "TalHostKoraHclDiskInfo");
}

TEST_F(QuillDecoratorsTest, AttributeChecksParentNameTypeAndVersion) {
  DataType("tal.test.QdData", {.version = KORA_VER9});
  ManagedType("tal.test.QdManaged", {.version = KORA_VER9});
  EnumType("tal.test.QdKind", {"one"});
  // Gives the duplicate row something to collide with, and is the one attribute expected on QdData
  // at the end.
  Attribute("capacity", {.parent = "tal.test.QdData", .typ = "long"});
  struct Case {
    const char* member;
    AttributeDecl decl;
    const char* text;
  };
  // Each row breaks a single rule, so its message shows which check refused it. The parent and the
  // type are looked up when the attribute is declared, not at registration.
  const Case cases[] = {
      {"x",
       {.parent = "tal.test.QdNone", .typ = "string"},
       "@Attribute x parent tal.test.QdNone does not exist"},
      {"x",
       {.parent = "tal.test.QdKind", .typ = "string"},
       "@Attribute x parent tal.test.QdKind is not managed / data type"},
      {"capacity",
       {.parent = "tal.test.QdData", .typ = "long"},
       "@Attribute capacity already defined"},
      {"x",
       {.parent = "tal.test.QdData", .typ = "string", .privId = "System.Read"},
       "@Attribute for DataObject x cannot specify privId"},
      {"x",
       {.parent = "tal.test.QdData", .typ = "tal.test.QdNothing"},
       "@Attribute x unknown type tal.test.QdNothing"},
      {"x",
       {.parent = "tal.test.QdData", .typ = "string", .version = "kora.version.version99"},
       "@Attribute x unknown version kora.version.version99"},
      // older than the type's version
      {"x",
       {.parent = "tal.test.QdData", .typ = "string", .version = KORA_VER3},
       "@Attribute x version kora.version.version3 is not child of kora.version.version9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expectFailure([&] { Attribute(c.member, c.decl); }, c.text);
  }
  // A managed type's property may name a privilege.
  Attribute("state", {.parent = "tal.test.QdManaged", .typ = "string", .privId = "System.Read"});
  const auto& data = std::get<DataTypeContainer>(*FindPendingDeclaration("tal.test.QdData"));
  // None of the refused attributes was added, and capacity took version 9 from its record.
  ASSERT_EQ(data.properties.size(), 1u);
  EXPECT_EQ(data.properties[0].version, KORA_VER9);
}

TEST_F(QuillDecoratorsTest, TaskMethodGetsTaskWireNameAndReturnsTaskOnTheWire) {
  // The Param calls come in the order of the operation's arguments after self, which is the order
  // Method checks.
  declareMethod("tal.test.QdSystem", {.name = "RunCheck", .args = {"self", "peers", "options"}},
                [](MethodSignature& m) {
                  Param(m, {.name = "peers", .typ = "string[]"});
                  Param(m, {.name = "options", .typ = "tal.KeyValue", .version = KORA_VER12});
                  Return(m, "string");
                },
                {.wsdlName = "KoraRunCheck",
                 .faults = std::vector<std::string>{"tal.fault.NotFound"},
                 .privId = "System.Read",
                 .isTask = true});
  declareMethod("tal.test.QdSystem", {.name = "ping", .args = {"self"}}, [](MethodSignature&) {});

  const auto& pendingType =
      std::get<ManagedTypeContainer>(*FindPendingDeclaration("tal.test.QdSystem"));
  ASSERT_EQ(pendingType.methods.size(), 2u);
  const MethodDescriptor& task = pendingType.methods[0];
  // A task method gets "_Task" appended even to a wire name that was given explicitly.
  EXPECT_EQ(task.wsdlName, "KoraRunCheck_Task");
  // self is among the arguments but is not a parameter, so two of the three names remain.
  ASSERT_EQ(task.params.size(), 2u);
  EXPECT_EQ(task.params[0].name, "peers");
  EXPECT_EQ(task.params[0].version, KORA_VER9);  // the method's
  EXPECT_EQ(task.params[1].version, KORA_VER12);
  const MethodDescriptor& ping = pendingType.methods[1];
  // The default wire name joins the type's wire name and the method name with its first letter
  // raised: TalTestQdSystem and Ping.
  EXPECT_EQ(ping.wsdlName, "TalTestQdSystemPing");
  EXPECT_EQ(ping.returns.type, "void");
  EXPECT_EQ(ping.returns.name, "return");

  RegisterQuillTypes();
  const Type& type = TypeRegistry::GetQuillType("tal.test.QdSystem");
  ASSERT_EQ(type.methods().size(), 2u);
  const MethodInfo& info = type.methods()[0];
  EXPECT_EQ(info.wsdlName, "KoraRunCheck_Task");
  // A caller on the wire receives a task, so the declared result, string, is kept separately in
  // declaredReturnType.
  EXPECT_EQ(info.returnType->name(), "tal.Task");
  EXPECT_EQ(info.declaredReturnType->name(), "string");
  EXPECT_EQ(info.privId, "System.Read");
  EXPECT_EQ(info.faults, std::vector<std::string>{"tal.fault.NotFound"});
  EXPECT_EQ(type.methods()[1].returnType->name(), "void");
}

TEST_F(QuillDecoratorsTest, MethodParametersMustMatchTheOperationsArguments) {
  ManagedType("tal.test.QdChecks", {.version = KORA_VER9});
  DataType("tal.test.QdRecord");
  // Builds the signature from the parameters in the order given, so that a row can vary arguments,
  // order and parent independently. It declares no type itself.
  auto declare = [](const Operation& operation, std::vector<ParamDecl> params,
                    const char* parent = "tal.test.QdChecks") {
    MethodSignature m;
    for (const ParamDecl& p : params) Param(m, p);
    Method(operation, {.parent = parent}, m);
  };
  const ParamDecl options{.name = "options", .typ = "string"};
  const ParamDecl peers{.name = "peers", .typ = "string"};
  struct Case {
    std::function<void()> declaration;
    const char* text;
  };
  // Parameters are matched by position with the arguments after self. Row a gives options where
  // peers is due, row b gives nothing and has both names reported, and row c gives peers and lacks
  // only options.
  const Case cases[] = {
      {[&] {
         declare({.name = "a", .args = {"self", "peers", "options"}}, {options, peers});
       },
       "@Param options name/order does not match fn arguments"},
      {[&] {
         declare({.name = "b", .args = {"self", "peers", "options"}}, {});
       },
       "No @Param for fn arguments ['peers', 'options']"},
      {[&] {
         declare({.name = "c", .args = {"self", "peers", "options"}}, {peers});
       },
       "No @Param for fn arguments ['options']"},
      {[&] { declare({.name = "d", .args = {"self"}}, {options}); },
       "@Param options missing from fn arguments"},
      {[&] {
         declare({.name = "e", .args = {"self"}}, {options, options});
       },
       "@Param duplicated name options"},
      {[&] { declare({.name = "f"}, {{.name = "x", .typ = "tal.test.QdNothing"}}); },
       "@Param unknown type tal.test.QdNothing"},
      {[&] {
         declare({.name = "g"}, {{.name = "x", .typ = "int", .version = "kora.version.version99"}});
       },
       "@Param unknown version kora.version.version99"},
      {[&] {
         declare({.name = "h", .args = {"x"}}, {{.name = "x", .typ = "int", .version = KORA_VER3}});
       },
       "@Param x version kora.version.version3 is not child of kora.version.version9"},
      {[&] {
         // Return checks the type by itself, so this row fails without a Method call.
         MethodSignature m;
         Return(m, "tal.test.QdNothing");
       },
       "@Return unknown type tal.test.QdNothing"},
      {[&] { declare({.name = "i"}, {}, "tal.test.QdNone"); },
       "@Method i parent tal.test.QdNone does not exist"},
      {[&] { declare({.name = "j"}, {}, "tal.test.QdRecord"); },
       "@Method j parent tal.test.QdRecord is not managed type"},
      {[&] { Method({.name = "k"}, {.parent = "tal.test.QdChecks", .version = KORA_VER3}); },
       "@Method k version kora.version.version3 is not child of kora.version.version9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expectFailure(c.declaration, c.text);
  }
  // An operation that takes arbitrary named arguments keeps the extra parameter.
  declare({.name = "withOptions", .args = {"self", "options"}, .acceptsNamedArgs = true},
          {options, peers});
  // The name alone decides, so a second withOptions is refused although its parameters differ:
  // methods cannot be overloaded.
  expectFailure([&] { declare({.name = "withOptions"}, {}); },
                "@Method withOptions already defined");
  const auto& type = std::get<ManagedTypeContainer>(*FindPendingDeclaration("tal.test.QdChecks"));
  // The refused methods left nothing behind. The one method present has two parameters, options
  // and the extra peers.
  ASSERT_EQ(type.methods.size(), 1u);
  EXPECT_EQ(type.methods[0].params.size(), 2u);
}

TEST_F(QuillDecoratorsTest, RegisteringNamedTypesFlushesTheRest) {
  DataType("tal.test.QdFirst");
  DataType("tal.test.QdDropped");
  EnumType("tal.test.QdLevel", {"low", "high"}, "QdLevel");
  const std::string names[] = {"tal.test.QdLevel", "tal.test.QdFirst"};
  // The result follows the order of the request and not that of the declarations: QdLevel was
  // declared last and comes first.
  EXPECT_EQ(RegisterQuillTypes(names), (std::vector<std::string>{names[0], names[1]}));
  EXPECT_TRUE(TypeRegistry::TypeDefExists("tal.test.QdFirst"));
  EXPECT_EQ(TypeRegistry::GetQuillType("tal.test.QdLevel").wsdlName(), "QdLevel");
  // QdDropped was not asked for, so it was neither registered nor kept.
  EXPECT_FALSE(TypeExists("tal.test.QdDropped"));

  DataType("tal.test.QdKept");
  const std::string missing[] = {"tal.test.QdMissing", "tal.test.QdKept"};
  // The refused call must leave QdKept pending, because the next call still has to register it.
  expectFailure([&] { RegisterQuillTypes(missing); }, "tal.test.QdMissing does not exist");
  const std::string kept[] = {"tal.test.QdKept"};
  RegisterQuillTypes(kept, /*doNotFlush=*/true);
  // With doNotFlush the entry stays in the pending table even though the type is now registered.
  EXPECT_NE(FindPendingDeclaration("tal.test.QdKept"), nullptr);
}

TEST_F(QuillDecoratorsTest, FailedRegistrationKeepsCreatedTypesAndThePendingTable) {
  DataType("tal.test.QdCreated");
  // The declaration passes because its dotted name is new. The wire name KeyValue is already taken
  // in the namespace of that version, which comes to light only when the type is created.
  DataType("tal.test.QdClash", {.wsdlName = "KeyValue", .version = "tal.version.version1"});
  expectThrowMessage<TypeLookupError>([] { RegisterQuillTypes(); },
                                      "Type 'KeyValue' already exists");
  // Registration is not undone on failure: QdCreated was made before the clash and stays in the
  // binding.
  EXPECT_TRUE(TypeRegistry::TypeDefExists("tal.test.QdCreated"));
  // The type manager does not list QdCreated, so after a failure the binding and the manager can
  // disagree about a type.
  EXPECT_EQ(GetDynTypeMgr().GetTypes().count("tal.test.QdCreated"), 0u);
  // The pending table is not flushed either, so the clashing declaration can still be looked up
  // after the failure.
  EXPECT_NE(FindPendingDeclaration("tal.test.QdClash"), nullptr);
}

}  // namespace
}  // namespace kora
