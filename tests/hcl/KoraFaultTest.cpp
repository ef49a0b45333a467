/*
 * Checks how GenerateFault and GenerateFaultEx turn message keys and arguments into a KoraFault.
 * The texts come from the message catalogs that SetUp loads, so every case depends on the fixture.
 * The cases follow a text from the requested locale to its fallbacks, and the arguments from their
 * JSON values into the text.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/TempDir.h"
#include "hcl/KoraFault.h"
#include "support/L10N.h"

namespace kora {
namespace {

const std::string kDisk = "com.harnel.kora.fault.diskNotFound";

class KoraFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorHandler::reload(std::filesystem::path(KORA_SOURCE_DIR) / "fixtures/messages/L10N");
  }
  // The catalogs are shared by the whole process. Loading an empty directory drops the fixture
  // texts, so later tests do not see them.
  void TearDown() override { errorHandler::reload(empty.path()); }
  test::TempDir empty;
};

TEST_F(KoraFaultTest, MessageInTheLocaleAndMsgInTheDefault) {
  // With one key, msg is in the default language although French was asked for; only the localized
  // message inside faultMessage is French.
  const KoraFault fault = GenerateFault("fr", kDisk, {{"disk", "hnd1"}, {"host", "h1"}});
  EXPECT_EQ(fault.dataType().name(), "tal.fault.KoraFault");
  EXPECT_EQ(fault.msg, "Disk hnd1 was not found on host h1");
  ASSERT_EQ(fault.faultMessage.size(), 1u);
  const LocalizableMessage& message = fault.faultMessage[0];
  EXPECT_EQ(message.key, kDisk);
  // The two escaped bytes are the UTF-8 form of the circumflexed o, which keeps the source file
  // plain ASCII.
  EXPECT_EQ(message.message, "Disque hnd1 introuvable sur l'h\xC3\xB4te h1");
  ASSERT_EQ(message.arg.size(), 2u);
  EXPECT_EQ(message.arg[0].key, "disk");
  EXPECT_EQ(message.arg[0].value.asString(), "hnd1");
}

TEST_F(KoraFaultTest, ArgumentsThatAreNotTextFillInTheirTextForm) {
  const KoraFault fault = GenerateFault(std::nullopt, kDisk, {{"disk", 7}, {"host", true}});
  EXPECT_EQ(fault.msg, "Disk 7 was not found on host true");
  EXPECT_EQ(fault.faultMessage[0].message, fault.msg);
  // Only the text uses the converted form; the stored argument keeps its JSON type, so 7 is still
  // an integer.
  EXPECT_EQ(fault.faultMessage[0].arg[0].value.asInt(), 7);
  EXPECT_TRUE(fault.faultMessage[0].arg[1].value.asBool());
  // A key without text anywhere stays the text.
  EXPECT_EQ(GenerateFault("fr", "com.harnel.kora.fault.none").msg, "com.harnel.kora.fault.none");
}

TEST_F(KoraFaultTest, SeveralMessages) {
  const KoraFault fault =
      GenerateFaultEx("fr", {{kDisk, boost::json::parse(R"({"disk": "hnd2", "host": "h2"})")},
                             {"com.harnel.kora.fault.literal", "Given as it is"},
                             {"com.harnel.kora.fault.generic", nullptr}});
  ASSERT_EQ(fault.faultMessage.size(), 3u);
  // Unlike GenerateFault, this call gives msg in the requested locale, taken from the first of the
  // three messages.
  EXPECT_EQ(fault.msg, "Disque hnd2 introuvable sur l'h\xC3\xB4te h2");
  EXPECT_EQ(fault.faultMessage[1].message, "Given as it is");
  EXPECT_TRUE(fault.faultMessage[1].arg.empty());
  // French has no such key, and its catalog is not left for English.
  EXPECT_EQ(fault.faultMessage[2].message, "com.harnel.kora.fault.generic");

  const KoraFault withDefault = GenerateFaultEx(
      std::nullopt,
      {{"com.harnel.kora.fault.none",
        boost::json::parse(R"({"msg": "Default for {x}", "args": {"x": "hnd3"}})")}},
      true);
  // The default text is given as it is: arguments fill catalog texts only.
  EXPECT_EQ(withDefault.msg, "Default for {x}");
  // The argument is kept in the message even though the default text did not use it.
  EXPECT_EQ(withDefault.faultMessage[0].arg.size(), 1u);

  // An empty list has no first message to take msg from, so it is refused.
  test::expectThrowMessage<KoraError>([] { GenerateFaultEx("en", {}); },
                                      "GenerateFaultEx needs at least one message key");
}

}  // namespace
}  // namespace kora
