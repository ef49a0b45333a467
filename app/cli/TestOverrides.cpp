/*
 * Works out which stress options are in effect and turns their keys into comma-separated text,
 * which the report's HTML banner escapes and embeds.
 */
#include "app/cli/TestOverrides.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/Html.h"
#include "support/KoraConfigUtil.h"
#include "support/KoraHealthStressOptions.h"

namespace kora {

std::vector<std::string> TestOverridesInEffect() {
  std::vector<std::string> keys;
  // An option that is absent, or present with a value that is not truthy, does not count as set.
  auto set = [](const char* key) {
    std::optional<boost::json::value> value = KoraHealthStressOptions::get(key);
    return value && KoraHealthStressOptions::isTruthy(*value);
  };
  for (const char* key : {"kora.health.hcl.override.tovrarelease",
                          "kora.health.hcl.fake.controllers", "kora.health.hcl.fake.pnics"}) {
    if (set(key)) keys.emplace_back(key);
  }
  // Real controllers are hidden only by exactly true.
  std::optional<boost::json::value> hide =
      KoraHealthStressOptions::get("kora.health.hcl.hiderealcontrollers");
  // A merely truthy value, such as the number 1, is not enough here, so the lambda above cannot be
  // used for this key.
  if (hide && hide->is_bool() && hide->get_bool())
    keys.emplace_back("kora.health.hcl.hiderealcontrollers");
  // Fake processors reach a host's record only through the processor check.
  if (set("kora.health.hcl.fake.cpus") && isKoraCpuCheckEnabled()) {
    // Added last whatever the order in the options' file: the tests above fix the order of the
    // keys.
    keys.emplace_back("kora.health.hcl.fake.cpus");
  }
  return keys;
}

std::string JoinTestOverrides(const std::vector<std::string>& keys) {
  return fmt::format("{}", fmt::join(keys, ", "));
}

std::string RenderTestOverridesBanner(const std::vector<std::string>& keys) {
  // Without keys there is no markup at all, not an empty alert box.
  if (keys.empty()) return {};
  return fmt::format(
      "<div class=\"alert alert-danger\" id=\"test-overrides\"><b>Test overrides in effect</b>: "
      "this report was made with test overrides from stress.json ({}). Devices, releases or "
      "verdicts shown may be fabricated; do not use this report to qualify a host.</div>\n",
      escapeHtml(JoinTestOverrides(keys)));
}

}  // namespace kora
