#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace kora {

/// Tab headers and tab panels of the report, one each per host name as the user gave them.
struct ReportPieces {
  std::vector<std::string> panels;
  std::vector<std::string> tabs;
};

/// Wraps each host's fragment in a panel and builds its tab, in the order of `hostnames`
/// (duplicates kept); the first tab and panel are the active ones.
ReportPieces BuildTabsAndPanels(const std::vector<std::string>& hostnames,
                                const std::map<std::string, std::string>& fragments);

/// Reads "reportTemplate.html" from `directory`, else the installed one
/// (<prefix>/share/kora-hcl-check/ beside the program's bin/), else the built-in copy; fills in
/// {{content}}, then {{tabs}}, then {{date}}, then {{hclDate}} (the list's publication time), then
/// {{overview}}. Throws KoraError when a template that exists cannot be read.
std::string BindContentToTemplate(const std::vector<std::string>& panels,
                                  const std::vector<std::string>& tabs,
                                  const std::string& directory = ".",
                                  const std::string& overview = {},
                                  const std::string& hclDate = {});

/// The local date as "Mar-05-2024", English month names whatever the locale.
std::string FormatReportDate(std::time_t when);

/// "report_<seconds since 1970>.html" for the current time.
std::string ReportFileName();

/// Writes the page to ReportFileName() in `directory` and logs where it went; returns the path.
/// Throws KoraError when the file cannot be written.
std::string WriteReportOutput(const std::string& page, const std::string& directory = ".");

}  // namespace kora
