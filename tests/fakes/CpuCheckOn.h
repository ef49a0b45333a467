#pragma once

#include <optional>
#include <string_view>

#include "support/KoraConfigUtil.h"

namespace kora::test {

/// A feature registry that switches the processor check on and knows no other feature.
class CpuCheckOn : public FeatureState {
 public:
  std::optional<bool> get(std::string_view feature) const override {
    if (feature == "KORA_HEALTH_CPU_CHECK") return true;
    return std::nullopt;
  }
};

}  // namespace kora::test
