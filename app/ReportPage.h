#pragma once

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kora {

/// Tab headers and tab panels of the report, one each per host name as the user gave them.
struct ReportPieces {
  std::vector<std::string> panels;
  std::vector<std::string> tabs;
};

/// Wraps each host's fragment in a panel and builds its tab, in the order of `hostnames`
/// (duplicates kept); the first tab and panel are the active ones. The fragments are moved into
/// the panels: a fleet's report is held once, not twice.
ReportPieces BuildTabsAndPanels(const std::vector<std::string>& hostnames,
                                std::map<std::string, std::string> fragments);

/// Placeholders of the report template ("{{tabs}}") with the text each stands for.
using TemplateFills = std::vector<std::pair<std::string, std::string>>;

/// The page with every placeholder of `fills` in it replaced, in one pass over the template:
/// text that came in with a fill is never searched again, whatever it contains.
std::string FillTemplate(std::string_view page, const TemplateFills& fills);

/// Reads "reportTemplate.html" from `directory`, else the installed one
/// (<prefix>/share/kora-hcl-check/ beside the program's bin/), else the built-in copy; fills in
/// {{content}}, {{tabs}}, {{date}}, {{hclDate}} (the list's publication time) and {{overview}} in
/// one pass. Throws KoraError when a template that exists cannot be read.
std::string BindContentToTemplate(const std::vector<std::string>& panels,
                                  const std::vector<std::string>& tabs,
                                  const std::string& directory = ".",
                                  const std::string& overview = {},
                                  const std::string& hclDate = {});

/// The local date as "Mar-05-2024", English month names whatever the locale.
std::string FormatReportDate(std::time_t when);

/// "report_<seconds since 1970>.html" for the current time.
std::string ReportFileName();

/// Writes the page to a new file ReportFileName() in `directory`, never through a link or over
/// an existing file: a taken name gets a suffix ("report_<seconds>-1.html"), which is logged.
/// Logs where the report went and returns the path. Throws KoraError when it cannot be written.
std::string WriteReportOutput(const std::string& page, const std::string& directory = ".");

}  // namespace kora
