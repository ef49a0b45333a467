#pragma once

#include <chrono>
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

/// Placeholders with what writes the text each stands for.
using TemplateWriters = std::vector<std::pair<std::string, std::function<void(const TextSink&)>>>;

/// Writes `page` to `out` piece by piece with every placeholder of `writers` replaced by what its
/// writer writes, in one pass over the template: text that came in with a fill is never searched
/// again, whatever it contains.
void FillTemplate(std::string_view page, const TemplateWriters& writers, const TextSink& out);

/// A host's panel: its heading, which the page always holds as markup, and its detail, which a
/// page of many hosts holds in a <noscript> element until the panel is first shown.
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
/// detail is markup and each other detail stands in a <noscript> element of its panel, which a
/// page with scripts keeps as text until the panel is first shown (or printed), so that a large
/// page shows its overview without building every host's detail; without scripts the details
/// are markup the browser shows.
constexpr std::size_t kInlinePanels = 20;

/// Reads "reportTemplate.html" from `directory`, else the installed one
/// (<prefix>/share/kora-hcl-check/ beside the program's bin/), else the built-in copy. Throws
/// KoraError when a template that exists cannot be read.
std::string ReadReportTemplate(const std::string& directory);

/// What writes a report's tabs and its panels (each wrapped in its tab panel, the first tab and
/// panel the active ones), one each per host name in `hostnames` (duplicates kept, a host named
/// again showing the same panel); past kInlinePanels hosts the panels come after the script that
/// builds their held details when they are shown. Both must not outlive `hostnames` and `panels`.
struct TabsAndPanels {
  std::function<void(const TextSink&)> tabs;
  std::function<void(const TextSink&)> panels;
};
TabsAndPanels BuildTabsAndPanels(const std::vector<std::string>& hostnames,
                                 const PanelSource& panels);

/// Writes the report page of `hostnames` from `page`, the template, to `out`: BuildTabsAndPanels'
/// tabs and panels, the overview, the date, the list's publication time (`hclDate`, as the page
/// shows times) and its SHA-256 (when known) in place of {{tabs}}, {{content}}, {{overview}},
/// {{date}}, {{hclDate}} and {{hclDigest}}; an older template's "{{hclDate}} UTC" takes the time
/// alone, which names its zone. `banners`, which qualify the whole report, go just before the
/// overview and `notes` just after it, or, in a template without {{overview}}, both before the
/// panels in {{content}}. Throws what `panels` throws.
void BindContentToTemplate(std::string_view page, const std::vector<std::string>& hostnames,
                           const PanelSource& panels, const std::string& overview,
                           const std::string& hclDate, const std::string& hclSha256,
                           const TextSink& out, const std::string& banners = {},
                           const std::string& notes = {});

/// The local date as "Mar-05-2024", English month names whatever the locale.
std::string FormatReportDate(std::time_t when);

/// A time as the page shows it: local, to the minute, with its zone ("2027-01-03 19:27 UTC").
std::string FormatPageTime(std::chrono::sys_time<std::chrono::microseconds> when);

}  // namespace kora
