/*
 * Checks what the registry says about the Kora host, update and constraint types against tables of
 * expected rows, then uses the C++ structs behind those types. A field can be reached by name
 * through get() and set() or as a typed member, and several tests write through one route and read
 * through the other. The types are registered once before the first test, and the lookups depend
 * on that step. The JSON tests turn text into a record and back, which ties the output to field
 * order and to which fields are set.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <span>

#include "binding/RecordJson.h"
#include "fakes/ExpectThrowMessage.h"
#include "model/EnumValueVersionCollector.h"
#include "model/KoraHclHostTypes.h"
#include "model/QuillDecorators.h"

namespace kora {
namespace {

// The field list is a macro that takes a macro, so that KORA_RECORD and KORA_RECORD_DEFINE expand
// the same row and cannot drift apart. The row pairs a version 3 field with a version 9 record, a
// mismatch that the declaration test near the end expects to be refused.
#define QD_TOO_OLD_FIELD_FIELDS(F) F(serial, std::string, opt, KORA_VER3)
/// A record whose field is older than the record itself.
KORA_RECORD(QdTooOldField, DynamicData, "tal.test.QdTooOldField", KORA_VER9,
            QD_TOO_OLD_FIELD_FIELDS);
KORA_RECORD_DEFINE(QdTooOldField, QD_TOO_OLD_FIELD_FIELDS);

// Fixture whose set-up is the registration of the types, done once for the suite. It runs before
// the first selected test, so a single test can also be run alone.
class KoraHclHostTypesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterKoraHclHostTypes(); }

  // Returns the property names in the registry's own order, inherited ones included. The NIC test
  // compares whole lists, so a field that moves counts as a change.
  static std::vector<std::string> fieldNames(std::string_view typeName) {
    std::vector<std::string> names;
    for (const Property& p : TypeRegistry::GetQuillType(typeName).properties())
      names.push_back(p.name);
    return names;
  }
};

// Looks up each type by its dotted name, then by namespace and wire name. The addresses are
// compared, so both routes must lead to the same Type object and not just to an equal one.
TEST_F(KoraHclHostTypesTest, TypesAreKnownByNameWireNameBaseAndVersion) {
  struct Row {
    const char* name;
    TypeKind kind;
    const char* base;  // empty for enums
    std::string_view version;
    std::size_t fields;  // catches a lost or doubled row
  };
  // Field counts include inherited fields: KoraHclCommonDeviceInfo has 18 and KoraHclNicInfo adds
  // 5 of its own, which gives its 23. When a field is added to the common record, both rows must
  // change.
  const Row rows[] = {
      {"tal.kora.KoraConfigType", TypeKind::Enum, "", KORA_VER20, 0},
      {"tal.kora.KoraDiskCompatibilityType", TypeKind::Enum, "", KORA_VER20, 0},
      {"tal.kora.KoraDownloadItem", TypeKind::Data, "quill.DynamicData", KORA_VER3, 4},
      {"tal.kora.KoraHclDriverInfo", TypeKind::Data, "quill.DynamicData", KORA_VER3, 10},
      {"tal.host.KoraHostCimProviderInfo", TypeKind::Data, "quill.DynamicData", VERSION_9, 4},
      {"tal.host.KoraHclDiskInfo", TypeKind::Data, "quill.DynamicData", KORA_VER3, 9},
      {"tal.host.KoraHclCommonDeviceInfo", TypeKind::Data, "quill.DynamicData", KORA_VER7, 18},
      {"tal.host.KoraControllerType", TypeKind::Enum, "", KORA_VER18, 0},
      {"tal.host.KoraHwgDeviceInfo", TypeKind::Data, "quill.DynamicData", KORA_VER18, 2},
      {"tal.host.KoraHwgSubscribeState", TypeKind::Enum, "", KORA_VER21, 0},
      {"tal.host.KoraHclControllerInfo", TypeKind::Data, "quill.DynamicData", VERSION_9, 47},
      {"tal.host.RdmaProtocol", TypeKind::Enum, "", KORA_VER16, 0},
      {"tal.host.KoraNicRdmaInfo", TypeKind::Data, "quill.DynamicData", KORA_VER16, 6},
      {"tal.host.KoraHclNicInfo", TypeKind::Data, "tal.host.KoraHclCommonDeviceInfo", KORA_VER7,
       23},
      {"tal.host.KoraHclCpuInfo", TypeKind::Data, "quill.DynamicData", KORA_VER21, 6},
      {"tal.host.KoraHclMemInfo", TypeKind::Data, "quill.DynamicData", KORA_VER20, 2},
      {"tal.host.KoraHclComputeResource", TypeKind::Data, "quill.DynamicData", KORA_VER20, 2},
      {"tal.host.KoraHostHclInfo", TypeKind::Data, "quill.DynamicData", VERSION_9, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Type& type = TypeRegistry::GetQuillType(row.name);
    EXPECT_EQ(type.kind(), row.kind);
    EXPECT_EQ(type.version(), row.version);
    // An enum has no base, so base() is tested before a name is read through it.
    EXPECT_EQ(type.base() ? type.base()->name() : "", row.base);
    EXPECT_EQ(type.properties().size(), row.fields);
    // These types go on the wire under the last component of their dotted name, in the namespace
    // of their version. The array type has two spellings that must meet: the wire name after
    // "ArrayOf" and the dotted name followed by "[]".
    std::string wire(lastNameComponent(row.name));
    std::string ns = TypeRegistry::GetWsdlNamespace(type.version());
    EXPECT_EQ(&TypeRegistry::GetWsdlType(ns, wire), &type);
    EXPECT_EQ(&TypeRegistry::GetWsdlType(ns, "ArrayOf" + wire),
              &TypeRegistry::GetQuillType(std::string(row.name) + "[]"));
  }
  // No assertion is needed after this call, since an exception about a duplicate type would fail
  // the test by itself.
  RegisterKoraHclHostTypes();  // a second call changes nothing
}

// One field of a record type as the registry must describe it.
struct FieldRow {
  const char* type;
  const char* field;
  // Dotted name of the field's type, with a trailing "[]" for an array.
  const char* fieldType;
  bool optional;
  // Version of the field itself, which can be newer than its record: capacity is from version 20
  // in a version 3 record.
  std::string_view version;
};

// Compares the type, optional flag and version of each listed field. A field that is not found
// ends the whole call, because ASSERT_NE returns from the function, which is also why the function
// must return void. A wrong attribute is only noted and the later rows still run.
void expectFieldRows(std::span<const FieldRow> rows) {
  for (const FieldRow& row : rows) {
    // The same lines run for each row, so a failure message can be placed only through this
    // "type.field" label.
    SCOPED_TRACE(std::string(row.type) + "." + row.field);
    const Property* p = TypeRegistry::GetQuillType(row.type).findProperty(row.field);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type->name(), row.fieldType);
    EXPECT_EQ(p->isOptional(), row.optional);
    EXPECT_EQ(p->version, row.version);
  }
}

TEST_F(KoraHclHostTypesTest, FieldsCarryTypeFlagsAndVersionOfTheirRow) {
  // A sample of fields, not the full lists. It mixes plain values, arrays, enums, nested records
  // and a managed object reference with fields that joined their record in a later version. A
  // field missing from this table is still counted in the table of the previous test.
  const FieldRow rows[] = {
      {"tal.host.KoraHclDiskInfo", "koraDisk", "boolean", false, KORA_VER3},
      {"tal.host.KoraHclDiskInfo", "issues", "quill.MethodFault[]", true, KORA_VER3},
      {"tal.host.KoraHclDiskInfo", "capacity", "long", true, KORA_VER20},
      {"tal.host.KoraHclDiskInfo", "koraCompatibility", "tal.kora.KoraDiskCompatibilityType[]",
       true, KORA_VER20},
      {"tal.kora.KoraHclDriverInfo", "supportedFeatures", "string[]", true, KORA_VER21},
      {"tal.host.KoraHclControllerInfo", "extraInfo", "tal.KeyValue[]", true, VERSION_9},
      {"tal.host.KoraHclControllerInfo", "controllerType", "tal.host.KoraControllerType", true,
       KORA_VER18},
      {"tal.host.KoraHclControllerInfo", "userSelectedHwgId", "int", true, KORA_VER18},
      {"tal.host.KoraHclControllerInfo", "hwgSubscriptionDate", "quill.DateTime", true, KORA_VER21},
      {"tal.host.KoraHclControllerInfo", "cimProviderInfo", "tal.host.KoraHostCimProviderInfo",
       true, VERSION_9},
      {"tal.host.KoraHclNicInfo", "driversOnHcl", "tal.kora.KoraHclDriverInfo[]", true, KORA_VER7},
      {"tal.host.KoraHclNicInfo", "nicLinkSpeedInMbps", "int", true, KORA_VER20},
      {"tal.host.KoraHclComputeResource", "memory", "tal.host.KoraHclMemInfo", false, KORA_VER20},
      {"tal.host.KoraHostHclInfo", "error", "quill.MethodFault", true, VERSION_9},
      {"tal.host.KoraHostHclInfo", "host", "tal.HostSystem", true, KORA_VER20},
      {"tal.host.KoraHostHclInfo", "pnics", "tal.host.KoraHclNicInfo[]", true, KORA_VER7},
  };
  expectFieldRows(rows);
}

// An extending record lists the fields of its base first, in the base's order, and then its own.
// The JSON writer follows the same order, so moving a field changes the output text.
TEST_F(KoraHclHostTypesTest, NicListsTheCommonDeviceFieldsFirst) {
  std::vector<std::string> expected = fieldNames("tal.host.KoraHclCommonDeviceInfo");
  // Pins the size of the base list first. A field lost from the common record would vanish from
  // both sides of the comparison below and go unnoticed there.
  ASSERT_EQ(expected.size(), 18u);
  for (const char* own :
       {"hnknic", "useByKora", "rdmaConfig", "koraHostCompatibility", "nicLinkSpeedInMbps"})
    expected.push_back(own);
  EXPECT_EQ(fieldNames("tal.host.KoraHclNicInfo"), expected);
  EXPECT_TRUE(TypeRegistry::GetQuillType("tal.host.KoraHclNicInfo")
                  .isSubtypeOf(TypeRegistry::GetQuillType("tal.host.KoraHclCommonDeviceInfo")));

  // The inventory's three fields make a complete NIC; base fields work through the NIC.
  AnyRecord nic = CreateRecord(
      "tal.host.KoraHclNicInfo",
      {{"deviceName", "hnnic0"}, {"nicLinkSpeedInMbps", 25000}, {"driverName", "nhpf"}});
  // The reference form of dynamic_cast throws when the record has another type, so a wrong struct
  // ends the test here. The result refers to the record in nic and makes no copy.
  auto& typed = dynamic_cast<KoraHclNicInfo&>(*nic);
  EXPECT_EQ(typed.deviceName, "hnnic0");
  EXPECT_EQ(typed.nicLinkSpeedInMbps, 25000);
  // The input gave nicLinkSpeedInMbps before driverName, but driverName is a base field and so is
  // written first. Fields that were not set are left out.
  EXPECT_EQ(toJsonText(typed),
            R"({"deviceName":"hnnic0","driverName":"nhpf","nicLinkSpeedInMbps":25000})");
}

// Collects the fields that are not optional and compares them with the row as a whole list. A
// field that becomes required or optional, or changes its place among the required ones, therefore
// fails its row.
TEST_F(KoraHclHostTypesTest, SmallestRecordsNeedOnlyTheirRequiredFields) {
  struct Row {
    const char* type;
    std::vector<const char*> required;  // fields declared without F_OPTIONAL
  };
  // The NIC's required deviceName is inherited from the common device record. An empty list stands
  // for a type whose fields are all optional.
  const Row rows[] = {
      {"tal.host.KoraHclDiskInfo", {"deviceName", "koraDisk"}},
      {"tal.host.KoraHclCpuInfo", {"packageIndex", "coreNumber", "cpuid", "model"}},
      {"tal.host.KoraHclComputeResource", {"memory"}},
      {"tal.host.KoraHostHclInfo", {"hostname", "hclChecked"}},
      {"tal.kora.KoraDownloadItem", {"url", "sha1sum"}},
      {"tal.host.KoraHclControllerInfo", {"deviceName"}},
      {"tal.host.KoraHclNicInfo", {"deviceName"}},
      {"tal.kora.KoraHclDriverInfo", {}},
      {"tal.host.KoraHostCimProviderInfo", {}},
      {"tal.host.KoraHclMemInfo", {}},
      {"tal.host.KoraNicRdmaInfo", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    std::vector<std::string> required;
    for (const Property& p : TypeRegistry::GetQuillType(row.type).properties())
      if (!p.isOptional()) required.push_back(p.name);
    EXPECT_EQ(required, std::vector<std::string>(row.required.begin(), row.required.end()));
  }

  // Unset optional fields read differently by kind: a single value such as usedByKora reads as
  // null, and an array such as disks reads as an empty array. Neither is written to JSON.
  AnyRecord controller = CreateRecord("tal.host.KoraHclControllerInfo", {{"deviceName", "hnhba1"}});
  EXPECT_TRUE(controller->get("usedByKora").isNull());
  EXPECT_TRUE(controller->get("disks").asArray().empty());
  // An unset usedByKora counts as used: the field reads as null two lines above, yet the answer is
  // true. Treating null as false would turn this result round.
  EXPECT_TRUE(IsUsedByKora(dynamic_cast<const KoraHclControllerInfo&>(*controller)));
  EXPECT_EQ(toJsonText(*controller), R"({"deviceName":"hnhba1"})");
}

// An array field can be empty, null or filled. empty() is true for the first two, so only isNull()
// tells them apart, and code that must keep the difference has to ask for it.
TEST_F(KoraHclHostTypesTest, ArrayFieldsReadEmptyButCanBeSetNull) {
  KoraHclDiskInfo disk;
  EXPECT_TRUE(disk.issues.empty());
  EXPECT_FALSE(disk.issues.isNull());
  EXPECT_TRUE(disk.get("remediableIssues").asArray().empty());

  // One field is set to null by name and the other through its member. Both must end in the same
  // state, so they are read back through get() as well.
  disk.set("issues", nullptr);
  disk.remediableIssues.setNull();
  EXPECT_TRUE(disk.issues.isNull());
  EXPECT_TRUE(disk.issues.empty());
  EXPECT_TRUE(disk.get("issues").isNull());
  EXPECT_TRUE(disk.get("remediableIssues").isNull());

  // Appending after a null makes it an array again, typed or by name.
  disk.remediableIssues.push_back("key.a");
  EXPECT_FALSE(disk.remediableIssues.isNull());
  disk.set("issues", ValueArray{Value(MethodFault{})});
  EXPECT_EQ(disk.issues.size(), 1u);
}

// Edits a typed copy and a clone at several depths, a plain field, an array element, an array's
// length and a nested record, and then checks the original. Storage shared at one of these depths
// would show the edit there.
TEST_F(KoraHclHostTypesTest, CopiesHaveFieldsOfTheirOwn) {
  KoraHclControllerInfo original;
  original.deviceName = "hnhba1";
  original.driversOnHcl.emplace_back().driverVersion = "1.0";
  original.disks.push_back(KoraHclDiskInfo{});
  // cimProviderInfo is an optional record, so emplace() has to create it before its own fields can
  // be reached.
  original.cimProviderInfo.emplace().cimProviderOnHcl.push_back("1");

  KoraHclControllerInfo typedCopy = original;
  typedCopy.deviceName = "hnhba2";
  typedCopy.driversOnHcl[0].driverVersion = "2.0";
  typedCopy.disks.push_back(KoraHclDiskInfo{});
  typedCopy.cimProviderInfo->cimProviderOnHcl.push_back("2");

  // The clone is held through the base class and is therefore edited by field name. Emptying its
  // driver list must leave the one driver of the original in place.
  std::unique_ptr<DataObject> clone = original.clone();
  clone->set("deviceName", "hnhba3");
  clone->set("driversOnHcl", ValueArray{});

  EXPECT_EQ(original.deviceName, "hnhba1");
  // This has to stop the test on failure, because the next line reads element 0.
  ASSERT_EQ(original.driversOnHcl.size(), 1u);
  EXPECT_EQ(original.driversOnHcl[0].driverVersion, "1.0");
  EXPECT_EQ(original.disks.size(), 1u);
  EXPECT_EQ(original.cimProviderInfo->cimProviderOnHcl.size(), 1u);

  // A fault held where a base type is declared keeps its own type through a copy.
  KoraHostHclInfo host;
  host.error = MethodFault{};
  host.error->msg = "lost";
  KoraHostHclInfo hostCopy = host;
  hostCopy.error->msg = "changed";
  // The copy needs a fault of its own. If both hosts pointed to one fault, this would read
  // "changed".
  EXPECT_EQ(host.error->msg, "lost");
}

TEST_F(KoraHclHostTypesTest, EnumValuesAreNamedConstantsOrComeFromTheirStrings) {
  EXPECT_EQ(KoraControllerType::NVMe.str(), "NVMe");
  EXPECT_EQ(KoraConfigType::fromString("KoraConfigType_Unknown"),
            KoraConfigType::KoraConfigType_Unknown);
  EXPECT_EQ(KoraConfigType::koraPex, "koraPex");
  EXPECT_NE(KoraConfigType::kora, KoraConfigType::koraPex);
  // Matching is by exact case: "kora" is a value of this enum and "KORA" is not.
  EXPECT_THROW(KoraConfigType::fromString("KORA"), ValueError);

  const Type& state = KoraHwgSubscribeState::staticType();
  EXPECT_EQ(state.enumValues().size(), 6u);
  EXPECT_EQ(state.enumFallback(), "KoraHwgSubscribeState_Unknown");
  // The first value is from version 21, the same version as the enum type in the table of the
  // first test.
  EXPECT_EQ(state.enumValueVersions().front(), KORA_VER21);
  EXPECT_EQ(RdmaProtocol::staticType().enumFallback(), "");

  KoraHclControllerInfo controller;
  // Setting by name turns the string into the enum value, and reading by name turns it back.
  // "SCSI" goes in and compares equal to the constant; the constant kora goes in and comes out as
  // "kora".
  controller.set("controllerType", "SCSI");
  EXPECT_EQ(controller.controllerType, KoraControllerType::SCSI);
  controller.koraCompatibility.push_back(KoraConfigType::kora);
  EXPECT_EQ(controller.get("koraCompatibility").asArray().at(0).asString(), "kora");
  test::expectThrowMessage<RecordError>(
      [&] { controller.set("controllerType", "IDE"); },
      "Cannot set field 'controllerType' of tal.host.KoraHclControllerInfo: IDE is "
      "not a value of tal.host.KoraControllerType");
  // The refused "IDE" must leave "SCSI" in place, so a value has to be converted before the field
  // is overwritten.
  EXPECT_EQ(controller.controllerType, KoraControllerType::SCSI);
}

// Reads a nested record from JSON, checks it by name and through the struct, then writes it and
// compares the text character by character. That works only while the text has no spaces, leaves
// out unset fields and lists the others in declaration order, so additions to it must do the same.
TEST_F(KoraHclHostTypesTest, RecordRoundTripsByNameThroughJson) {
  // Several values sit on an edge. The 0 in subDeviceId and the false in usedByKora must be
  // written back and not dropped as if unset, userSelectedHwgId is negative, and the capacity does
  // not fit in 32 bits.
  const std::string text =
      R"({"hostname":"tovra01","hclChecked":true,"releaseName":"8.0.1",)"
      R"("error":{"msg":"partial","faultMessage":[{"key":"com.harnel.kora.x","arg":[{"key":"n","value":3}]}]},)"
      R"("controllers":[{"deviceName":"hnhba1","vendorId":4096,"subDeviceId":0,)"
      R"("extraInfo":[{"key":"vendorToolAvailable","value":"False"}],"usedByKora":false,)"
      R"("disks":[{"deviceName":"naa.1","koraDisk":true,"capacity":4000787030016,)"
      R"("koraCompatibility":["diskGroup","singleTier"]}],"controllerType":"NVMe",)"
      R"("userSelectedHwgId":-1,"hwgSubscriptionDate":"2024-01-31T18:30:05.123000Z"}],)"
      R"("pnics":[{"deviceName":"hnnic0","rdmaConfig":{"rdmaCapable":true,"rdmaProtocolCapable":"RoCEv2"},)"
      R"("nicLinkSpeedInMbps":25000}],"host":{"type":"HostSystem","value":"host-10"},)"
      R"("computeResource":{"memory":{"memorySize":34359738368},"cpus":[{"packageIndex":0,)"
      R"("coreNumber":16,"cpuid":"6.55.1","model":"Xeon"}]},"koraHostCompatibility":["kora"]})";
  boost::json::object input = boost::json::parse(text).as_object();
  // Fail makes a misspelt name in the text an error here, where Ignore would lose the field and
  // leave only a puzzling difference in the final comparison.
  AnyRecord record = recordFromJson("tal.host.KoraHostHclInfo", input, UnknownFields::Fail);

  // Read back by name, field by field.
  EXPECT_EQ(record->get("hostname").asString(), "tovra01");
  EXPECT_TRUE(record->get("hclChecked").asBool());
  // Kept in a local variable because the controller reference on the next line points into it and
  // must not outlive it.
  Value controllers = record->get("controllers");
  const DataObject& controller = controllers.asArray().at(0).asRecord();
  EXPECT_EQ(controller.get("vendorId").asInt(), 4096);
  EXPECT_EQ(controller.get("subDeviceId").asInt(), 0);
  EXPECT_EQ(controller.get("extraInfo").asArray().at(0).asRecord().get("value").asString(),
            "False");
  // The expected time is the same instant written with an offset: 19:30:05.123 at +01:00 is
  // 18:30:05.123 in UTC. The comparison is thus between instants and not between strings.
  EXPECT_EQ(controller.get("hwgSubscriptionDate").as<DateTime>(),
            parseDateTime("2024-01-31T19:30:05.123+01:00"));
  EXPECT_EQ(record->get("host").as<ManagedObjectRef>().value, "host-10");

  // The same record through the typed members.
  const auto& host = dynamic_cast<const KoraHostHclInfo&>(*record);
  // 4000787030016 is far above 4294967295, the largest unsigned 32-bit number, so this fails if
  // the capacity is narrowed on its way in.
  EXPECT_EQ(host.controllers[0].disks[0].capacity, 4000787030016);
  EXPECT_EQ(host.controllers[0].controllerType, KoraControllerType::NVMe);
  // A false in the text must arrive as a set value, unlike the null of a controller created
  // without the field.
  EXPECT_EQ(host.controllers[0].usedByKora, false);
  EXPECT_EQ(host.pnics[0].rdmaConfig->rdmaProtocolCapable, RdmaProtocol::RoCEv2);
  EXPECT_EQ(host.computeResource->cpus[0].cpuid, "6.55.1");
  EXPECT_EQ(host.error->faultMessage[0].arg[0].value.asInt(), 3);

  // Written as JSON: the same text, fields in declaration order.
  EXPECT_EQ(toJsonText(*record), text);
}

// Reads one JSON object into two record types under the two policies. With Ignore, the names that
// do match are still stored.
TEST_F(KoraHclHostTypesTest, JsonNamesTheRecordLacksAreIgnoredOrFail) {
  boost::json::object fake =
      boost::json::parse(R"({"deviceName":"fake0","pciAddress":"00:3b:00:00","vendorId":4096})")
          .as_object();
  KoraHclControllerInfo controller;
  setFromJson(controller, fake, UnknownFields::Ignore);
  EXPECT_EQ(controller.deviceName, "fake0");
  EXPECT_EQ(controller.vendorId, 4096);

  KoraHclCpuInfo cpu;
  // deviceName is the first member of the object and is not a field of the CPU record, so reading
  // stops there. The message gives both the name and the record type.
  test::expectThrowMessage<RecordError>([&] { setFromJson(cpu, fake, UnknownFields::Fail); },
                                        "No field 'deviceName' in tal.host.KoraHclCpuInfo");
}

// Gives a host record one unsuitable member per row and compares the whole error text, so a change
// of wording in the binding has to be repeated here.
TEST_F(KoraHclHostTypesTest, ValuesThatDoNotFitTheirFieldAreRejected) {
  struct Row {
    const char* json;  // one member set on a host record
    const char* message;
  };
  // An int ends at 2147483647, so 3000000000 is refused. That failure happens inside the NIC
  // record, and its message follows the one for the host's pnics field, so the text reads from the
  // outer field inwards.
  const Row rows[] = {
      // a string where a boolean belongs
      {R"({"hclChecked":"yes"})",
       "Cannot set field 'hclChecked' of tal.host.KoraHostHclInfo: expected boolean, got string"},
      // a number too large for an int field, two records down
      {R"({"pnics":[{"deviceName":"n","nicLinkSpeedInMbps":3000000000}]})",
       "Cannot set field 'pnics' of tal.host.KoraHostHclInfo: Cannot set field "
       "'nicLinkSpeedInMbps' of tal.host.KoraHclNicInfo: 3000000000 is out of range for int"},
      // an object where an array belongs
      {R"({"controllers":{"deviceName":"c"}})",
       "Cannot set field 'controllers' of tal.host.KoraHostHclInfo: expected "
       "tal.host.KoraHclControllerInfo[], got JSON object"},
      // null for a required field the struct holds directly
      {R"({"hostname":null})",
       "Cannot set field 'hostname' of tal.host.KoraHostHclInfo: a required field cannot be "
       "null"},
      // a record of another type named with "_type"
      {R"({"computeResource":{"_type":"tal.host.KoraHclMemInfo"}})",
       "Cannot set field 'computeResource' of tal.host.KoraHostHclInfo: expected "
       "tal.host.KoraHclComputeResource, got a record of tal.host.KoraHclMemInfo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    // A fresh host for each row, so that nothing stored by one row can affect the next.
    KoraHostHclInfo host;
    // Set beforehand so that a field left alone can be told from one that was cleared. It matters
    // most in the row that tries to put null into hostname itself.
    host.hostname = "kept";
    test::expectThrowMessage<RecordError>(
        [&] { setFromJson(host, boost::json::parse(row.json).as_object(), UnknownFields::Fail); },
        row.message);
    EXPECT_EQ(host.hostname, "kept");
  }
  KoraHclDiskInfo disk;
  // An integer is not converted to a boolean, not even 1.
  test::expectThrowMessage<RecordError>(
      [&] { disk.set("koraDisk", 1); },
      "Cannot set field 'koraDisk' of tal.host.KoraHclDiskInfo: expected boolean, "
      "got integer");
  // Reading a name the record does not have throws. It does not give null, which is what an unset
  // optional value reads as.
  test::expectThrowMessage<RecordError>([&] { disk.get("size"); },
                                        "No field 'size' in tal.host.KoraHclDiskInfo");
}

// Repeats the checks of the first table for the update and constraint types. There is no column
// for the base, because the data types listed here derive directly from quill.DynamicData.
TEST_F(KoraHclHostTypesTest, UpdateAndConstraintTypesFollowTheHostTypes) {
  struct Row {
    const char* name;
    TypeKind kind;
    std::string_view version;
    std::size_t fields;
  };
  const Row rows[] = {
      {"tal.host.KoraBasicDeviceInfo", TypeKind::Data, KORA_VER12, 4},
      {"tal.host.DevicePciId", TypeKind::Data, KORA_VER18, 4},
      {"tal.host.KoraHostHwDeviceId", TypeKind::Data, KORA_VER18, 3},
      {"tal.host.KoraHwToHwgInfoMapping", TypeKind::Data, KORA_VER18, 2},
      {"tal.kora.KoraZibType", TypeKind::Enum, KORA_VER9, 0},
      {"tal.kora.KoraZibSpec", TypeKind::Data, KORA_VER3, 5},
      {"tal.host.KoraHclFirmwareFile", TypeKind::Data, KORA_VER3, 3},
      {"tal.host.KoraHclFirmwareUpdateSpec", TypeKind::Data, KORA_VER3, 5},
      {"tal.kora.KoraUpdateItemType", TypeKind::Enum, KORA_VER3, 0},
      {"tal.kora.KoraUpdateItemImpactType", TypeKind::Enum, KORA_VER9, 0},
      {"tal.kora.KoraUpdateItem", TypeKind::Data, KORA_VER3, 15},
      {"tal.cluster.KoraClusterHclInfo", TypeKind::Data, VERSION_9, 5},
      {"tal.kora.KoraCompliantDriver", TypeKind::Data, KORA_VER12, 3},
      {"tal.kora.KoraCompliantFirmware", TypeKind::Data, KORA_VER12, 2},
      {"tal.kora.KoraHostDeviceInfo", TypeKind::Data, KORA_VER12, 2},
      {"tal.kora.KoraDiskModelInfo", TypeKind::Data, KORA_VER18, 3},
      {"tal.kora.KoraHclMinFwConstraint", TypeKind::Data, KORA_VER18, 7},
      {"tal.kora.KoraHclDeviceConstraint", TypeKind::Data, KORA_VER12, 9},
      {"tal.kora.KoraHclDiskConstraint", TypeKind::Data, KORA_VER18, 5},
      {"tal.kora.KoraHclReleaseConstraint", TypeKind::Data, KORA_VER12, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Type& type = TypeRegistry::GetQuillType(row.name);
    EXPECT_EQ(type.kind(), row.kind);
    EXPECT_EQ(type.version(), row.version);
    // Only the data rows have a base to read a name from.
    if (row.kind == TypeKind::Data) {
      EXPECT_EQ(type.base()->name(), "quill.DynamicData");
    }
    EXPECT_EQ(type.properties().size(), row.fields);
    std::string ns = TypeRegistry::GetWsdlNamespace(type.version());
    EXPECT_EQ(&TypeRegistry::GetWsdlType(ns, std::string(lastNameComponent(row.name))), &type);
  }
  EXPECT_TRUE(TypeRegistry::TypeDefExists("tal.kora.KoraHclReleaseConstraint[]"));

  // compliantDrivers is a required array, yet a record may be created without it and then starts
  // with an empty one, as the JSON test below shows. Required thus means that the field is not
  // optional in the description, not that a caller must pass it.
  const FieldRow fields[] = {
      {"tal.kora.KoraUpdateItem", "host", "tal.HostSystem", false, KORA_VER3},
      {"tal.kora.KoraUpdateItem", "type", "tal.kora.KoraUpdateItemType", false, KORA_VER3},
      {"tal.kora.KoraUpdateItem", "key", "string", true, KORA_VER7},
      {"tal.kora.KoraUpdateItem", "impact", "tal.kora.KoraUpdateItemImpactType", true, KORA_VER9},
      {"tal.host.KoraHclFirmwareUpdateSpec", "firmwareComponent", "tal.host.KoraHostFwComponent[]",
       true, KORA_VER9},
      {"tal.cluster.KoraClusterHclInfo", "hclDbLastUpdate", "quill.DateTime", true, VERSION_9},
      {"tal.cluster.KoraClusterHclInfo", "hclDbAbsent", "boolean", true, KORA_VER20},
      {"tal.host.KoraHostHwDeviceId", "pciId", "tal.host.DevicePciId", false, KORA_VER18},
      {"tal.kora.KoraCompliantFirmware", "compliantDrivers", "tal.kora.KoraCompliantDriver[]",
       false, KORA_VER12},
      {"tal.kora.KoraDiskModelInfo", "partNumber", "string", true, KORA_VER19},
      {"tal.kora.KoraHclDeviceConstraint", "hwgId", "int", true, KORA_VER21},
      {"tal.kora.KoraHclDiskConstraint", "pcieConstraints", "tal.kora.KoraHclDeviceConstraint[]",
       true, KORA_VER21},
      {"tal.kora.KoraHclReleaseConstraint", "cluster", "tal.ClusterComputeResource", false,
       KORA_VER12},
  };
  expectFieldRows(fields);
}

TEST_F(KoraHclHostTypesTest, UpdateEnumsFallBackToTheirNewestValue) {
  const Type& zib = KoraZibType::staticType();
  // Comparing whole lists fixes the order of the values as well as their number, and the checks
  // with front() and back() rely on that order.
  EXPECT_EQ(zib.enumValues(), (std::vector<std::string>{"tool", "driver", "KoraZibType_Unknown"}));
  EXPECT_EQ(zib.enumFallback(), "KoraZibType_Unknown");
  // The type dates from version 9 and its last entry from version 11, so versions are kept for
  // single values and not just for the type.
  EXPECT_EQ(zib.enumValueVersions().back(), KORA_VER11);
  EXPECT_EQ(KoraUpdateItemType::staticType().enumValues().size(), 5u);
  EXPECT_EQ(KoraUpdateItemType::staticType().enumValueVersions().front(), KORA_VER3);
  EXPECT_EQ(KoraUpdateItemImpactType::staticType().enumFallback(),
            "KoraUpdateItemImpactType_Unknown");
  EXPECT_EQ(KoraUpdateItemType::fromString("hnhbaFirmware"), KoraUpdateItemType::hnhbaFirmware);
}

TEST_F(KoraHclHostTypesTest, ConstraintRecordsRoundTripThroughJson) {
  // A compliant firmware given only its version starts with drivers to append to.
  AnyRecord firmware = CreateRecord("tal.kora.KoraCompliantFirmware", {{"firmwareVersion", "4.1"}});
  EXPECT_TRUE(firmware->get("compliantDrivers").asArray().empty());

  // hwgId is 7 in one constraint and 0 in the other. The 0 is a real value and must appear in the
  // output again. The text also nests arrays of records three deep, down to the drivers of a
  // compliant firmware.
  const std::string text =
      R"({"productId":"HN1600","vendor":"ACME","constraints":[{"hwgId":7,"hwgLink":"l",)"
      R"("model":"m","partner":"p","release":"8.0","firmware":"A1"}],"pcieConstraints":[)"
      R"({"pciId":"8086:0a54:8086:4702","similarHwgLinks":["x"],"compliantFirmwares":[)"
      R"({"firmwareVersion":"4.1","compliantDrivers":[{"driverName":"hnvme","driverVersion":"1.2",)"
      R"("supportedFeatures":["Kora"]}]}],"hwgId":0}],"partNumber":"PN-1"})";
  AnyRecord record = recordFromJson("tal.kora.KoraHclDiskConstraint",
                                    boost::json::parse(text).as_object(), UnknownFields::Fail);
  const auto& disk = dynamic_cast<const KoraHclDiskConstraint&>(*record);
  EXPECT_EQ(disk.constraints[0].hwgId, 7);
  EXPECT_EQ(disk.pcieConstraints[0].compliantFirmwares[0].compliantDrivers[0].driverName, "hnvme");
  EXPECT_EQ(toJsonText(*record), text);

  KoraUpdateItem item;
  item.set("type", "zib");
  item.set("impact", "reboot");
  EXPECT_EQ(item.type, KoraUpdateItemType::zib);
  EXPECT_EQ(item.get("impact").asString(), "reboot");
  // A refused string surfaces as RecordError when set by name, while calling an enum's own
  // fromString throws ValueError.
  EXPECT_THROW(item.set("zibType", "firmware"), RecordError);
}

TEST_F(KoraHclHostTypesTest, DeclarationsGoThroughTheFrameworksChecksAndTables) {
  // The type manager lists an array type under its own name beside its element type, so both are
  // looked up.
  auto registered = GetDynTypeMgr().GetTypes();
  for (const char* name : {"tal.host.KoraHclDiskInfo", "tal.host.KoraHclDiskInfo[]",
                           "tal.kora.KoraConfigType", "tal.kora.KoraHclReleaseConstraint"})
    EXPECT_EQ(registered.count(name), 1u) << name;

  // Starts from an empty pending table, so that the "already exists" below comes from the
  // registered type and not from a leftover declaration.
  FlushQuillTypes();
  test::expectThrowMessage<QuillDecoratorException>(
      [] { DeclareDescribedType(KoraHclDiskInfo::staticType()); },
      "@DataType tal.host.KoraHclDiskInfo already exists");
  // The failure comes from the field and not from the record: a field's version must descend from
  // that of its record, and version 3 is an ancestor of version 9, not a descendant.
  test::expectThrowMessage<QuillDecoratorException>(
      [] { DeclareDescribedType(QdTooOldField::staticType()); },
      "@Attribute serial version kora.version.version3 is not child of kora.version.version9");
  // Clears whatever the refused declaration left pending, and then confirms that the type never
  // reached the registry.
  FlushQuillTypes();
  EXPECT_FALSE(TypeRegistry::TypeDefExists("tal.test.QdTooOldField"));
}

// Passes the values of eight enums through the filter for callers of versions 3, 12 and 21 and
// expects each back unchanged, even when the caller is older than the value. The last value of
// KoraZibType, from version 11, must thus still reach a version 3 caller.
TEST_F(KoraHclHostTypesTest, EnumValueFilterLeavesTheModelsEnumValuesAlone) {
  // Every fallback is at least as new as the values it stands in for.
  const Type* enums[] = {
      &KoraConfigType::staticType(),     &KoraDiskCompatibilityType::staticType(),
      &KoraControllerType::staticType(), &KoraHwgSubscribeState::staticType(),
      &RdmaProtocol::staticType(),       &KoraZibType::staticType(),
      &KoraUpdateItemType::staticType(), &KoraUpdateItemImpactType::staticType()};
  for (const Type* type : enums) {
    SCOPED_TRACE(type->name());
    // at() throws for an enum that was never collected, so a missing entry fails here and cannot
    // pass as an empty record.
    const EnumValueVersionRecord record = getValueVersionsMappings().at(type->name());
    EXPECT_EQ(record.fallback, type->enumFallback());
    // One version is expected per value, so a value collected twice or not at all changes the
    // count.
    EXPECT_EQ(record.valueVersions.size(), type->enumValues().size());
    for (const std::string& value : type->enumValues())
      for (std::string_view caller : {KORA_VER3, KORA_VER12, KORA_VER21})
        EXPECT_EQ(filterEnumValue(*type, value, caller), value);
  }
}

}  // namespace
}  // namespace kora
