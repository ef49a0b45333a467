#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/KoraHclHostTypes.h"

namespace kora {

/// Orders release names by their version numbers ("Tovra 7.0 U3" after "Tovra 7.0", "8.0 U10"
/// after "8.0 U2"); the product word is not compared. Negative, zero or positive.
int CompareReleases(std::string_view a, std::string_view b);

/// The release names newest first, each once.
std::vector<std::string> ReleasesNewestFirst(std::vector<std::string> releases);

/// The release among `releases` that `name` names: the same text ("Tovra 8.0 U2"), or the same
/// without its product word ("8.0 U2"), in any case when no release has it exactly; surrounding
/// blanks are ignored. nullopt when none does.
std::optional<std::string> FindListedRelease(std::string_view name,
                                             const std::vector<std::string>& releases);

/// Orders version texts by their runs of digits as numbers and the rest as text ("1.10" after
/// "1.9"). Negative, zero or positive.
int CompareVersionTexts(std::string_view a, std::string_view b);

/// Puts a firmware version as the list names it into the controller: "20.00.07.00 (IR)" sets the
/// version and the personality, any other text the version alone.
void SetListedFirmware(KoraHclControllerInfo& controller, const std::string& listed);

/// What one controller needs before the host runs the target release.
enum class PlanStep { nothingToChange, change, notCertified };

/// One file the list offers for a step, with a link that is http(s).
struct PlanDownload {
  /// "driver", "firmware" or "tool".
  std::string kind;
  std::string url;
  /// The list's SHA-1 (40 hexadecimal digits) and SHA-256 (64) of the file; each empty when the
  /// list gives none of that form. Both empty: "no checksum in the list".
  std::string sha1sum;
  std::string formatType;
  std::string sha256 = {};
  /// A driver that comes with the release (the list's type "inbox", no link): nothing to
  /// download, and `url` is empty.
  bool inbox = false;
};

/// The plan of one controller at a target release, made from its record checked at that release.
struct ControllerPlan {
  std::string deviceName;
  /// The name the report shows: the display name, or the device name when there is none.
  std::string displayName;
  std::optional<std::string> driverName;
  PlanStep step = PlanStep::notCertified;
  /// Why no pair fits: "not on the list" or "not certified on <release>"; empty otherwise.
  std::string reason;
  /// The host's driver and firmware, and the best pair the list certifies at the target for the
  /// host's driver name (absent when the list has none).
  std::optional<std::string> driverFrom;
  std::optional<std::string> driverTo;
  std::optional<std::string> fwFrom;
  std::optional<std::string> fwTo;
  bool driverChange = false;
  bool fwChange = false;
  /// The host reports no firmware (or an empty one): no firmware change is planned, and the
  /// firmware should be checked against the listed one (fwTo).
  bool fwUnknown = false;
  /// A change no verdict at the target needs: recommended only.
  bool advice = false;
  /// A waiver stands in for its checks at the target (one that names the target, or the host's
  /// own release), and at the host's own release.
  bool waivedAtTarget = false;
  bool waivedToday = false;
  /// The kinds of disk pool the controller's drives qualify for at the target (NVMe only, from
  /// its first drive).
  std::vector<std::string> poolKinds;
  /// The downloads of the changes: the driver bundle and tools with a driver change, the firmware
  /// files with a firmware change.
  std::vector<PlanDownload> downloads;
};

/// A pair the list certifies at a release for a controller's driver name: the controller as
/// collected with the pair's versions in place, checked at that release, and which of the host's
/// versions it changes.
struct PlanCandidate {
  KoraHclControllerInfo checked;
  bool driverChange = false;
  bool fwChange = false;
};

/// Every pair the list certifies at `release` for the controller's driver name, each listed
/// driver version with each listed firmware (the host's own versions among them, as no change).
/// An unknown (absent or empty) host firmware is kept as it is. `collected` is the controller not
/// yet checked, `checked` the same checked at `release`.
std::vector<PlanCandidate> ListedPairs(const KoraHclControllerInfo& collected,
                                       const KoraHclControllerInfo& checked,
                                       const std::string& release);

/// The plan for a controller that CheckAgainstHcl has checked at `release`, toward `chosen` (one
/// of its ListedPairs) when given, else toward the pair the check chose (the newest when none
/// matches the host's driver). Download records without an http(s) link are left out, each with
/// a log line; those without a checksum are kept, marked so.
ControllerPlan PlanController(const KoraHclControllerInfo& checked, const std::string& release,
                              const PlanCandidate* chosen = nullptr);

/// "nothing to change", "change" or "not certified".
std::string_view planStepText(PlanStep step);

}  // namespace kora
