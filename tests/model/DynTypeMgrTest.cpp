/*
 * Exercises the creation of types at run time and their registration, which are separate steps.
 * Creating a type takes its wire name at once, so a second type cannot use it, while GetTypes does
 * not list a type that was merely created. Registering a name twice is an error.
 */
#include <gtest/gtest.h>

#include "fakes/ExpectThrowMessage.h"
#include "model/DynTypeMgr.h"

namespace kora {
namespace {

using test::expectThrowMessage;

TEST(DynTypeMgrTest, CreatesTypesUnderFreeWireNamesAndKeepsThemOnce) {
  DynTypeMgr mgr;
  const Type& level =
      mgr.CreateEnumType("tal.test.DtLevel", "DtLevel", "tal.version.version9", {"low", "high"});
  EXPECT_EQ(
      &TypeRegistry::GetWsdlType(TypeRegistry::GetWsdlNamespace("tal.version.version9"), "DtLevel"),
      &level);
  expectThrowMessage<TypeLookupError>(
      [&] { mgr.CreateDataType("tal.test.DtOther", "DtLevel", "", "tal.version.version9", {}); },
      "Type 'DtLevel' already exists");
  expectThrowMessage<TypeDefinitionError>(
      [&] { mgr.CreateDataType("tal.test.DtArray", "ArrayOfX", "", "tal.version.version9", {}); },
      "Wire name 'ArrayOfX' is reserved for array types");

  mgr.RegisterType(level);
  EXPECT_EQ(mgr.GetTypes().at("tal.test.DtLevel[]"), &level.arrayType());
  const Type& other = mgr.CreateDataType(
      "tal.test.DtRecord", "DtRecord", "", "tal.version.version9",
      {{"level", "tal.test.DtLevel", "tal.version.version9", F_OPTIONAL, "", ""}});
  // The new type stands before the one already registered, so storing the batch one by one would
  // leave DtRecord behind when the duplicate is met.
  const Type* batch[] = {&other, &level};
  expectThrowMessage<TypeLookupError>([&] { mgr.RegisterTypes(batch); },
                                      "Type 'tal.test.DtLevel' already exists");
  EXPECT_EQ(mgr.GetTypes().count("tal.test.DtRecord"), 0u);  // all or none

  EXPECT_EQ(GetWsdlArrayName("koraHclDiskInfo"), "ArrayOfKoraHclDiskInfo");
  EXPECT_EQ(GetWsdlArrayName(""), std::nullopt);
}

}  // namespace
}  // namespace kora
