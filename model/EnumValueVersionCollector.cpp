/*
 * Keeps, per enum, the version that introduced each value, and uses it to replace a value the
 * caller is too old for. Records live in one process-wide map without a lock, so recording has to
 * finish before other threads filter. filterEnumValue finds an enum under the name
 * TypeRegistry::GetQuillName gives, which must match the name passed to record.
 */
#include "model/EnumValueVersionCollector.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <functional>

#include "binding/DataObject.h"

namespace kora {

namespace {

// Built on first use, so a call made during another source file's static initialization still
// finds a constructed map.
std::map<std::string, EnumValueVersionRecord, std::less<>>& records() {
  static std::map<std::string, EnumValueVersionRecord, std::less<>> instance;
  return instance;
}

struct OrderedVersion {
  bool kora;
  std::uint64_t number;
};

// Accepts digits only, up to the end of the name: "kora.version.version12" gives 12, while a bare
// prefix, a trailing letter, a sign or a number beyond 64 bits gives none.
std::optional<std::uint64_t> numberAfter(std::string_view version, std::string_view prefix) {
  if (!version.starts_with(prefix)) return std::nullopt;
  std::string_view digits = version.substr(prefix.size());
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return number;
}

OrderedVersion orderedVersion(std::string_view version) {
  if (auto number = numberAfter(version, KORA_VERSION_PREFIX)) return {true, *number};
  if (auto number = numberAfter(version, TAL_VERISON_PREFIX)) return {false, *number};
  throw ValueError(fmt::format("Invalid version {}", version));
}

// Whether a caller at `connection` lacks `version`; a version that has no known order is taken as
// known, so the filter hands the value on unchanged.
bool tooNew(std::string_view version, std::string_view connection) {
  try {
    return isVersionHigherThan(version, connection);
  } catch (const ValueError&) {
    return false;
  }
}

}  // namespace

void EnumValueVersionCollector::record(std::string_view enumName,
                                       std::map<std::string, std::string> valueVersions,
                                       std::string_view fallback) {
  records().insert_or_assign(std::string(enumName), EnumValueVersionRecord{std::move(valueVersions),
                                                                           std::string(fallback)});
}

// The pointer refers into the map; recording the same enum again changes what it shows.
const EnumValueVersionRecord* EnumValueVersionCollector::find(std::string_view enumName) {
  auto it = records().find(enumName);
  return it == records().end() ? nullptr : &it->second;
}

std::string filterEnumValue(const Type& enumType, std::string_view value,
                            std::optional<std::string_view> connectionVersion,
                            std::optional<std::string_view> fallbackValue) {
  if (!connectionVersion) return std::string(value);
  static const EnumValueVersionRecord kNone;
  const EnumValueVersionRecord* record =
      EnumValueVersionCollector::find(TypeRegistry::GetQuillName(enumType));
  if (!record) record = &kNone;
  // A value with no recorded version counts as unknown here, unlike one whose version has no
  // order.
  auto knows = [&](std::string_view candidate) {
    auto it = record->valueVersions.find(std::string(candidate));
    return it != record->valueVersions.end() && !tooNew(it->second, *connectionVersion);
  };
  if (knows(value)) return std::string(value);
  // If the value came with kora version 9, the fallback with 3 and the caller speaks 5, the value
  // fails (9 > 5) and the fallback is returned.
  std::string_view fallback = fallbackValue ? *fallbackValue : record->fallback;
  if (knows(fallback)) return std::string(fallback);
  return std::string(value);
}

bool isVersionHigherThan(std::string_view versionA, std::string_view versionB) {
  OrderedVersion a = orderedVersion(versionA);
  OrderedVersion b = orderedVersion(versionB);
  // The forms differ, so the numbers are ignored: kora version 1 is higher than tal version 9.
  if (a.kora != b.kora) return a.kora;
  return a.number > b.number;
}

std::map<std::string, EnumValueVersionRecord> getValueVersionsMappings() {
  return {records().begin(), records().end()};
}

}  // namespace kora
