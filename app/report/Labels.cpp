/*
 * Supplies the badges and class words that the report's sections share, so that a state looks the
 * same in each.
 */
#include "app/report/Labels.h"

namespace kora {

std::string RenderStatus(bool status) {
  return status ? "<span class=\"label label-success\">yes</span>"
                : "<span class=\"label label-danger\">no</span>";
}

std::string RenderWaived() { return "<span class=\"label label-waived\">waived</span>"; }

const char* OutcomeWord(HostOutcome outcome) {
  switch (outcome) {
    case HostOutcome::qualified:
      return "qualified";
    case HostOutcome::notQualified:
      return "notqualified";
    case HostOutcome::failed:
      return "failed";
    // Leaves the switch for the final return, which also catches a value outside the enumeration.
    case HostOutcome::notChecked:
      break;
  }
  return "notchecked";
}

}  // namespace kora
