// A list server's raw HTTP answer, from any bytes: status line, headers (Content-Length,
// redirects, chunking) and body, read by the program's own download and install of the list.
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/list/HclDownload.h"
#include "fuzz/SilentConsole.h"
#include "support/Log.h"

namespace {

// Answers every connection on 127.0.0.1 with the current input, then closes it.
class RawServer {
 public:
  RawServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  int port() const { return port_; }

  void setAnswer(std::string_view answer) {
    std::lock_guard lock(mutex_);
    answer_.assign(answer);
  }

 private:
  void serve() {
    for (;;) {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      readRequest(client);
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      for (std::size_t sent = 0; sent < answer.size();) {
        ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
    }
  }

  // The request's head; its end is an empty line.
  static void readRequest(int client) {
    std::string head;
    std::array<char, 4096> buffer;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      head.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static RawServer* server = [] {
    // A redirect may name any host: name lookups must fail fast, and no proxy may step in.
    setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
    kora::logger().set_level(spdlog::level::off);
    return new RawServer();
  }();
  static const std::filesystem::path dbFile = std::filesystem::temp_directory_path() /
                                              ("kora-fuzz-http-" + std::to_string(getpid())) /
                                              "korahwg.db";
  std::filesystem::create_directories(dbFile.parent_path());

  server->setAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
  kora::fuzz::SilentConsole console;
  try {
    kora::DownloadHclUpdates("http://127.0.0.1:" + std::to_string(server->port()) + "/hcl.json",
                             console, dbFile, /*askAgain=*/false);
  } catch (const std::exception&) {
  }
  return 0;
}
