/*
 * Runs a tinyproxy process for as long as its object lives. The constructor picks a port, writes a
 * configuration into the temporary directory, spawns the program and returns only once the port
 * takes connections, so a test can use the proxy at once. The proxy logs to a file in the same
 * directory, which log() reads whole.
 */
#include "fakes/TinyProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kora::test {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port that was free a moment ago; the proxy binds it right after.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof(address);
  // Binding to port 0 makes the system choose a port, and getsockname then writes the choice into
  // `address`.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TinyProxy::TinyProxy(std::optional<std::string> user, std::optional<std::string> password)
    : port_(freePort()) {
  std::string config = "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Info\n"
                       "MaxClients 20\nLogFile \"" +
                       (dir_ / "tinyproxy.log").string() + "\"\n";
  if (user) config += "BasicAuth " + *user + " " + password.value_or("") + "\n";
  writeFile(dir_ / "tinyproxy.conf", config);

  std::string program = "/usr/bin/tinyproxy";
  std::string configFile = (dir_ / "tinyproxy.conf").string();
  // With -d tinyproxy stays in the foreground, so pid_ is the proxy itself and not a parent that
  // exits after forking; the signal and the wait in the destructor depend on that.
  std::string foreground = "-d", configOption = "-c";
  // posix_spawn wants pointers to non-const characters, which is why the arguments are held in
  // local strings.
  char* argv[] = {program.data(), foreground.data(), configOption.data(), configFile.data(),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // posix_spawn returns the error number instead of setting errno, so any value but 0 is a
  // failure.
  int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start tinyproxy");

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!accepts(port_)) {
    // waitpid with WNOHANG returns 0 while the proxy runs; another value ends the wait before the
    // ten seconds are over, for instance when the proxy gave up on its configuration.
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
