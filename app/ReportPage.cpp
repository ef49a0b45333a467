/*
 * Assembles the HTML report and writes it to a new file. The hosts' fragments become numbered
 * panels with matching tabs, these are joined and put into a template together with the overview
 * and the dates, and the finished page goes to a file named after the current second. The page is
 * held whole as one string between the steps. Template and write errors come out as KoraError,
 * with the cause in the message.
 */
#include "app/ReportPage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "app/OutputDirectory.h"
#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/Html.h"
#include "support/Log.h"
#include "support/ProgressLog.h"

namespace kora {

namespace {

#include "ReportTemplateFallback.inc"

std::string concat(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& piece : pieces) out += piece;
  return out;
}

constexpr const char* kTemplateName = "reportTemplate.html";

std::string readTemplate(const std::string& directory) {
  // The user's own template first, then the installed one; without either the report still
  // gets written, from the built-in copy.
  const std::filesystem::path candidates[] = {
      std::filesystem::path(directory) / kTemplateName,
      ProgramDirectory().parent_path() / "share" / "kora-hcl-check" / kTemplateName};
  for (const auto& path : candidates) {
    try {
      return readFile(path.string());
    } catch (const std::system_error& e) {
      // Only a template that does not exist lets the next candidate have its turn. One that is
      // there but cannot be read stops the report, so the user's own template is not silently
      // replaced by another.
      if (e.code().value() != ENOENT) {
        throw KoraError(fmt::format("Cannot read report template: {}", e.what()));
      }
    }
  }
  return kReportTemplateFallback;
}

}  // namespace

ReportPieces BuildTabsAndPanels(const std::vector<std::string>& hostnames,
                                std::map<std::string, std::string> fragments) {
  // The last tab of each name, which alone may move the fragment. For the names a, b, a it holds
  // a=2 and b=1: tab 0 copies the fragment of a and tab 2 takes it. Moving at tab 0 would leave
  // tab 2 without its text. The keys are views into hostnames, which outlives the map.
  std::map<std::string_view, size_t> lastTab;
  for (size_t i = 0; i < hostnames.size(); ++i) lastTab[hostnames[i]] = i;
  ReportPieces pieces;
  for (size_t i = 0; i < hostnames.size(); ++i) {
    const char* active = i == 0 ? "active" : "";
    auto fragment = fragments.find(hostnames[i]);
    pieces.panels.push_back(
        fmt::format("<div role='tabpanel' class='tab-pane {}' id='tab{}'>", active, i));
    // A host without a fragment still gets a panel, an empty one, so that its tab has a target and
    // the later numbers stay in step.
    if (fragment == fragments.end()) {
      pieces.panels.emplace_back();
    } else if (lastTab[hostnames[i]] == i) {
      pieces.panels.push_back(std::move(fragment->second));
    } else {
      pieces.panels.push_back(fragment->second);  // a host named again shows the same panel
    }
    pieces.panels.push_back("</div>");
    pieces.tabs.push_back(fmt::format("<li role='presentation' class='{}'>", active));
    pieces.tabs.push_back(
        fmt::format("<a href='#tab{}' aria-controls='tab{}' role='tab' data-toggle='tab'>", i, i));
    // Host names are typed by the user; as markup they could break or script the page.
    pieces.tabs.push_back(escapeHtml(hostnames[i]));
    pieces.tabs.push_back("</a></li>");
  }
  return pieces;
}

std::string BindContentToTemplate(const std::vector<std::string>& panels,
                                  const std::vector<std::string>& tabs,
                                  const std::string& directory, const std::string& overview,
                                  const std::string& hclDate) {
  // Panels, tabs and overview go in as finished markup, so whoever builds them must have escaped
  // their values; hclDate is plain text and is escaped here.
  return FillTemplate(readTemplate(directory), {{"{{content}}", concat(panels)},
                                                {"{{tabs}}", concat(tabs)},
                                                {"{{date}}", FormatReportDate(std::time(nullptr))},
                                                {"{{hclDate}}", escapeHtml(hclDate)},
                                                {"{{overview}}", overview}});
}

// Copies the template up to each "{{" and then tries the fills in order at that spot; the first
// whose placeholder stands there wins. The search position moves through the template, never
// through the output.
std::string FillTemplate(std::string_view page, const TemplateFills& fills) {
  std::string out;
  // Enough for a page that uses each placeholder once, so that a large report is not copied
  // as it grows.
  std::size_t size = page.size();
  for (const auto& fill : fills) size += fill.second.size();
  out.reserve(size);
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = page.find("{{", pos);
    if (hit == std::string_view::npos) break;
    out.append(page.substr(pos, hit - pos));
    auto fill = std::find_if(fills.begin(), fills.end(), [&](const auto& entry) {
      return page.substr(hit, entry.first.size()) == entry.first;
    });
    // An unknown "{{" is kept as text, and the search moves on by one brace rather than two. In
    // "{{{tabs}}" nothing matches at the first brace, which is copied, and the placeholder is then
    // found at the second.
    if (fill == fills.end()) {
      out += '{';
      pos = hit + 1;
    } else {
      out += fill->second;
      pos = hit + fill->first.size();
    }
  }
  out.append(page.substr(pos));
  return out;
}

std::string FormatReportDate(std::time_t when) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The month counts from 0 and the year from 1900, so tm_mon 2, tm_mday 5 and tm_year 124 give
  // "Mar-05-2024". localtime_r fills our own struct instead of one shared by the process.
  std::tm local{};
  localtime_r(&when, &local);
  return fmt::format("{}-{:02}-{:04}", kMonths[local.tm_mon], local.tm_mday, local.tm_year + 1900);
}

std::string ReportFileName() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return fmt::format("report_{}.html", seconds.count());
}

std::string WriteReportOutput(const std::string& page, const std::string& directory) {
  // The report is created, never opened through a link or over another file: the directory may
  // be one other users can write, and two runs of one second share a name. A taken name gets a
  // suffix ("report_<seconds>-1.html").
  constexpr int kSuffixes = 1000;
  const std::string name = ReportFileName();
  const std::string stem = name.substr(0, name.size() - std::string_view(".html").size());
  const std::string wanted = PathInOutputDirectory(directory, name);
  std::string path = wanted;
  // The first round tries the plain name, and each later one the suffix set at the end of the
  // round before. With the limit of 1000 that makes 1000 tries: the plain name, then -1 to -999.
  for (int suffix = 1;; ++suffix) {
    try {
      writeNewFile(path, page);
      break;
    } catch (const std::system_error& e) {
      // Only a taken name is worth another try; an error such as a full disk would meet the next
      // name too, so it ends the loop at once.
      if (e.code() != std::errc::file_exists || suffix == kSuffixes) {
        throw KoraError(fmt::format("Cannot write report: {}", e.what()));
      }
    }
    path = PathInOutputDirectory(directory, fmt::format("{}-{}.html", stem, suffix));
  }
  if (path != wanted) logger().warn("{} exists already; wrote the report to {}", wanted, path);
  progressLogger().info("Wrote report to {}", path);
  logger().info("Please use a browser to view report output file {}", path);
  return path;
}

}  // namespace kora
