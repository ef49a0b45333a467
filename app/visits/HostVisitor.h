#pragma once

#include <stop_token>
#include <string>

#include "app/report/HostReport.h"
#include "app/visits/HostVisit.h"

namespace kora {

/// What the visits of a run ask of one host: its version, without logging in, and the visit in
/// its two halves. The fleet's rules (the order, how many at once, the pauses, an interrupt) hold
/// whatever answers; RemoteHostVisitor asks the hosts themselves.
class HostVisitor {
 public:
  virtual ~HostVisitor() = default;

  /// The version the host answers; throws the failure that kept it from answering. Called for
  /// several hosts at once.
  virtual std::string AskVersion(const std::string& hostname, std::stop_token stop) = 0;

  /// A visit's first half, as GatherHost: never throws. Called for several hosts at once, and
  /// while the list is installed.
  virtual GatheredHost Gather(const std::string& hostname, std::stop_token stop) = 0;

  /// A visit's second half, as FinishVisit, once the list is in place: never throws.
  virtual RenderedHost Finish(GatheredHost gathered, const std::string& hostname) = 0;
  /// One host's whole visit, as ProcessHost: both halves at once. Never throws.
  virtual RenderedHost Process(const std::string& hostname, std::stop_token stop) {
    return Finish(Gather(hostname, stop), hostname);
  }
};

}  // namespace kora
