/*
 * Checks the Kora version constants as plain data, then the way versions are registered and
 * inherit parents. The inheritance tests first call the function that loads their versions,
 * because lookups go to a registry shared by the whole process. Refused tables are then shown to
 * leave that registry without their first version.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "binding/VersionRegistry.h"
#include "model/KoraVersions.h"

namespace kora {
namespace {

bool contains(const auto& range, std::string_view value) {
  return std::find(range.begin(), range.end(), value) != range.end();
}

TEST(KoraVersionsTest, ConstantsFollowTheVersionTable) {
  // Versions 3 to 21 make 19 entries. The stable list leaves out the newest, which gives 18 and
  // ends at version 20.
  EXPECT_EQ(KORA_VERSIONS.size(), 19u);
  EXPECT_EQ(KORA_VERSIONS.front(), "kora.version.version3");
  EXPECT_EQ(KORA_STABLE_VERSIONS.size(), 18u);
  EXPECT_EQ(KORA_STABLE_VERSIONS.back(), "kora.version.version20");
  EXPECT_TRUE(contains(KORA_STABLE_VERSION_IDS, "8.0.0.1"));
  EXPECT_FALSE(contains(KORA_STABLE_VERSION_IDS, "dev.version"));
  EXPECT_EQ(KORA_STABLE_VERSION_ID, "8.0.0.1");
  EXPECT_EQ(KORA_NEWEST_VERSION, "kora.version.version21");
  EXPECT_EQ(KORA_VER7, "kora.version.version7");
  EXPECT_EQ(KORA_VER_DUP_PCI, "kora.version.version18");
  EXPECT_EQ(KORA_VER_8_0, "kora.version.version20");
}

TEST(KoraVersionsTest, GatedConstantsBecomePairsOnlyInTransitionMode) {
  // This process runs without the variable, so the constants hold plain names.
  ASSERT_EQ(std::getenv("KORA_QUILL_TRANSITION"), nullptr);
  EXPECT_EQ(KORA_VER_SINGLE_TIER, (VersionConstant{"", "kora.version.version20"}));
  EXPECT_FALSE(KORA_HEALTH_VER_CPU_CHECK.isPair());

  // KORA_VER reads the variable when it is called, so only values made from here on can become
  // pairs. An empty value counts as off, the same as an unset one.
  setenv("KORA_QUILL_TRANSITION", "1", 1);
  VersionConstant gated = KORA_VER("KORA2_SingleTier", KORA_VER20);
  setenv("KORA_QUILL_TRANSITION", "", 1);
  VersionConstant empty = KORA_VER("KORA2_SingleTier", KORA_VER20);
  // The environment belongs to the whole process, so the variable is removed again before other
  // tests run.
  unsetenv("KORA_QUILL_TRANSITION");
  EXPECT_EQ(gated, (VersionConstant{"KORA2_SingleTier", "kora.version.version20"}));
  EXPECT_FALSE(empty.isPair());
  // A pair converts to its version name and not to its gate, so it can stand where a plain version
  // is expected.
  EXPECT_EQ(std::string_view(gated), "kora.version.version20");
}

TEST(KoraVersionsTest, ProductVersionsInheritTheirBaseVersionsParents) {
  KoraVersions::Load();
  // The parents of a version include itself, the earlier Kora versions and those of its base,
  // which here reaches version13 but not version14.
  auto v9 = VersionRegistry::GetVersionParents("kora.version.version9");
  EXPECT_TRUE(contains(v9, "kora.version.version3"));
  EXPECT_TRUE(contains(v9, "kora.version.version8"));
  EXPECT_TRUE(contains(v9, "kora.version.version9"));
  EXPECT_FALSE(contains(v9, "kora.version.version10"));
  EXPECT_TRUE(contains(v9, "tal.version.version13"));
  EXPECT_FALSE(contains(v9, "tal.version.version14"));

  auto v3 = VersionRegistry::GetVersionParents("kora.version.version3");
  auto tal11 = VersionRegistry::GetVersionParents("tal.version.version11");
  // The first Kora version has no earlier one to inherit from, so its list is itself plus its
  // base's parents. For version 21 the same sum starts from 19.
  EXPECT_EQ(v3.size(), 1 + tal11.size());
  EXPECT_EQ(v3.front(), "kora.version.version3");

  auto v21 = VersionRegistry::GetVersionParents("kora.version.version21");
  EXPECT_EQ(v21.size(), 19 + VersionRegistry::GetVersionParents("tal.version.v8_0_0_1").size());
  EXPECT_TRUE(contains(v21, "tal.version.v8_0_0_1"));

  VersionInfo info = VersionRegistry::GetVersionInfo("kora.version.version8");
  EXPECT_EQ(info.versionId, "QEL M5");
  EXPECT_EQ(info.ns, "kora");
  EXPECT_FALSE(info.isLegacy);
  EXPECT_TRUE(VersionRegistry::GetVersionInfo(KORA_INIT_VERSION).isLegacy);
  EXPECT_TRUE(contains(VersionRegistry::GetNewestVersions(), KORA_NEWEST_VERSION));
  EXPECT_FALSE(VersionRegistry::IsKnownVersion(MAIN_STATUS_RESERVED));
}

TEST(KoraVersionsTest, RepeatedNumbersOrIdsRegisterNothing) {
  struct Case {
    const char* what;  // what the row catches
    std::array<KoraVersionRow, 2> rows;
    const char* message;
  };
  const Case cases[] = {
      {"a number given twice",
       {{{90, "test.kora.version90", "9.0", "version11"},
         {90, "test.kora.version90b", "9.0b", "version11"}}},
       "Kora QUILL version 90 already exists"},
      {"an id given twice",
       {{{91, "test.kora.version91", "9.1", "version11"},
         {92, "test.kora.version92", "9.1", "version11"}}},
       "Kora QUILL versionId 9.1 already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      KoraVersions::RegisterVersionTable(c.rows);
      ADD_FAILURE() << "no failure";
    } catch (const KoraError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The first row is valid alone, yet it must not be registered either: a table is accepted
    // whole or not at all.
    EXPECT_FALSE(VersionRegistry::IsKnownVersion(c.rows[0].name));
  }
  const KoraVersionRow unknownBase[] = {{93, "test.kora.version93", "9.3", "version99"}};
  EXPECT_THROW(KoraVersions::RegisterVersionTable(unknownBase), UnknownVersionError);
  EXPECT_FALSE(VersionRegistry::IsKnownVersion("test.kora.version93"));
}

TEST(KoraVersionsTest, ConsoleBaseVersionHasTwentyParentsInOrder) {
  SetupTalVersions();
  SetupTalVersions();  // the run may register it again
  VersionInfo info = VersionRegistry::GetVersionInfo("tal.version.version20");
  EXPECT_EQ(info.serviceNs, "tal25");
  EXPECT_EQ(info.versionId, "5.5");
  auto parents = VersionRegistry::GetVersionParents("tal.version.version20");
  // The version counts itself, hence 20. This list runs from oldest to newest, so index 9 is
  // version10, while the version 3 list above begins with the version itself.
  ASSERT_EQ(parents.size(), 20u);
  EXPECT_EQ(parents.front(), "tal.version.version1");
  EXPECT_EQ(parents[9], "tal.version.version10");
  EXPECT_EQ(parents.back(), "tal.version.version20");
}

}  // namespace
}  // namespace kora
