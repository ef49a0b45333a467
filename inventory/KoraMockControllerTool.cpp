/*
 * Imitates a vendor tool with a list of JSON objects kept in a stress option. runShow copies the
 * list into fakes_, getControllerIdx returns a position in that copy, and the other methods turn
 * the position back into an entry through fake(). flashFirmware changes the entry in place and
 * then writes the whole list back to the option, so the new version outlives this object. A
 * position is meaningful only for the list it was looked up in, so look it up again after another
 * runShow.
 */
#include "inventory/KoraMockControllerTool.h"

#include <fmt/format.h>

#include <boost/json/serialize.hpp>
#include <filesystem>
#include <regex>
#include <tuple>

#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace kora {

namespace {

// Both the reads and the write-back in flashFirmware use this key.
constexpr const char* kFakeControllers = "kora.health.hcl.fake.controllers";

// Release parts, then the pre-release: none sorts after any "a" or "b" one.
using StrictVersion = std::tuple<long, long, long, int, long>;

StrictVersion parseStrict(std::string_view text) {
  // Two or three numeric parts are accepted, with an optional "a" or "b" and a number at the end;
  // regex_match must cover the whole text.
  static const std::regex pattern(R"(^(\d+)\.(\d+)(?:\.(\d+))?(?:([ab])(\d+))?$)");
  std::cmatch m;
  if (!std::regex_match(text.begin(), text.end(), m, pattern))
    throw KoraError(fmt::format("invalid version number '{}'", text));
  // A part that is left out counts as 0, which makes "1.2" equal to "1.2.0".
  auto number = [&](std::size_t i) { return m[i].matched ? std::stol(m[i].str()) : 0L; };
  // "1.2a3" becomes (1, 2, 0, 0, 3), "1.2b1" (1, 2, 0, 1, 1) and "1.2" (1, 2, 0, 2, 0), so they
  // sort in that order.
  int pre = !m[4].matched ? 2 : (m[4].str() == "a" ? 0 : 1);
  return {number(1), number(2), number(3), pre, number(5)};
}

}  // namespace

int compareStrictVersions(std::string_view a, std::string_view b) {
  StrictVersion left = parseStrict(a), right = parseStrict(b);
  return left < right ? -1 : (left == right ? 0 : 1);
}

bool KoraMockControllerTool::isToolPresent() {
  std::optional<boost::json::value> fakes = KoraHealthStressOptions::get(kFakeControllers);
  // An option set to null counts as absent. One of another kind than a list counts as present
  // here, and runShow then throws.
  return fakes && !fakes->is_null();
}

void KoraMockControllerTool::runShow(std::shared_ptr<StubAdapter>) {
  std::optional<boost::json::value> fakes = KoraHealthStressOptions::get(kFakeControllers);
  if (!fakes || !fakes->is_array()) throw KoraError("The fake controllers option is not a list");
  // This is a copy, so later changes to the option are not seen until the next runShow.
  fakes_ = fakes->get_array();
}

boost::json::value KoraMockControllerTool::getControllerIdx(const std::string&, std::int64_t vid,
                                                            std::int64_t did, std::int64_t svid,
                                                            std::int64_t sdid,
                                                            const AdapterEntry*) {
  for (std::size_t i = 0; i < fakes_.size(); ++i) {
    const boost::json::object& entry = fakes_[i].as_object();
    logger().info("fake:{}, vid,did,svid,sdid: {}, {}, {}, {}", boost::json::serialize(entry), vid,
                  did, svid, sdid);
    auto id = [&](const char* key) {
      const boost::json::value* value = entry.if_contains(key);
      if (!value) throw KoraError(fmt::format("The fake controller lacks '{}'", key));
      return value->to_number<std::int64_t>();
    };
    // Reading stops at the first id that differs, so a missing "subVendorId" throws only when
    // vendor and device already match.
    if (id("vendorId") == vid && id("deviceId") == did && id("subVendorId") == svid &&
        id("subDeviceId") == sdid)
      return static_cast<std::int64_t>(i);
  }
  return nullptr;
}

boost::json::object& KoraMockControllerTool::fake(const boost::json::value& idx) {
  // The reference points into fakes_, which lets flashFirmware edit the entry in place. at()
  // throws for a position outside the list, including a negative one, which the cast turns into a
  // very large number.
  return fakes_.at(static_cast<std::size_t>(idx.to_number<std::int64_t>())).as_object();
}

boost::json::object KoraMockControllerTool::getControllerInfo(const boost::json::value& idx) {
  const boost::json::object& entry = fake(idx);
  auto member = [&](const char* key) {
    const boost::json::value* value = entry.if_contains(key);
    return value ? *value : boost::json::value(nullptr);
  };
  boost::json::object info =
      controllerInfo(member("Firmware Version"), member("Firmware Build"), "debug", "0.0.1", entry);
  info["firmwareBuild"] = member("Firmware Build");
  return info;
}

std::optional<boost::json::object> KoraMockControllerTool::getTargetInfo(
    const boost::json::value& controllerIdx, std::int64_t targetIdx, std::optional<bool>) {
  const boost::json::object& entry = fake(controllerIdx);
  const boost::json::value* targets = entry.if_contains("targets");
  // With two targets, indexes 0 and 1 are accepted and 2 gives nothing.
  if (entry.empty() || !targets || !targets->is_array() || targetIdx < 0 ||
      targets->get_array().size() <= static_cast<std::size_t>(targetIdx))
    return std::nullopt;
  const boost::json::value& target = targets->get_array()[static_cast<std::size_t>(targetIdx)];
  if (!target.is_object() || target.get_object().empty()) return std::nullopt;
  const boost::json::value* info = target.get_object().if_contains("info");
  // An empty object still counts as an answer, whereas nullopt makes GetControllerInformation fall
  // back to the host's own disk record.
  if (!info || !info->is_object()) return boost::json::object();
  return info->get_object();
}

std::string KoraMockControllerTool::flashFirmware(
    const boost::json::value& controllerIdx, const std::map<std::string, std::string>& filenames,
    bool allowDowngrade) {
  if (filenames.size() != 1)
    throw KoraError(
        fmt::format("mock-tool needs exactly 1 firmware file, not {}", filenames.size()));
  const auto& [kind, path] = *filenames.begin();
  if (kind != "rom")
    throw KoraError(fmt::format("Expected 1xROM (['rom']) file, but got types: ['{}']", kind));
  if (!std::filesystem::exists(path))
    throw KoraError(fmt::format("Couldn't find ROM filename {}", path));
  boost::json::object& entry = fake(controllerIdx);
  const boost::json::value* stored = entry.if_contains("Firmware Version");
  std::string oldVersion = stored && stored->is_string() ? std::string(stored->get_string()) : "";
  // Trimming removes the line end that a text file usually has; the version pattern would reject
  // it.
  std::string newVersion = trimmed(readFile(path));
  // The comparison runs first, so both versions must be well formed even when a downgrade is
  // allowed. An equal version is refused too: going from "1.2" to "1.2.0" needs allowDowngrade.
  if (compareStrictVersions(oldVersion, newVersion) >= 0 && !allowDowngrade)
    throw KoraError(fmt::format("Downgrade is not allowed. from {} to {}", oldVersion, newVersion));
  entry["Firmware Version"] = newVersion;
  logger().info("new data: {}", boost::json::serialize(entry));
  // `entry` is part of fakes_, so the list stored here already holds the new version; it has to be
  // set before save.
  KoraHealthStressOptions::set(kFakeControllers, fakes_);
  KoraHealthStressOptions::save();
  return fmt::format("Flashed {} to {}", oldVersion, newVersion);
}

}  // namespace kora
