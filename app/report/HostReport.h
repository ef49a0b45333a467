#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/report/Labels.h"
#include "app/verdicts/HostResult.h"
#include "support/Html.h"
#include "support/Log.h"

namespace kora {

/// A host's result and the fragment of its tab.
struct RenderedHost {
  std::string fragment;
  HostResult result;
};

/// The fragment of a host's tab, from its result alone: the summary, the upgrade section (with a
/// target check) and the detail list of a checked host (its record must be kept); the error of a
/// failed one; the notice of one the run did not check. A result read back from a results file
/// starts with the times of its run and the file. Every value from the host or the list is
/// escaped.
std::string RenderHostReport(const HostResult& result);

/// The fragment shown in place of a host's report when visiting it failed. The host name and
/// the failure's text are escaped, since either may carry markup.
std::string RenderHostError(const std::string& hostname, const std::string& failure);

/// The display form of a controller's heading: entities for & ' " < >, and a non-breaking space
/// for every blank and every hyphen.
std::string html_encode(const std::string& text);

namespace hostreport {

using Pieces = std::vector<std::string>;

/// Markup made by the renderer itself, inserted into a bullet unescaped.
struct Markup {
  std::string html;
};

inline std::string asHtml(const std::string& value) { return escapeHtml(value); }
inline const std::string& asHtml(const Markup& value) { return value.html; }
inline const std::string& asLogText(const std::string& value) { return value; }
inline const std::string& asLogText(const Markup& value) { return value.html; }

/// Appends "<li>text</li>" with each value escaped (Markup as it is) and logs the text with the
/// values as they are.
template <class... Values>
void outputBullet(Pieces& pieces, fmt::string_view format, const Values&... values) {
  pieces.push_back("<li>" + fmt::format(fmt::runtime(format), asHtml(values)...) + "</li>");
  logger().info(fmt::runtime(format), asLogText(values)...);
}

/// The text shown for a value the host or the list left out.
inline std::string orNA(const std::optional<std::string>& value) { return value.value_or("N/A"); }

/// A speed in whole Gbps, or "N/A".
std::string speedText(const NicVerdict& nic);

/// The detail list: host, the shown controllers (with the waiver of each) and, on PEX-capable
/// releases, network and memory.
void RenderDetailSection(Pieces& pieces, const KoraHostHclInfo& host, const HostSystemInfo& sysInfo,
                         const std::string& hostname, const HostVerdicts& verdicts);

}  // namespace hostreport
}  // namespace kora
