#pragma once

#include <map>
#include <stop_token>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/visits/HostVisitor.h"
#include "app/visits/OrvelInventory.h"
#include "app/visits/OrvelSession.h"

namespace kora {

/// The visits of the hosts found in a central server's inventory, through its one session: a
/// host's version comes from the inventory, and its visit reads the host's objects over a
/// connection of the session (no login to the host). A host the server holds disconnected or not
/// responding is not visited but told as such. Hosts the inventory did not give go to `direct`.
class OrvelHostVisitor final : public HostVisitor {
 public:
  /// Everything given must outlive the visitor.
  OrvelHostVisitor(OrvelSession& session, const std::vector<OrvelHost>& hosts,
                   const RunArguments& args, const Judging& judging, HostVisitor& direct);

  std::string AskVersion(const std::string& hostname, std::stop_token stop) override;
  GatheredHost Gather(const std::string& hostname, std::stop_token stop) override;
  RenderedHost Finish(GatheredHost gathered, const std::string& hostname) override;

 private:
  OrvelSession& session_;
  std::map<std::string, const OrvelHost*> hosts_;
  const RunArguments& args_;
  const Judging& judging_;
  HostVisitor& direct_;
};

/// A central server's words for a host's connection state ("notResponding" is "not responding").
std::string ConnectionStateText(const std::string& state);

}  // namespace kora
