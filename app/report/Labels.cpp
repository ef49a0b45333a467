#include "app/report/Labels.h"

namespace kora {

std::string RenderStatus(bool status) {
  return status ? "<span class=\"label label-success\">yes</span>"
                : "<span class=\"label label-danger\">no</span>";
}

std::string RenderWaived() { return "<span class=\"label label-waived\">waived</span>"; }

}  // namespace kora
