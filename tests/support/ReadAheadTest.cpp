/*
 * Checks that ReadAhead passes on a source's bytes in order, reports the end or a failure only
 * after them, and can be abandoned early. A scripted source is pulled through next() until an
 * empty piece marks the end. Sources passed with std::ref are declared before the reader, because
 * they must outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

#include "support/ReadAhead.h"

namespace kora {
namespace {

// A source that hands out `text` in pieces of at most `piece` bytes, then fails when `failure`
// is set, else ends.
struct Source {
  std::string text;
  std::size_t piece = 1;
  const char* failure = nullptr;
  std::size_t at = 0;

  std::size_t operator()(char* buffer, std::size_t size) {
    // Tested before any copying, so a failure is thrown only once the whole text has been handed
    // out; a return of 0 signals the end.
    if (at == text.size()) {
      if (failure) throw std::runtime_error(failure);
      return 0;
    }
    std::size_t n = std::min({size, piece, text.size() - at});
    text.copy(buffer, n, at);
    at += n;
    return n;
  }
};

std::string drain(ReadAhead& ahead) {
  std::string out;
  for (std::string_view piece = ahead.next(); !piece.empty(); piece = ahead.next()) out += piece;
  return out;
}

TEST(ReadAheadTest, BytesArriveInOrderWhateverTheSizes) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + ',';
  // Covers pieces smaller and larger than a block, and a single one-byte block.
  struct Row {
    std::size_t piece, blockSize, blocks;
  } rows[] = {{1, 7, 2}, {3, 64, 4}, {1000, 64, 3}, {100000, 4096, 8}, {7, 1, 1}};
  for (const auto& row : rows) {
    Source source{text, row.piece};
    ReadAhead ahead(std::ref(source), row.blockSize, row.blocks);
    EXPECT_EQ(drain(ahead), text) << row.piece << " " << row.blockSize << " " << row.blocks;
    EXPECT_TRUE(ahead.next().empty()) << "the end stays the end";
  }
  Source empty{""};
  ReadAhead nothing(std::ref(empty), 16, 2);
  EXPECT_TRUE(nothing.next().empty());
}

TEST(ReadAheadTest, AFailureComesAfterTheBytesReadBeforeIt) {
  Source source{std::string(1000, 'x'), 30, "connection dropped"};
  ReadAhead ahead(std::ref(source), 64, 3);
  // Declared outside the try so that the bytes gathered before the throw can still be compared.
  std::string got;
  try {
    for (std::string_view piece = ahead.next(); !piece.empty(); piece = ahead.next()) got += piece;
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "connection dropped");
  }
  EXPECT_EQ(got, std::string(1000, 'x'));
}

TEST(ReadAheadTest, AReaderLeftEarlyStopsWithoutReadingToTheEnd) {
  std::atomic<std::size_t> reads{0};
  {
    ReadAhead ahead(
        [&](char* buffer, std::size_t size) {
          ++reads;
          std::fill_n(buffer, size, 'y');
          return size;  // a source that never ends
        },
        16, 4);
    EXPECT_EQ(ahead.next(), std::string(16, 'y'));
  }
  // Each read fills a whole block, so the bound allows 4 blocks read ahead plus one refill after
  // next(): 4 + 1 = 5.
  EXPECT_LE(reads.load(), 5u);
}

}  // namespace
}  // namespace kora
