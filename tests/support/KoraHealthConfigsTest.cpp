#include <gtest/gtest.h>

#include <string>

#include "support/KoraHealthConfigs.h"

namespace kora {
namespace {

TEST(KoraHealthConfigsText, WhatIsKeptReadsBackTheSame) {
  const std::string inputs[] = {
      "[General]\n" + std::string(190, 'k') + "=" + std::string(6, 'v') + "\n",
      "[a]b]\nkey: value ; comment\n\x0b;x = 1\n[S]\nA = 1\na = 2\n",
      "\xef\xbb\xbf[General]\nk = v\v;w\n  [Other]\n  x = y\n",
      "[m]\npn\xff:\n[K w]\nqnh]\nn\x85"
      "E  3luE  318=; 2\n"};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    const auto configs = KoraHealthConfigs::parse(input);
    const std::string text = configs.serialize();
    EXPECT_EQ(KoraHealthConfigs::parse(text).serialize(), text);
  }
  EXPECT_EQ(KoraHealthConfigs::parse("[S]\nA = 1\na = 2\n").serialize(), "[S]\na = 2\n\n");
  // A section that could not be written back is a broken line, not a failure of the whole read.
  int firstBadLine = 0;
  EXPECT_EQ(KoraHealthConfigs::parse("[\tS]\nk = v\n[T]\nk = w\n", &firstBadLine).serialize(),
            "[T]\nk = w\n\n");
  EXPECT_EQ(firstBadLine, 2);
}

}  // namespace
}  // namespace kora
