#include "app/verdicts/Waivers.h"

#include <fmt/format.h>
#include <fnmatch.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <set>

#include "app/verdicts/ControllerIdentity.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/YamlCheck.h"

namespace kora {

namespace {

constexpr const char* kKeys[] = {"host", "controller", "reason", "expires"};
constexpr std::size_t kShownValue = 60;

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// A value from the file as a message quotes it: control characters in hex, long ones cut.
std::string shownValue(const std::string& value) {
  std::string shown;
  for (char c : value.substr(0, kShownValue))
    shown +=
        isControl(c) ? fmt::format("\\x{:02x}", static_cast<unsigned char>(c)) : std::string(1, c);
  return "\"" + shown + (value.size() > kShownValue ? "...\"" : "\"");
}

[[noreturn]] void fail(const std::string& source, int line, const std::string& problem) {
  throw WaiversError(fmt::format("{}, line {}: {}", source, line, problem));
}

int lineOf(const YAML::Node& node, int fallback) {
  const YAML::Mark mark = node.Mark();
  return mark.is_null() ? fallback : mark.line + 1;
}

bool isHex4(std::string_view text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

bool isPciIds(std::string_view text) {
  if (text.size() != 19) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!isHex4(text.substr(i * 5, 4))) return false;
    if (i < 3 && text[i * 5 + 4] != ':') return false;
  }
  return true;
}

bool isDeviceName(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "YYYY-MM-DD" naming a day of the calendar; nullopt for anything else.
}  // namespace

std::optional<std::chrono::year_month_day> ParseWaiverDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
    int value = 0;
    const char* first = text.data() + from;
    auto [end, ec] = std::from_chars(first, first + length, value);
    if (ec != std::errc() || end != first + length || *first == '+' || *first == '-')
      return std::nullopt;
    return value;
  };
  auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (!year || !month || !day) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return date;
}

namespace {

// Host names of unlike forms, by the kind of host they stand for: a pattern that matches every
// name of one kind waives every such host, whatever characters it is spelt with.
struct HostKind {
  const char* what;
  std::initializer_list<const char*> names;
};
const HostKind kHostKinds[] = {
    {"every host", {"a", "Z", "9", "1.2.3.4", "h.example.com", "h.example.com:8443", "x-1_b"}},
    {"every host named with a dot", {"1.2.3.4", "h.example.com", "x.y", "h.example.com:8443"}},
    {"every host given with a port", {"a:1", "1.2.3.4:443", "h.example.com:8443", "[::1]:8443"}},
    {"every host given as an IPv6 address", {"[::1]", "[fe80::1]:8443", "[2001:db8::7]:443"}},
};

std::optional<std::string> hostsMatchedByAll(const std::string& pattern) {
  for (const HostKind& kind : kHostKinds)
    if (std::all_of(kind.names.begin(), kind.names.end(), [&](const char* name) {
          return fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
        }))
      return kind.what;
  return std::nullopt;
}

Waiver readEntry(const YAML::Node& entry, const std::string& source, int line) {
  if (!entry.IsMap())
    fail(source, line, "each waiver must be a map of host, controller, reason and expires");
  std::map<std::string, std::pair<std::string, int>> fields;
  for (const auto& member : entry) {
    const int keyLine = lineOf(member.first, line);
    const std::string key = member.first.IsScalar() ? member.first.Scalar() : std::string();
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
      fail(source, keyLine,
           fmt::format("unknown key {} (host, controller, reason, expires)", shownValue(key)));
    if (fields.count(key)) fail(source, keyLine, fmt::format("{} given twice", shownValue(key)));
    if (!member.second.IsScalar())
      fail(source, keyLine, fmt::format("{} must be text", shownValue(key)));
    fields[key] = {member.second.Scalar(), lineOf(member.second, keyLine)};
  }
  for (const char* key : kKeys) {
    auto found = fields.find(key);
    if (found == fields.end()) fail(source, line, fmt::format("missing \"{}\"", key));
    const auto& [value, valueLine] = found->second;
    if (value.empty()) fail(source, valueLine, fmt::format("\"{}\" is empty", key));
    // fnmatch and the messages would stop at a NUL that the rest of the checks see past.
    if (std::any_of(value.begin(), value.end(), isControl))
      fail(source, valueLine,
           fmt::format("\"{}\" has a control character: {}", key, shownValue(value)));
  }
  Waiver waiver;
  waiver.line = line;
  waiver.host = fields["host"].first;
  waiver.controller = fields["controller"].first;
  waiver.reason = fields["reason"].first;
  if (const auto every = hostsMatchedByAll(waiver.host))
    fail(source, fields["host"].second,
         fmt::format("the host pattern {} matches {}; name the hosts", shownValue(waiver.host),
                     *every));
  if (!isPciIds(waiver.controller) && !isDeviceName(waiver.controller))
    fail(source, fields["controller"].second,
         fmt::format("\"controller\" is neither a device name nor PCI ids vvvv:dddd:ssss:ssss: {}",
                     shownValue(waiver.controller)));
  const auto& [expiresText, expiresLine] = fields["expires"];
  const auto expires = ParseWaiverDate(expiresText);
  if (!expires)
    fail(source, expiresLine,
         fmt::format("\"expires\" is not a date (YYYY-MM-DD): {}", shownValue(expiresText)));
  waiver.expires = *expires;
  return waiver;
}

std::string describe(const Waiver& waiver) {
  return fmt::format("The waiver of line {} (host {}, controller {})", waiver.line,
                     shownValue(waiver.host), shownValue(waiver.controller));
}

}  // namespace

std::vector<Waiver> ReadWaivers(std::string_view text, const std::string& source) {
  // yaml-cpp takes some broken texts without a word (an unterminated quote runs to the end of
  // the file, a NUL ends a value); libyaml's strict reader tells what it found, and where.
  if (const auto problem = CheckYamlText(text)) fail(source, problem->line, problem->message);
  YAML::Node document;
  try {
    document = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    fail(source, e.mark.is_null() ? 1 : e.mark.line + 1, e.msg);
  }
  std::vector<Waiver> waivers;
  if (document.IsNull()) return waivers;
  if (!document.IsSequence())
    fail(source, lineOf(document, 1), "the file must be a list of waivers");
  for (const auto& entry : document) waivers.push_back(readEntry(entry, source, lineOf(entry, 1)));
  return waivers;
}

std::vector<Waiver> LoadWaiversFile(const std::string& path) {
  std::string text;
  try {
    readInputFilePieces(
        path, InputFile::regular,
        [&](std::size_t size) {
          if (size > kMaxWaiversFileBytes)
            throw WaiversError(
                fmt::format("Waivers file {} is larger than {} bytes", path, kMaxWaiversFileBytes));
        },
        [&](std::string_view piece) {
          if (text.size() + piece.size() > kMaxWaiversFileBytes)
            throw WaiversError(
                fmt::format("Waivers file {} is larger than {} bytes", path, kMaxWaiversFileBytes));
          text += piece;
        });
  } catch (const std::system_error& e) {
    throw WaiversError(fmt::format("Cannot read waivers file {}: {}", path, e.code().message()));
  }
  return ReadWaivers(text, path);
}

std::string ExpiresText(const Waiver& waiver) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(waiver.expires.year()),
                     static_cast<unsigned>(waiver.expires.month()),
                     static_cast<unsigned>(waiver.expires.day()));
}

bool WaiverMatches(const Waiver& waiver, const std::string& hostname,
                   const KoraHclControllerInfo& controller) {
  if (fnmatch(waiver.host.c_str(), hostname.c_str(), FNM_CASEFOLD) != 0) return false;
  if (isPciIds(waiver.controller)) return lower(waiver.controller) == PciIdsText(controller);
  return waiver.controller == controller.deviceName;
}

std::vector<Waiver> DropExpiredWaivers(std::vector<Waiver> waivers,
                                       std::chrono::year_month_day today) {
  std::vector<Waiver> kept;
  for (auto& waiver : waivers) {
    if (waiver.expires < today) {
      logger().warn("{} expired on {}; it is ignored", describe(waiver), ExpiresText(waiver));
      continue;
    }
    kept.push_back(std::move(waiver));
  }
  return kept;
}

std::chrono::year_month_day TodayLocal() {
  // The administrator wrote the expiry day in the calendar of where they are.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local))
    return std::chrono::year_month_day(
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  return std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

std::optional<Waiver> WaiverSet::For(const std::string& hostname,
                                     const KoraHclControllerInfo& controller) const {
  for (const auto& waiver : waivers)
    if (WaiverMatches(waiver, hostname, controller)) return waiver;
  for (const auto& entry : recorded)
    if (entry.host == hostname && entry.deviceName == controller.deviceName) return entry.waiver;
  return std::nullopt;
}

void WarnUnmatchedWaivers(const std::vector<Waiver>& waivers, const std::vector<bool>& matched) {
  for (std::size_t i = 0; i < waivers.size(); ++i)
    if (i >= matched.size() || !matched[i])
      logger().warn("{} matches no controller of the hosts checked", describe(waivers[i]));
}

}  // namespace kora
