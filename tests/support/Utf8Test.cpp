#include <gtest/gtest.h>

#include "support/Utf8.h"

namespace kora {
namespace {

TEST(Utf8Test, WellFormedTextOnly) {
  struct Case {
    const char* text;
    bool valid;
    const char* catches;
  } cases[] = {
      {"plain", true, "ASCII"},
      {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true, "two, three and four bytes"},
      {"Caf\xe9", false, "a Latin-1 byte"},
      {"\xc3", false, "a sequence cut short"},
      {"\x80", false, "a stray continuation byte"},
      {"\xc0\xaf", false, "an overlong form"},
      {"\xed\xa0\x80", false, "a surrogate"},
      {"\xf4\x90\x80\x80", false, "past U+10FFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.catches;
}

}  // namespace
}  // namespace kora
