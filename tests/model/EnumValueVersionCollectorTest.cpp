#include <gtest/gtest.h>

#include "binding/DataObject.h"
#include "fakes/ExpectThrowMessage.h"
#include "model/EnumValueVersionCollector.h"
#include "model/KoraVersions.h"
#include "model/QuillDecorators.h"
#include "model/asyncQuillEmitterLib.h"

namespace kora {
namespace {

TEST(EnumValueVersionCollectorTest, VersionsOrderByFormThenNumber) {
  struct Case {
    const char* a;
    const char* b;
    bool higher;
  };
  const Case cases[] = {
      {"kora.version.version10", "kora.version.version9", true},  // numbers, not text
      {"kora.version.version9", "kora.version.version10", false},
      {"kora.version.version9", "kora.version.version9", false},
      {"kora.version.version3", "tal.version.version13", true},
      {"tal.version.version13", "kora.version.version3", false},
      {"tal.version.version13", "tal.version.version9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " > " + c.b);
    EXPECT_EQ(isVersionHigherThan(c.a, c.b), c.higher);
  }
  for (const char* invalid :
       {"tal.version.v8_0_0_1", "kora.version.version", "kora.version.version1x", "version9"})
    test::expectThrowMessage<ValueError>(
        [&] { isVersionHigherThan(invalid, "kora.version.version3"); },
        std::string("Invalid version ") + invalid);
}

class EnumValueVersionCollectorFilterTest : public ::testing::Test {
 protected:
  static const Type& levelType() {
    static const Type* type = [] {
      FlushQuillTypes();
      EnumType("tal.test.EvLevel", {"low", "mid", "high", "EvLevel_Unknown"});
      RegisterQuillTypes();
      asyncQuillEmitterLib::EnumValueVersions("tal.test.EvLevel",
                                              {{"low", std::string(KORA_VER3)},
                                               {"mid", std::string(KORA_VER12)},
                                               {"high", std::string(KORA_VER20)},
                                               {"EvLevel_Unknown", std::string(KORA_VER12)}},
                                              "EvLevel_Unknown");
      return &TypeRegistry::GetQuillType("tal.test.EvLevel");
    }();
    return *type;
  }
};

TEST_F(EnumValueVersionCollectorFilterTest, ValueTooNewForTheCallerBecomesTheFallback) {
  const Type& level = levelType();
  struct Case {
    const char* value;
    std::optional<std::string_view> caller;
    std::optional<std::string_view> fallback;
    const char* answer;
  };
  const Case cases[] = {
      {"high", KORA_VER12, std::nullopt, "EvLevel_Unknown"},  // dropped for an older caller
      {"high", KORA_VER21, std::nullopt, "high"},             // kept for a newer one
      {"high", KORA_VER20, std::nullopt, "high"},
      {"high", std::nullopt, std::nullopt, "high"},  // no version: nothing to filter
      {"high", KORA_VER12, "low", "low"},            // the caller's own fallback
      // A caller older than the fallback gets the value unchanged.
      {"high", KORA_VER9, std::nullopt, "high"},
      {"mid", KORA_VER9, std::nullopt, "mid"},
      {"low", "tal.version.version13", std::nullopt, "low"},
      // A value the record does not know: the fallback when the caller knows it.
      {"other", KORA_VER12, std::nullopt, "EvLevel_Unknown"},
      {"other", KORA_VER9, std::nullopt, "other"},
      // A caller whose version has no known order gets the value as it is.
      {"high", "tal.version.v8_0_0_1", std::nullopt, "high"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " for " + std::string(c.caller.value_or("none")));
    EXPECT_EQ(filterEnumValue(level, c.value, c.caller, c.fallback), c.answer);
  }
  // An enum without a record keeps every value.
  EXPECT_EQ(filterEnumValue(TypeRegistry::GetQuillType("string"), "x", KORA_VER3), "x");
  EXPECT_EQ(getValueVersionsMappings().at("tal.test.EvLevel").fallback, "EvLevel_Unknown");
}

}  // namespace
}  // namespace kora
