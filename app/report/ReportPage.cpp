#include "app/report/ReportPage.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "app/cli/OutputDirectory.h"
#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/Html.h"
#include "support/Log.h"
#include "support/ProgressLog.h"

namespace kora {

namespace {

#include "ReportTemplateFallback.inc"

constexpr const char* kTemplateName = "reportTemplate.html";

// Fills a panel whose detail the page holds in a <noscript> element (which a page with scripts
// keeps as text, unbuilt) when the panel is first shown, whatever shows it (the template's tabs,
// a link of the overview or of the changes panel, a `:target` link), and every panel before the
// page is printed. It comes with the panels rather than with the template, so that a user's own
// template serves as it is. Without scripts the browser builds and shows the details itself.
constexpr const char* kFillScript = R"(<script>
  (function () {
    var content = document.currentScript.parentNode;
    function fill(panel) {
      if (!panel || !/^tab\d+$/.test(panel.id || '') || panel.parentNode !== content) return;
      var held = panel.querySelector(':scope > noscript.panel-detail');
      if (!held) return;
      held.insertAdjacentHTML('beforebegin', held.textContent);
      panel.removeChild(held);
    }
    function fillAll() { Array.prototype.forEach.call(content.children, fill); }
    function fillTarget() {
      if (/^#tab\d+$/.test(location.hash)) fill(document.getElementById(location.hash.slice(1)));
    }
    new MutationObserver(function (changes) {
      changes.forEach(function (change) {
        if (change.target.classList.contains('active')) fill(change.target);
      });
    }).observe(content, { subtree: true, attributes: true, attributeFilter: ['class'] });
    window.addEventListener('hashchange', fillTarget);
    document.addEventListener('DOMContentLoaded', fillTarget);
    window.addEventListener('beforeprint', fillAll);
    var print = window.matchMedia ? window.matchMedia('print') : null;
    if (print && print.addEventListener) {
      print.addEventListener('change', function (event) { if (event.matches) fillAll(); });
    }
  })();
</script>
)";

// Whether `detail` can stand inside a <noscript> element: a page with scripts takes everything
// up to the first "</noscript" as the element's text. The details escape every value, so only a
// fault of ours could put one there; such a detail is written as markup instead.
bool fitsNoscript(std::string_view detail) {
  constexpr std::string_view kEnd = "</noscript";
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::search(detail.begin(), detail.end(), kEnd.begin(), kEnd.end(),
                     [&](char a, char b) { return lower(a) == b; }) == detail.end();
}

std::string panelOpening(std::size_t i) {
  return fmt::format("<div role='tabpanel' class='tab-pane {}' id='tab{}'>", i == 0 ? "active" : "",
                     i);
}

std::array<std::string, 4> tabPieces(std::size_t i, const std::string& hostname) {
  return {fmt::format("<li role='presentation' class='{}'>", i == 0 ? "active" : ""),
          fmt::format("<a href='#tab{}' aria-controls='tab{}' role='tab' data-toggle='tab'>", i, i),
          // Host names are typed by the user; as markup they could break or script the page.
          escapeHtml(hostname), "</a></li>"};
}

// The placeholders every report page fills, with the tabs and the panels written by the caller.
TemplateWriters reportWriters(std::function<void(const TextSink&)> content,
                              std::function<void(const TextSink&)> tabs,
                              const std::string& overview, const std::string& hclDate,
                              const std::string& hclSha256) {
  auto text = [](std::string value) {
    return [value = std::move(value)](const TextSink& out) { out(value); };
  };
  return {
      {"{{content}}", std::move(content)},
      {"{{tabs}}", std::move(tabs)},
      {"{{date}}", text(FormatReportDate(std::time(nullptr)))},
      // Templates written before the page named a time's zone itself follow it with "UTC".
      {"{{hclDate}} UTC", text(escapeHtml(hclDate))},
      {"{{hclDate}}", text(escapeHtml(hclDate))},
      // Which list the verdicts rest on, to compare with the list's publisher out of band.
      {"{{hclDigest}}", text(hclSha256.empty() ? std::string()
                                               : " &middot; SHA-256 <code class=\"hcl-sha256\">" +
                                                     escapeHtml(hclSha256) + "</code>")},
      {"{{overview}}", [&overview](const TextSink& out) { out(overview); }}};
}

}  // namespace

std::string ReadReportTemplate(const std::string& directory) {
  // The user's own template first, then the installed one; without either the report still
  // gets written, from the built-in copy.
  const std::filesystem::path candidates[] = {
      std::filesystem::path(directory) / kTemplateName,
      ProgramDirectory().parent_path() / "share" / "kora-hcl-check" / kTemplateName};
  for (const auto& path : candidates) {
    try {
      return readFile(path.string());
    } catch (const std::system_error& e) {
      if (e.code().value() != ENOENT) {
        throw KoraError(fmt::format("Cannot read report template: {}", e.what()));
      }
    }
  }
  return kReportTemplateFallback;
}

void PanelsInMemory::Write(const std::string& hostname, bool detail, const TextSink& out) const {
  auto panel = panels_.find(hostname);
  if (panel != panels_.end()) out(detail ? panel->second.detail : panel->second.heading);
}

TabsAndPanels BuildTabsAndPanels(const std::vector<std::string>& hostnames,
                                 const PanelSource& panels) {
  TabsAndPanels built;
  built.panels = [&hostnames, &panels](const TextSink& sink) {
    const bool held = hostnames.size() > kInlinePanels;
    if (held) sink(kFillScript);
    std::string detail;
    for (std::size_t i = 0; i < hostnames.size(); ++i) {
      sink(panelOpening(i));
      panels.Write(hostnames[i], false, sink);
      if (!held || i == 0) {
        panels.Write(hostnames[i], true, sink);
      } else {
        detail.clear();
        panels.Write(hostnames[i], true, [&](std::string_view text) { detail += text; });
        const bool fits = fitsNoscript(detail);
        if (fits) sink("<noscript class=\"panel-detail\">");
        sink(detail);
        if (fits) sink("</noscript>");
      }
      sink("</div>");
    }
  };
  built.tabs = [&hostnames](const TextSink& sink) {
    for (std::size_t i = 0; i < hostnames.size(); ++i) {
      for (const auto& piece : tabPieces(i, hostnames[i])) sink(piece);
    }
  };
  return built;
}

void BindContentToTemplate(std::string_view page, const std::vector<std::string>& hostnames,
                           const PanelSource& panels, const std::string& overview,
                           const std::string& hclDate, const std::string& hclSha256,
                           const TextSink& out, const std::string& banners,
                           const std::string& notes) {
  TabsAndPanels built = BuildTabsAndPanels(hostnames, panels);
  // A template may leave the overview out; what qualifies the whole report must still show.
  std::function<void(const TextSink&)> content = std::move(built.panels);
  std::string withOverview = overview;
  if (page.find("{{overview}}") == std::string_view::npos) {
    content = [&banners, &notes, panelsOf = std::move(content)](const TextSink& sink) {
      sink(banners);
      sink(notes);
      panelsOf(sink);
    };
  } else {
    withOverview = banners + overview + notes;
  }
  FillTemplate(
      page,
      reportWriters(std::move(content), std::move(built.tabs), withOverview, hclDate, hclSha256),
      out);
}

void FillTemplate(std::string_view page, const TemplateWriters& writers, const TextSink& out) {
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = page.find("{{", pos);
    if (hit == std::string_view::npos) break;
    out(page.substr(pos, hit - pos));
    auto writer = std::find_if(writers.begin(), writers.end(), [&](const auto& entry) {
      return page.substr(hit, entry.first.size()) == entry.first;
    });
    if (writer == writers.end()) {
      out("{");
      pos = hit + 1;
    } else {
      writer->second(out);
      pos = hit + writer->first.size();
    }
  }
  out(page.substr(pos));
}

std::string FormatReportDate(std::time_t when) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&when, &local);
  return fmt::format("{}-{:02}-{:04}", kMonths[local.tm_mon], local.tm_mday, local.tm_year + 1900);
}

std::string FormatPageTime(std::chrono::sys_time<std::chrono::microseconds> when) {
  // The seconds are taken as they stand: through system_clock's finer ticks a time read from a
  // file could overflow.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const std::time_t since = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm local{};
  char zone[64] = "";
  if (localtime_r(&since, &local) && std::strftime(zone, sizeof zone, "%Z", &local) > 0) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} {}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, zone);
  }
  // A time the system calendar cannot place is given in UTC.
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(seconds - day);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", int(date.year()), unsigned(date.month()),
                     unsigned(date.day()), clock.hours().count(), clock.minutes().count());
}

}  // namespace kora
