#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/SecretMemory.h"

namespace kora {
namespace {

TEST(SecretMemoryTest, AWipedSecretLeavesNoValue) {
  std::optional<std::string> secret = std::string(100, 'p');
  WipeSecret(secret);
  EXPECT_FALSE(secret.has_value());
  std::string shortSecret = "pw";
  const char* inPlace = shortSecret.data();  // a short string keeps its text in the object
  WipeSecret(shortSecret);
  EXPECT_TRUE(shortSecret.empty());
  EXPECT_NE(inPlace[0], 'p');
  EXPECT_NE(inPlace[1], 'w');
}

}  // namespace
}  // namespace kora
