#pragma once

#include <boost/json/object.hpp>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/HostSummary.h"
#include "model/KoraHclHostTypes.h"

namespace kora {

/// The list's own name of the release given with --target-release ("Tovra 8.0 U2" or "8.0 U2").
/// Throws KoraError listing the releases the list knows, newest first, when it names none.
std::string ResolveTargetRelease(const std::string& name, const std::vector<std::string>& listed);

/// Checks a host's collected record, not yet checked at its own release, at `release`, and plans
/// each controller the report shows. The verdict is "ready" when the host qualifies for Kora LOR
/// there with nothing to change, "changes needed" when it does once the planned changes are made
/// (checked again with the planned versions), else "not certified". The host is not asked again.
/// Throws as JudgeCheckedHost does.
TargetSummary CheckTargetRelease(KoraHostHclInfo record, const std::string& release,
                                 const std::string& hostname);

/// Puts the plans in the order of the controllers of `host` (the report's order).
void OrderPlansLike(TargetSummary& target, const KoraHostHclInfo& host);

/// "ready", "changes needed" or "not certified".
std::string_view TargetVerdictText(TargetVerdict verdict);

/// The "Upgrade to <release>" section of a host's tab: the verdicts at the target and the plan
/// of every controller as a table. Every value from the host or the list is escaped, and only
/// http(s) links are made.
std::string RenderUpgradeSection(const TargetSummary& target);

/// "<release>: 1 ready, 2 changes needed, 0 not certified", each host name counted once; empty
/// when no host was checked at a target release.
std::string TargetCountsText(const std::vector<std::string>& hostnames,
                             const std::map<std::string, HostSummary>& summaries);

/// The overview's head cell of the target column, with the hosts counted by verdict; empty when
/// no host was checked at a target release.
std::string RenderTargetHeading(const std::vector<std::string>& hostnames,
                                const std::map<std::string, HostSummary>& summaries);

/// The overview's cell of the target column for one host (empty for a host without a target
/// check).
std::string RenderTargetCell(const HostSummary* summary);

/// The `target` object of a host in the JSON results.
boost::json::object TargetToJson(const TargetSummary& target);

/// The target check that TargetToJson wrote, read back; `where` names the object in messages.
/// Throws PreviousResultsError naming the member that is missing or not of its kind.
TargetSummary TargetFromJson(const boost::json::value& json, const std::string& where);

}  // namespace kora
