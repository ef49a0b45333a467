#include <gtest/gtest.h>

#include <regex>

#include "support/Log.h"

namespace kora {
namespace {

TEST(LogTest, EveryLineOfARecordIsALogLineWithItsTime) {
  auto formatter = makeLogFormatter();
  struct Row {
    const char* text;
    const char* lines;
  } rows[] = {
      {"one line", "T - one line\n"},
      {"Exception message: first\nCaused by: second",
       "T - Exception message: first\nT - Caused "
       "by: second\n"},
      {"ends with a line end\n", "T - ends with a line end\n"},
      {"", "T - \n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    spdlog::details::log_msg msg("kora", spdlog::level::info, row.text);
    spdlog::memory_buf_t out;
    formatter->format(msg, out);
    const std::string written(out.data(), out.size());
    EXPECT_EQ(std::regex_replace(written, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - )"),
                                 "T - "),
              row.lines);
  }
}

}  // namespace
}  // namespace kora
