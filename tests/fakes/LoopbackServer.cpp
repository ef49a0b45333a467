#include "fakes/LoopbackServer.h"

#include <stdexcept>

namespace kora::test {

LoopbackServer::LoopbackServer(const std::function<void(httplib::Server&)>& routes,
                               const TestCertificate* certificate)
    : tls_(certificate != nullptr) {
  if (certificate) {
    server_ = std::make_unique<httplib::SSLServer>(certificate->certFile.c_str(),
                                                   certificate->keyFile.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  routes(*server_);
  if (!server_->is_valid()) throw std::runtime_error("the test server could not be set up");
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server could not bind");
  // The socket listens once bound, so requests queue until the thread accepts them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the accept loop starts would be lost, so wait for it.
  while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace kora::test
