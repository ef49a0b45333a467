#include <gtest/gtest.h>

#include <filesystem>

#include "support/FileUtil.h"
#include "support/KoraTextProviders.h"

namespace kora {
namespace {

const std::filesystem::path kResources =
    std::filesystem::path(KORA_SOURCE_DIR) / "fixtures/messages/healthResources";

TEST(KoraTextProviders, OneProviderPerNameAndResourcePath) {
  auto first = KoraTextProviders::getProvider("kora", kResources);
  EXPECT_EQ(KoraTextProviders::getProvider("kora", kResources), first);
  EXPECT_EQ(first->pathPattern(), (kResources / "locale/{0}/kora.hmsg").string());
  auto beside = KoraTextProviders::getProvider("kora");
  EXPECT_NE(beside, first);
  EXPECT_EQ(beside->pathPattern(),
            (ProgramDirectory() / "healthResources/locale/{0}/kora.hmsg").string());
  // Nothing is installed beside the test program: keys come back.
  EXPECT_EQ(beside->get_text("fr", "com.harnel.kora.greeting"), "com.harnel.kora.greeting");
}

}  // namespace
}  // namespace kora
