#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/FileUtil.h"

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

/// Placeholders with what writes the text each stands for.
using TemplateWriters = std::vector<std::pair<std::string, std::function<void(const TextSink&)>>>;

/// FillTemplate, the page written piece by piece to `out` instead of held.
void StreamTemplate(std::string_view page, const TemplateWriters& writers, const TextSink& out);

/// A host's panel: its heading, which the page always holds, and its detail, which a page of
/// many hosts holds as data until the panel is first shown.
struct HostPanel {
  std::string heading;
  std::string detail;
};

/// The panels of a report's hosts by host name, as the page writer reads them.
class PanelSource {
 public:
  virtual ~PanelSource() = default;
  /// Writes the host's heading, or its detail, to `out`; nothing for a host without a panel.
  virtual void Write(const std::string& hostname, bool detail, const TextSink& out) const = 0;
};

/// Panels held in memory.
class PanelsInMemory : public PanelSource {
 public:
  explicit PanelsInMemory(std::map<std::string, HostPanel> panels) : panels_(std::move(panels)) {}
  void Write(const std::string& hostname, bool detail, const TextSink& out) const override;

 private:
  std::map<std::string, HostPanel> panels_;
};

/// Up to this many hosts a page holds every panel as markup; beyond, only the first panel's
/// detail is markup and the others' details are data put into their panels when first shown
/// (or printed), so that a large page shows its overview without parsing every host's detail.
constexpr std::size_t kInlinePanels = 20;

/// Reads "reportTemplate.html" from `directory`, else the installed one
/// (<prefix>/share/kora-hcl-check/ beside the program's bin/), else the built-in copy. Throws
/// KoraError when a template that exists cannot be read.
std::string ReadReportTemplate(const std::string& directory);

/// Writes the report page of `hostnames` (tabs and panels in that order, duplicates kept) from
/// `page`, the template, to `out`: the tabs, the panels with the script that fills the details
/// held as data, the overview and the dates in place of their placeholders, as
/// BindContentToTemplate does. Throws what `panels` throws.
void WriteReportPage(std::string_view page, const std::vector<std::string>& hostnames,
                     const PanelSource& panels, const std::string& overview,
                     const std::string& hclDate, const TextSink& out);

/// Reads the template (ReadReportTemplate) and fills in {{content}}, {{tabs}}, {{date}},
/// {{hclDate}} (the list's publication time) and {{overview}} in one pass. Throws KoraError when
/// a template that exists cannot be read.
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

/// WriteReportOutput of the page that `write` writes piece by piece, never held whole. What
/// `write` throws leaves no report behind and is thrown on.
std::string WriteReportOutputWith(const std::function<void(const TextSink&)>& write,
                                  const std::string& directory = ".");

}  // namespace kora
