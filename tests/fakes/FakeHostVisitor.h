#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/visits/HostVisitor.h"

namespace kora::test {

/// Hosts that answer from a table instead of over the network, and record what was asked of
/// them: which hosts were asked for their versions, which visits began, on which thread, and how
/// many were under way at once.
class FakeHostVisitor : public HostVisitor {
 public:
  struct Host {
    std::string version = {};
    /// The version query fails with this message, as a host that does not answer.
    std::optional<std::string> versionFailure = std::nullopt;
    /// The visit fails with this message.
    std::optional<std::string> visitFailure = std::nullopt;
    /// The visit waits for Release(); stopped while waiting, it fails as a visit given up.
    bool held = false;
  };

  explicit FakeHostVisitor(std::map<std::string, Host> hosts) : hosts_(std::move(hosts)) {}

  std::string AskVersion(const std::string& hostname, std::stop_token stop) override;
  GatheredHost Gather(const std::string& hostname, std::stop_token stop) override;
  /// A host whose visit did not fail gets the fragment "checked HOSTNAME".
  RenderedHost Finish(GatheredHost gathered, const std::string& hostname) override;

  /// Called as each visit begins, on the visit's thread.
  std::function<void(const std::string& hostname)> onVisit;

  /// Lets the held visits go on.
  void Release();
  /// Waits until `count` visits have begun; false when ten seconds passed first.
  bool WaitForVisits(std::size_t count);

  /// The hosts asked for their versions, and those whose visits began, in the order they were.
  std::vector<std::string> asked() const;
  std::vector<std::string> visited() const;
  /// The threads the visits ran on.
  std::vector<std::thread::id> visitThreads() const;
  /// The most visits that were under way at one time.
  std::size_t mostAtOnce() const;

 private:
  const Host& host(const std::string& hostname) const;

  const std::map<std::string, Host> hosts_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool released_ = false;
  std::vector<std::string> asked_;
  std::vector<std::string> visited_;
  std::vector<std::thread::id> visitThreads_;
  std::size_t underWay_ = 0;
  std::size_t mostAtOnce_ = 0;
};

}  // namespace kora::test
