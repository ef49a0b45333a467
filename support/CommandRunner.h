#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pollfd;

namespace kora {

/// What one command left behind: its standard output, its standard error (null when the
/// facility does not keep it apart) and its exit status. A command ended by a signal reports
/// the signal number negated, as one killed at its time-out does (-9).
struct CommandResult {
  std::string output;
  std::optional<std::string> error;
  int status = 0;
};

/// The host's command facility: starts a program with its arguments, without a shell, and
/// collects what it writes. An argument right after the program that starts with "++" is a run
/// option of the facility (resource group, security domain), never passed to the program.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;

  /// Runs `argv` (program first); `timeoutSeconds` 0 waits for ever. A command that fails is
  /// reported through the status; throws KoraError only when the command cannot be started.
  virtual CommandResult run(const std::vector<std::string>& argv, double timeoutSeconds) = 0;
  /// False for the stand-in of a process that runs off the host, where every run fails.
  virtual bool present() const { return true; }
  /// Whether the program at that host path is there to be run.
  virtual bool exists(const std::string& program) const = 0;
};

/// Starts real processes. A program is named by its absolute host path ("/bin/localcli") and
/// is looked up under `root`, so a workstation or a test decides which executables stand in for
/// the host's; relative names are refused since nothing is searched on the PATH. Standard output
/// and error are read at the same time, each kept up to `maxOutputBytes` (the rest is read and
/// dropped, so a chatty child never blocks). A run not over at its time-out (the child still
/// running, or its output still held open by what it started) has the child's process group
/// killed and reports -9, as does one whose output cannot be waited for.
class SpawnCommandRunner : public CommandRunner {
 public:
  explicit SpawnCommandRunner(std::filesystem::path root,
                              std::size_t maxOutputBytes = kDefaultMaxOutputBytes);

  CommandResult run(const std::vector<std::string>& argv, double timeoutSeconds) override;
  bool exists(const std::string& program) const override;

  /// Where the host path `program` is found under the root; throws KoraError for a relative one.
  std::filesystem::path resolve(const std::string& program) const;

  static constexpr std::size_t kDefaultMaxOutputBytes = 32u << 20;

 protected:
  /// Waits for output or the child's end, as poll(2) does; a test stands in its failures here.
  virtual int pollOutput(pollfd* fds, std::size_t count, int timeoutMs);

 private:
  std::filesystem::path root_;
  std::size_t maxOutputBytes_;
};

/// The facility this process uses. Off the host it is one whose every run fails.
std::shared_ptr<CommandRunner> commandRunner();

/// Installs the facility to use (a host build or a test); null puts the default back.
void setCommandRunner(std::shared_ptr<CommandRunner> runner);

}  // namespace kora
