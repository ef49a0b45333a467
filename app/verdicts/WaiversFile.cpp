/*
 * Turns the YAML text of a waivers file into Waiver values, or throws a WaiversError that names
 * the source and, for faults in the text, the line. LoadWaiversFile reads the file up to a size
 * limit and hands the text to ReadWaivers, which checks the syntax strictly, parses it and passes
 * each list item to readEntry. One bad entry fails the whole file, so a caller never gets part of
 * a list. Expiry dates are only parsed here, not compared with today.
 */
#include "app/verdicts/WaiversFile.h"

#include <fmt/format.h>
#include <fnmatch.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>

#include "support/FileUtil.h"
#include "support/YamlCheck.h"

namespace kora {

namespace {

// Each of these must be given, as non-empty text. readEntry uses the array both to accept keys and
// to demand them, so a key added here becomes mandatory.
constexpr const char* kKeys[] = {"host", "controller", "reason", "expires"};
// The optional key: the further releases a waiver holds at, a list of release names.
constexpr const char* kReleases = "releases";

std::string shownValue(const std::string& value) { return QuotedWaiverValue(value); }

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Being noreturn, it lets callers go on without a branch, as readEntry does when it dereferences
// the parsed date after the check.
[[noreturn]] void fail(const std::string& source, int line, const std::string& problem) {
  throw WaiversError(fmt::format("{}, line {}: {}", source, line, problem));
}

// yaml-cpp counts lines from 0 and messages from 1. A node without a position gets the line of
// what encloses it.
int lineOf(const YAML::Node& node, int fallback) {
  const YAML::Mark mark = node.Mark();
  return mark.is_null() ? fallback : mark.line + 1;
}

// True for an empty text as well; readEntry has refused empty values before it asks.
bool isDeviceName(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

// Host names of unlike forms, by the kind of host they stand for: a pattern that matches every
// name of one kind waives every such host, whatever characters it is spelt with.
struct HostKind {
  // Completes the message "the host pattern ... matches ...".
  const char* what;
  std::initializer_list<const char*> names;
};
// The order matters, as the first kind that fits is reported: "*" fits all four and is told as
// "every host". "*.*" misses "a" but fits the names with a dot, and "*:*" fits those with a port.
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

// The list of release names of a waiver's "releases": each a non-empty text without a control
// character.
std::vector<std::string> readReleases(const YAML::Node& node, const std::string& source,
                                      int keyLine) {
  // An empty list is accepted and means the same as no "releases" key: the waiver holds only at
  // its host's own release.
  if (!node.IsSequence()) fail(source, keyLine, "\"releases\" must be a list of release names");
  std::vector<std::string> releases;
  for (const auto& item : node) {
    const int itemLine = lineOf(item, keyLine);
    if (!item.IsScalar() || item.Scalar().empty())
      fail(source, itemLine, "\"releases\" must be a list of release names");
    const std::string& name = item.Scalar();
    if (std::any_of(name.begin(), name.end(), isControl))
      fail(source, itemLine,
           fmt::format("\"releases\" has a control character: {}", shownValue(name)));
    releases.push_back(name);
  }
  return releases;
}

// Collects the members with their lines first and checks the values afterwards, so that a missing
// key can be told and each message can point at the line of its value.
Waiver readEntry(const YAML::Node& entry, const std::string& source, int line) {
  if (!entry.IsMap())
    fail(source, line, "each waiver must be a map of host, controller, reason and expires");
  std::map<std::string, std::pair<std::string, int>> fields;
  // An optional, so that a key given with an empty list still counts as given when it comes a
  // second time.
  std::optional<std::vector<std::string>> releases;
  for (const auto& member : entry) {
    const int keyLine = lineOf(member.first, line);
    // A key that is a list or a map becomes an empty name and is refused below as unknown.
    const std::string key = member.first.IsScalar() ? member.first.Scalar() : std::string();
    // Handled before the other keys because its value is a list, which the check for text below
    // would refuse.
    if (key == kReleases) {
      if (releases) fail(source, keyLine, fmt::format("{} given twice", shownValue(key)));
      releases = readReleases(member.second, source, keyLine);
      continue;
    }
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
      fail(source, keyLine,
           fmt::format("unknown key {} (host, controller, reason, expires, releases)",
                       shownValue(key)));
    if (fields.count(key)) fail(source, keyLine, fmt::format("{} given twice", shownValue(key)));
    if (!member.second.IsScalar())
      fail(source, keyLine, fmt::format("{} must be text", shownValue(key)));
    fields[key] = {member.second.Scalar(), lineOf(member.second, keyLine)};
  }
  // Goes by the order of kKeys, so of several faults the first in that order is told. After this
  // loop the lookups by name in `fields` find their entries and add no empty ones.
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
  waiver.releases = releases.value_or(std::vector<std::string>{});
  waiver.host = fields["host"].first;
  waiver.controller = fields["controller"].first;
  waiver.reason = fields["reason"].first;
  // Broad patterns are refused when read, as WaiverMatches would apply them to every host they
  // fit.
  if (const auto every = hostsMatchedByAll(waiver.host))
    fail(source, fields["host"].second,
         fmt::format("the host pattern {} matches {}; name the hosts", shownValue(waiver.host),
                     *every));
  if (!IsPciIds(waiver.controller) && !isDeviceName(waiver.controller))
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
  // An empty file, or one with nothing but comments, parses as null and holds no waivers.
  if (document.IsNull()) return waivers;
  if (!document.IsSequence())
    fail(source, lineOf(document, 1), "the file must be a list of waivers");
  for (const auto& entry : document) waivers.push_back(readEntry(entry, source, lineOf(entry, 1)));
  return waivers;
}

std::vector<Waiver> LoadWaiversFile(const std::string& path) {
  std::optional<std::string> text;
  try {
    // Gives no text when the file is over the limit, while a failure to read arrives as a
    // system_error. Both become a WaiversError, so callers have one type to catch for them.
    text = readInputFileUpTo(path, InputFile::regular, kMaxWaiversFileBytes);
  } catch (const std::system_error& e) {
    throw WaiversError(fmt::format("Cannot read waivers file {}: {}", path, e.code().message()));
  }
  if (!text)
    throw WaiversError(
        fmt::format("Waivers file {} is larger than {} bytes", path, kMaxWaiversFileBytes));
  // The path serves as the source that the messages name.
  return ReadWaivers(*text, path);
}

}  // namespace kora
