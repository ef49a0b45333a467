#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "app/report/ReportFile.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "support/Errors.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

class ReportFileTest : public ::testing::Test {
 protected:
  test::TempDir temp_;
  std::string dir_ = temp_.path().string();
};

TEST_F(ReportFileTest, WritesTheReportAndLogsWhereItIs) {
  test::LogCapture log;
  auto page = [](std::string text) {
    return [text = std::move(text)](const TextSink& out) { out(text); };
  };
  std::string path = WriteReportOutput(page("<html/>"), dir_);
  std::string name = fs::path(path).filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(report_\d+\.html)"))) << name;
  EXPECT_EQ(readFile(path), "<html/>");
  EXPECT_TRUE(log.contains("Wrote report to " + path));
  EXPECT_TRUE(log.contains("Please use a browser to view report output file " + path));
}

TEST_F(ReportFileTest, ATakenReportNameIsNeverWrittenThroughOrReplaced) {
  // The names of this second and the next few are taken, in turns by a link to another file and
  // by a report of an earlier run; a stalled machine still writes both reports within them.
  constexpr int kTakenSeconds = 20;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auto taken = [&](int i) { return temp_ / fmt::format("report_{}.html", now + i); };
  writeFile(temp_ / "victim", "keep");
  for (int i = 0; i < kTakenSeconds; ++i) {
    if (i % 2 == 0)
      fs::create_symlink(temp_ / "victim", taken(i));
    else
      writeFile(taken(i), "earlier");
  }
  test::LogCapture log;
  auto page = [](std::string text) {
    return [text = std::move(text)](const TextSink& out) { out(text); };
  };
  const std::string first = WriteReportOutput(page("<html>1</html>"), dir_);
  const std::string second = WriteReportOutput(page("<html>2</html>"), dir_);
  EXPECT_EQ(readFile((temp_ / "victim").string()), "keep");
  for (int i = 1; i < kTakenSeconds; i += 2) EXPECT_EQ(readFile(taken(i).string()), "earlier");
  EXPECT_NE(first, second);
  EXPECT_EQ(readFile(first), "<html>1</html>");
  EXPECT_EQ(readFile(second), "<html>2</html>");
  for (const std::string& path : {first, second}) {
    const std::string name = fs::path(path).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(report_\d+-\d+\.html)"))) << name;
    EXPECT_TRUE(log.containsPart("exists already; wrote the report to " + path)) << log.text();
  }
}

// A run ended while it writes the page must leave no report that looks whole: the page takes
// its name only once it is written, as the JSON and CSV results do.
TEST_F(ReportFileTest, TheReportTakesItsNameOnlyOnceWritten) {
  auto reports = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.path()))
      if (entry.path().filename().string().starts_with("report_"))
        names.push_back(entry.path().filename().string());
    return names;
  };
  std::vector<std::string> whileWritten;
  const std::string path = WriteReportOutput(
      [&](const TextSink& out) {
        out("<html>");
        whileWritten = reports();
        out("</html>");
      },
      dir_);
  EXPECT_TRUE(whileWritten.empty()) << whileWritten.front();
  EXPECT_EQ(readFile(path), "<html></html>");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1)
      << "the temporary file is gone";

  // A page whose writing fails leaves neither a report nor its temporary file.
  EXPECT_THROW(WriteReportOutput(
                   [](const TextSink& out) {
                     out("<html>");
                     throw KoraError("stopped");
                   },
                   dir_),
               KoraError);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
}

TEST_F(ReportFileTest, UnwritableReportFails) {
  EXPECT_THROW(WriteReportOutput([](const TextSink& out) { out("x"); }, dir_ + "/no/such/dir"),
               KoraError);
}

}  // namespace
}  // namespace kora
