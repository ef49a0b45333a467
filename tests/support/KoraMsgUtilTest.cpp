#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>

#include "fakes/ScopedHealthConfig.h"
#include "support/FileUtil.h"
#include "support/KoraMsgUtil.h"
#include "support/KoraTextProviders.h"

namespace kora {
namespace {

const std::filesystem::path kResources =
    std::filesystem::path(KORA_SOURCE_DIR) / "fixtures/messages/healthResources";

TEST(KoraMsgUtil, MessageIds) {
  struct Row {
    std::string (*make)(std::string_view);
    std::string key;
    std::string expected;
  };
  // A key that already carries the prefix passes through getMsgId unchanged. Health test ids are
  // lower-cased as well: "nvmeOnHcl" ends as "nvmeonhcl".
  const Row rows[] = {
      {&KoraMsgUtil::getMsgId, "foo", "com.harnel.kora.foo"},
      {&KoraMsgUtil::getMsgId, "com.harnel.kora.foo", "com.harnel.kora.foo"},
      {&KoraMsgUtil::getHealthTestId, "nvmeOnHcl", "com.harnel.kora.health.test.nvmeonhcl"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.make(row.key), row.expected) << row.key;
}

TEST(KoraMsgUtil, DescriptionsFromAProvider) {
  auto provider = KoraTextProviders::getProvider("kora", kResources);
  TextProvider& p = *provider;
  EXPECT_EQ(KoraMsgUtil::getDesc("greeting", p, "fr"), "Bonjour\nle monde");
  // "no_locale" asks for the bare id. It does not act like an unknown locale, which would fall
  // back to the English greeting.
  EXPECT_EQ(KoraMsgUtil::getDesc("greeting", p, "no_locale"), "com.harnel.kora.greeting");
  EXPECT_EQ(KoraMsgUtil::getShortDesc("foo", p, "en"), "com.harnel.kora.foo.short");
  // The ".short" ending is added just once, so a key that already ends in it gives the same id.
  EXPECT_EQ(KoraMsgUtil::getShortDesc("foo.short", p, "en"), "com.harnel.kora.foo.short");
  EXPECT_EQ(KoraMsgUtil::getHealthDesc("nvmeOnHcl", p, "fr"),
            "Le p\xC3\xA9riph\xC3\xA9rique NVMe est sur la liste");
  // The French catalog lacks the short text: the English one serves.
  EXPECT_EQ(KoraMsgUtil::getHealthShortDesc("nvmeOnHcl", p, "fr"), "NVMe on list");
}

TEST(KoraMsgUtil, AnInstanceAnswersInItsLocale) {
  KoraMsgUtil fr("fr_FR", "kora", kResources);
  EXPECT_EQ(fr.healthDesc("NVMEONHCL"), "Le p\xC3\xA9riph\xC3\xA9rique NVMe est sur la liste");
  EXPECT_EQ(fr.healthShortDesc("nvmeOnHcl"), "NVMe on list");
  EXPECT_EQ(fr.desc("greeting"), "Bonjour\nle monde");
  EXPECT_EQ(fr.shortDesc("greeting"), "com.harnel.kora.greeting.short");
  EXPECT_EQ(fr.get_text("com.harnel.kora.disk", {{"name", "hnd0"}, {"count", 2}}),
            "Le disque hnd0 a 2 erreurs");
  // With the last argument true the id comes back instead of the text, followed by "|" and the
  // arguments as JSON if there are any.
  EXPECT_EQ(fr.get_text("com.harnel.kora.disk", {}, true), "com.harnel.kora.disk");
  EXPECT_EQ(fr.get_text("com.harnel.kora.disk", {{"name", "hnd0"}, {"count", 2}}, true),
            R"(com.harnel.kora.disk|{"name":"hnd0","count":2})");
  EXPECT_EQ(&fr.provider(), KoraTextProviders::getProvider("kora", kResources).get());
  // A reload leaves the default locale installed in the provider, even though this instance was
  // made for fr_FR.
  fr.reloadProvider();
  EXPECT_EQ(fr.provider().installedLocale(), "en");
}

TEST(KoraMsgUtil, DataProtectionIdsOnlyWithTheSwitchOn) {
  test::ScopedHealthConfig config;
  EXPECT_FALSE(KoraMsgUtil::getDpHealthTestId("Backup"));
  // The switch lives in a file, so the test writes it and then reloads the configuration before
  // asking again.
  writeFile(config.dpFeatureFile().string(), R"({"localProtection":{"enabled":true}})");
  config.reload();
  EXPECT_EQ(KoraMsgUtil::getDpHealthTestId("Backup"),
            "com.harnel.kora.health.test.dataprotection.backup");
}

}  // namespace
}  // namespace kora
