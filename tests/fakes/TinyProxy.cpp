#include "fakes/TinyProxy.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "fakes/LoopbackPort.h"
#include "support/FileUtil.h"

namespace kora::test {

TinyProxy::TinyProxy(std::optional<std::string> user, std::optional<std::string> password)
    : port_(FreeLoopbackPort()) {
  std::string config = "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Info\n"
                       "MaxClients 20\nLogFile \"" +
                       (dir_ / "tinyproxy.log").string() + "\"\n";
  if (user) config += "BasicAuth " + *user + " " + password.value_or("") + "\n";
  writeFile(dir_ / "tinyproxy.conf", config);

  std::string program = "/usr/bin/tinyproxy";
  std::string configFile = (dir_ / "tinyproxy.conf").string();
  std::string foreground = "-d", configOption = "-c";
  char* argv[] = {program.data(), foreground.data(), configOption.data(), configFile.data(),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start tinyproxy");

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!LoopbackAccepts(port_)) {
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid_, nullptr, WNOHANG) != 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      throw std::runtime_error("tinyproxy did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TinyProxy::~TinyProxy() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string TinyProxy::log() const { return readFile(dir_ / "tinyproxy.log"); }

}  // namespace kora::test
