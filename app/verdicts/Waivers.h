#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/KoraHclHostTypes.h"
#include "support/Errors.h"

namespace kora {

/// An accepted exception: a controller of some hosts that counts as qualified until it expires.
struct Waiver {
  /// A host name or a shell pattern of host names (case is ignored).
  std::string host;
  /// A device name ("hnhba1") or PCI ids ("1000:005d:1028:1f49").
  std::string controller;
  std::string reason;
  /// The last day the waiver holds.
  std::chrono::year_month_day expires;
  /// Where the entry starts in its file, from 1.
  int line = 0;
  /// Further releases it holds at besides the one its host runs (a target release), as the list
  /// names them or without the product word ("8.0 U1"); empty for the host's own release only.
  std::vector<std::string> releases = {};
  bool operator==(const Waiver&) const = default;
};

/// A waiver as results recorded it, with the one controller it waived there: it matches that host
/// name (exactly) and device name, and nothing else.
struct RecordedWaiver {
  Waiver waiver;
  std::string host;
  std::string deviceName;
};

/// The expiry as "YYYY-MM-DD".
std::string ExpiresText(const Waiver& waiver);

/// True when the waiver names the host (by name or pattern) and the controller (by device name
/// or PCI ids).
bool WaiverMatches(const Waiver& waiver, const std::string& hostname,
                   const KoraHclControllerInfo& controller);

/// Logs a warning for every waiver that expired before `today` and returns the others; each
/// warning's text also goes to `told`, when given.
std::vector<Waiver> DropExpiredWaivers(std::vector<Waiver> waivers,
                                       std::chrono::year_month_day today,
                                       std::vector<std::string>* told = nullptr);

/// Today's date where the program runs (its time zone, TZ).
std::chrono::year_month_day TodayLocal();

/// The waivers a judge applies: those of a waivers file, and those read back from results, each
/// held to the controller it waived there.
struct WaiverSet {
  std::vector<Waiver> waivers;
  std::vector<RecordedWaiver> recorded;

  /// The first waiver that matches the controller of the host; nullopt when none does.
  std::optional<Waiver> For(const std::string& hostname,
                            const KoraHclControllerInfo& controller) const;

  /// The waivers that hold at `release` for a host running `hostRelease`: all of them at the
  /// host's own release, elsewhere those that name `release`.
  WaiverSet AtRelease(const std::string& release, const std::string& hostRelease) const;
};

/// "YYYY-MM-DD" naming a day of the calendar; nullopt for anything else.
std::optional<std::chrono::year_month_day> ParseWaiverDate(const std::string& text);

/// Logs a warning for every waiver that matches no controller of the hosts checked (`matched`
/// is false at its index), and returns the warnings' texts.
std::vector<std::string> WarnUnmatchedWaivers(const std::vector<Waiver>& waivers,
                                              const std::vector<bool>& matched);

/// A value from a waivers file as a message quotes it: in double quotes, control characters in
/// hex, a long one cut.
std::string QuotedWaiverValue(const std::string& value);

/// True when the text is PCI ids as a waiver names them: vvvv:dddd:ssss:ssss, hexadecimal.
bool IsPciIds(std::string_view text);

/// "The waiver of line <n> (host <host>, controller <controller>)", as warnings name a waiver.
std::string DescribeWaiver(const Waiver& waiver);

}  // namespace kora
