/*
 * Checks the table of API versions: what a version carries, which versions descend from which, and
 * how unknown names are answered. The table is static, so the versions added here stay for later
 * tests; they use test names to keep the built-in tal ones as they are. A version has to be added
 * before it can be given parents.
 */
#include <gtest/gtest.h>

#include "binding/VersionRegistry.h"

namespace kora {
namespace {

using Parents = std::vector<std::string>;

TEST(VersionRegistryTest, BaseVersionsCarryWhatASoapActionNeeds) {
  VersionInfo v9 = VersionRegistry::GetVersionInfo("tal.version.version9");
  // Namespace and id together make up an action such as urn:tal25/6.0; version15 shares the
  // namespace and differs in the id.
  EXPECT_EQ(v9.serviceNs, "tal25");
  EXPECT_EQ(v9.versionId, "6.0");
  VersionInfo v15 = VersionRegistry::GetVersionInfo("tal.version.version15");
  EXPECT_EQ(v15.ns, "tal25");
  EXPECT_EQ(v15.versionId, "7.0.2");
  EXPECT_TRUE(VersionRegistry::IsChildVersion("tal.version.version15", "tal.version.version9"));
  EXPECT_FALSE(VersionRegistry::IsChildVersion("tal.version.version9", "tal.version.version15"));
  EXPECT_EQ(VersionRegistry::nsMap().at("tal.version.v8_0_0_1"), "tal25");
}

TEST(VersionRegistryTest, ParentsAreKeptInOrderOnceEach) {
  VersionRegistry::AddVersion("test.version.a", "test", "1", false, "test");
  VersionRegistry::AddVersion("test.version.b", "test", "2", true, "test");
  // Three calls leave two parents: the repeated test.version.a is dropped and keeps its first
  // place, and a version may be its own parent.
  for (const char* parent : {"test.version.a", "test.version.b", "test.version.a"})
    VersionRegistry::AddVersionParent("test.version.b", parent);
  EXPECT_EQ(VersionRegistry::GetVersionParents("test.version.b"),
            (Parents{"test.version.a", "test.version.b"}));
  EXPECT_TRUE(VersionRegistry::IsChildVersion("test.version.b", "test.version.a"));
  EXPECT_TRUE(VersionRegistry::GetVersionInfo("test.version.b").isLegacy);

  // Registering again replaces the description but keeps the parents.
  VersionRegistry::AddVersion("test.version.b", "test2", "2b", false, "test2");
  EXPECT_EQ(VersionRegistry::GetVersionInfo("test.version.b").versionId, "2b");
  EXPECT_EQ(VersionRegistry::GetVersionParents("test.version.b").size(), 2u);
}

TEST(VersionRegistryTest, UnknownVersionsAreRejected) {
  EXPECT_FALSE(VersionRegistry::IsKnownVersion("test.version.none"));
  // An unknown child gives a plain false here, whereas asking for its parents throws.
  EXPECT_FALSE(VersionRegistry::IsChildVersion("test.version.none", "tal.version.version1"));
  try {
    VersionRegistry::GetVersionParents("test.version.none");
    FAIL() << "no failure";
  } catch (const UnknownVersionError& e) {
    EXPECT_STREQ(e.what(), "Unknown API version: test.version.none");
  }
  // A typo in a parent name must not pass silently.
  EXPECT_THROW(VersionRegistry::AddVersionParent("tal.version.version9", "tal.version.versoin8"),
               UnknownVersionError);
  EXPECT_THROW(VersionRegistry::AddNewestVersion("test.version.none"), UnknownVersionError);
}

}  // namespace
}  // namespace kora
