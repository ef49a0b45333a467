#pragma once

#include <stop_token>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/visits/HostVisitor.h"

namespace kora {

/// The visits of the run's hosts over their management API, with the run's user, password,
/// host time-out and target release.
class RemoteHostVisitor final : public HostVisitor {
 public:
  /// `args` and `judging` must outlive the visitor.
  RemoteHostVisitor(const RunArguments& args, const Judging& judging)
      : args_(args), judging_(judging) {}

  std::string AskVersion(const std::string& hostname, std::stop_token stop) override;
  GatheredHost Gather(const std::string& hostname, std::stop_token stop) override;
  RenderedHost Finish(GatheredHost gathered, const std::string& hostname) override;
  RenderedHost Process(const std::string& hostname, std::stop_token stop) override;

 private:
  const RunArguments& args_;
  const Judging& judging_;
};

}  // namespace kora
