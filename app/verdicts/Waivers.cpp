/*
 * Decides which waivers apply to a controller of a host, and words the warnings about them.
 * Neither the matching nor the narrowing to a release looks at the expiry, so DropExpiredWaivers
 * has to run before a WaiverSet is asked. AtRelease cuts a set down to what holds at one release,
 * and For then picks the first waiver that fits host and controller. Warnings go to the log and
 * can also go back to the caller as texts.
 */
#include "app/verdicts/Waivers.h"

#include <fmt/format.h>
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <iterator>

#include "app/verdicts/ControllerIdentity.h"
#include "hcl/UpgradePlan.h"
#include "support/Log.h"

namespace kora {

namespace {

// Counted in bytes of the raw value, before escapes lengthen it.
constexpr std::size_t kShownValue = 60;

// The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is signed
// and passing for control characters.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool isHex4(std::string_view text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

bool isPciIds(std::string_view text) {
  // Four groups of four digits and three colons make 19 characters. Group i starts at i * 5, so
  // group 1 starts at 5 and the colon after it is at 9.
  if (text.size() != 19) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!isHex4(text.substr(i * 5, 4))) return false;
    if (i < 3 && text[i * 5 + 4] != ':') return false;
  }
  return true;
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
    // from_chars accepts a minus sign and stops at the first character that is no digit, so "-123"
    // and "1x" have to be refused here.
    if (ec != std::errc() || end != first + length || *first == '+' || *first == '-')
      return std::nullopt;
    return value;
  };
  auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (!year || !month || !day) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Three good numbers need not be a day: 2023-02-29 gets this far and is refused.
  if (!date.ok()) return std::nullopt;
  return date;
}

namespace {}  // namespace

std::string ExpiresText(const Waiver& waiver) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(waiver.expires.year()),
                     static_cast<unsigned>(waiver.expires.month()),
                     static_cast<unsigned>(waiver.expires.day()));
}

bool WaiverMatches(const Waiver& waiver, const std::string& hostname,
                   const KoraHclControllerInfo& controller) {
  // Any nonzero result, a mismatch or an error, counts as no match. A "*" also spans dots, so
  // "node*" matches "NODE1.example.com".
  if (fnmatch(waiver.host.c_str(), hostname.c_str(), FNM_CASEFOLD) != 0) return false;
  // The form of the text alone picks the comparison: PCI ids match in either case, anything else
  // must equal the device name to the letter.
  if (isPciIds(waiver.controller)) return lower(waiver.controller) == PciIdsText(controller);
  return waiver.controller == controller.deviceName;
}

std::vector<Waiver> DropExpiredWaivers(std::vector<Waiver> waivers,
                                       std::chrono::year_month_day today,
                                       std::vector<std::string>* told) {
  std::vector<Waiver> kept;
  for (auto& waiver : waivers) {
    // Strictly earlier, so the last day still counts: a waiver expiring 2025-03-31 is kept on that
    // day and dropped on 2025-04-01.
    if (waiver.expires < today) {
      std::string text = fmt::format("{} expired on {}; it is ignored", DescribeWaiver(waiver),
                                     ExpiresText(waiver));
      logger().warn("{}", text);
      if (told) told->push_back(std::move(text));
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
  // Without a local time the day is taken in UTC.
  if (!localtime_r(&now, &local))
    return std::chrono::year_month_day(
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  // tm counts years from 1900 and months from 0.
  return std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

std::optional<Waiver> WaiverSet::For(const std::string& hostname,
                                     const KoraHclControllerInfo& controller) const {
  // Waivers of the file come before recorded ones, and within each list the earlier entry wins.
  // Recorded ones compare the host name exactly, with no pattern and no folding of case.
  for (const auto& waiver : waivers)
    if (WaiverMatches(waiver, hostname, controller)) return waiver;
  for (const auto& entry : recorded)
    if (entry.host == hostname && entry.deviceName == controller.deviceName) return entry.waiver;
  return std::nullopt;
}

WaiverSet WaiverSet::AtRelease(const std::string& release, const std::string& hostRelease) const {
  if (release == hostRelease) return *this;
  // A waiver's release as the list names it, or without its product word.
  const auto holds = [&](const Waiver& waiver) {
    // Looking the name up in a list of just this release tells whether it means this one. A waiver
    // that names no release gives false and is left out.
    return std::any_of(
        waiver.releases.begin(), waiver.releases.end(),
        [&](const std::string& named) { return FindListedRelease(named, {release}).has_value(); });
  };
  WaiverSet at;
  std::copy_if(waivers.begin(), waivers.end(), std::back_inserter(at.waivers), holds);
  std::copy_if(recorded.begin(), recorded.end(), std::back_inserter(at.recorded),
               [&](const RecordedWaiver& entry) { return holds(entry.waiver); });
  return at;
}

std::vector<std::string> WarnUnmatchedWaivers(const std::vector<Waiver>& waivers,
                                              const std::vector<bool>& matched) {
  std::vector<std::string> told;
  for (std::size_t i = 0; i < waivers.size(); ++i) {
    // An index past the end of `matched` counts as unmatched.
    if (i < matched.size() && matched[i]) continue;
    told.push_back(
        fmt::format("{} matches no controller of the hosts checked", DescribeWaiver(waivers[i])));
    logger().warn("{}", told.back());
  }
  return told;
}

std::string QuotedWaiverValue(const std::string& value) {
  std::string shown;
  // A value of 60 bytes is shown whole; one of 61 loses its last byte and ends in "...".
  for (char c : value.substr(0, kShownValue))
    shown +=
        isControl(c) ? fmt::format("\\x{:02x}", static_cast<unsigned char>(c)) : std::string(1, c);
  return "\"" + shown + (value.size() > kShownValue ? "...\"" : "\"");
}

bool IsPciIds(std::string_view text) { return isPciIds(text); }

std::string DescribeWaiver(const Waiver& waiver) {
  return fmt::format("The waiver of line {} (host {}, controller {})", waiver.line,
                     QuotedWaiverValue(waiver.host), QuotedWaiverValue(waiver.controller));
}

}  // namespace kora
