#include "app/HostReport.h"

#include <fmt/format.h>

#include "support/Html.h"

namespace kora {

std::string RenderHostReport(const HostSystem&, const std::string&) { return {}; }

std::string RenderHostError(const std::string& hostname, const std::exception& failure) {
  return fmt::format(
      "<div class=\"alert alert-danger\">\nProblem connecting to host {}: {}<p>See console output "
      "for more details.</p>\n</div>",
      escapeHtml(hostname), escapeHtml(failure.what()));
}

}  // namespace kora
