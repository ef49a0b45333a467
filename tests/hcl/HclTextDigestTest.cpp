#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hcl/HclTextDigest.h"
#include "support/Sha256.h"

namespace kora {
namespace {

// The text goes round the helper's ring several times, in pieces that end anywhere in it, some
// larger than the ring itself.
TEST(HclTextDigestTest, DigestsTheTextHoweverItIsCut) {
  std::string text;
  for (std::uint64_t i = 0; text.size() < 3'000'000; ++i) text += std::to_string(i * 7919) + ",";
  for (std::size_t piece : {1u, 4093u, 65536u, 300'000u, 2'000'000u}) {
    HclTextDigest digest;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      digest.update(std::string_view(text).substr(at, piece));
    }
    EXPECT_EQ(digest.finishHex(), Sha256::Hex(text)) << piece;
  }
  HclTextDigest empty;
  EXPECT_EQ(empty.finishHex(), Sha256::Hex(""));
}

}  // namespace
}  // namespace kora
