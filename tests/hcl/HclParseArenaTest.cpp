#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "hcl/HclDocument.h"
#include "hcl/HclParseArena.h"

namespace kora {
namespace {

namespace json = boost::json;

// Every piece is aligned as asked and none overlaps another, across the heap blocks of a small
// arena, the mapped ones it grows into, and a first block large enough for the helper thread.
TEST(HclParseArenaTest, PiecesAreAlignedAndApartAcrossBlocksAndWhileTheHelperRuns) {
  for (std::size_t first : {std::size_t(64), std::size_t(20) << 20}) {
    SCOPED_TRACE(first);
    HclParseArena arena(first);
    std::map<std::uintptr_t, std::size_t> pieces;  // start -> size
    std::size_t total = 0;
    for (std::size_t i = 0; total < (std::size_t(48) << 20); ++i) {
      const std::size_t size = i % 97 == 0 ? (std::size_t(1) << 20) + i : 1 + i % 200;
      const std::size_t align = std::size_t(1) << (i % 7);
      void* piece = arena.allocate(size, align);
      const auto at = reinterpret_cast<std::uintptr_t>(piece);
      ASSERT_EQ(at % align, 0u);
      std::memset(piece, static_cast<int>(i), size);
      auto [it, added] = pieces.emplace(at, size);
      ASSERT_TRUE(added);
      if (it != pieces.begin()) {
        ASSERT_LE(std::prev(it)->first + std::prev(it)->second, at);
      }
      if (std::next(it) != pieces.end()) {
        ASSERT_LE(at + size, std::next(it)->first);
      }
      total += size;
    }
    arena.stopPrefaulting();
    arena.stopPrefaulting();
  }
}

// The helper thread ends with the parse whether it succeeds or not, and the document keeps its
// memory after the parser is gone.
TEST(HclParseArenaTest, ALargeDocumentOutlivesItsParserAndAFailedParseLeavesNothingRunning) {
  std::string text = R"({"data":{"controller":[)";
  for (int i = 0; i < 40000; ++i) {
    if (i) text += ',';
    text += R"({"vid":"1000","did":")" + std::to_string(i) + R"(","model":"hnhba )" +
            std::to_string(i) + R"("})";
  }
  text += "]}}";
  json::value document;
  {
    HclDocumentParser parser(text.size() * 4, HclParseMode::install);
    parser.write(text.data(), text.size());
    document = parser.finish();
  }
  EXPECT_EQ(document.at("data").at("controller").as_array().size(), 40000u);
  EXPECT_EQ(document.at("data").at("controller").at(39999).at("model"), "hnhba 39999");

  HclDocumentParser failing(text.size() * 4);
  EXPECT_THROW(failing.write("{]", 2), HclFormatError);
}

}  // namespace
}  // namespace kora
