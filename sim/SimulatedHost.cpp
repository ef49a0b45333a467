#include "sim/SimulatedHost.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/ManagementApi.h"
#include "support/Errors.h"

namespace kora::sim {

namespace {

constexpr const char* kXml = "text/xml; charset=utf-8";

// One count for all hosts in the process, so calls logged by different hosts can be put in order.
std::atomic<std::uint64_t> nextSequence{1};

// Raised on connection threads and read from others without a lock. Only `open` ever goes down
// again.
struct ConnectionCounters {
  std::atomic<std::size_t> accepted{0};
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> fullHandshakes{0};
  std::atomic<std::size_t> answersHeldBack{0};
  std::atomic<std::size_t> handshakesHeldBack{0};
};

struct HandshakeHold {
  std::chrono::milliseconds duration;
  ConnectionCounters* counters;
};

// Runs on the connection's own thread during the server's handshake, so sleeping here holds back
// that one client and nothing else.
int holdHandshake(SSL*, int*, void* arg) {
  const auto* hold = static_cast<const HandshakeHold*>(arg);
  // Counted before the sleep, so a handshake shows up while it is still being held.
  ++hold->counters->handshakesHeldBack;
  std::this_thread::sleep_for(hold->duration);
  return SSL_CLIENT_HELLO_SUCCESS;
}

// Counts the handshakes that did not resume a session, once per connection (TLS 1.3 reports
// its tickets as handshakes of their own).
void countHandshake(const SSL* ssl, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_DONE) || SSL_get_app_data(ssl) || SSL_session_reused(ssl)) return;
  // Serves only as a non-null mark that this connection has been counted.
  SSL_set_app_data(const_cast<SSL*>(ssl), const_cast<SSL*>(ssl));
  // The info callback gets no argument of its own, so the counters travel as the context's app
  // data.
  auto* counters = static_cast<ConnectionCounters*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  ++counters->fullHandshakes;
}

// httplib runs each accepted connection as one task, so counting tasks counts connections.
class CountingPool : public httplib::ThreadPool {
 public:
  CountingPool(std::size_t threads, ConnectionCounters& counters)
      : httplib::ThreadPool(threads), counters_(counters) {}
  // Counts before a worker is free, so `open` includes connections still waiting in the queue. It
  // drops when the task, and with it the connection, is done.
  void enqueue(std::function<void()> fn) override {
    ++counters_.accepted;
    ++counters_.open;
    httplib::ThreadPool::enqueue([fn = std::move(fn), &counters = counters_] {
      fn();
      --counters.open;
    });
  }

 private:
  ConnectionCounters& counters_;
};

// False if any step fails. The context takes its own references to certificate and key, so both
// are freed here either way; the OpenSSL free functions accept null.
bool useIdentity(SSL_CTX& ctx, const TlsIdentity& identity) {
  auto load = [](const std::string& pem, auto read) {
    // A memory BIO reads straight from `pem`, which must outlive it.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    auto* object = bio ? read(bio) : nullptr;
    BIO_free(bio);
    return object;
  };
  X509* cert = load(identity.certificatePem,
                    [](BIO* bio) { return PEM_read_bio_X509(bio, nullptr, nullptr, nullptr); });
  EVP_PKEY* key = load(identity.privateKeyPem, [](BIO* bio) {
    return PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  });
  bool ok = cert && key && SSL_CTX_use_certificate(&ctx, cert) == 1 &&
            SSL_CTX_use_PrivateKey(&ctx, key) == 1 && SSL_CTX_check_private_key(&ctx) == 1 &&
            SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace

struct SimulatedHost::Impl {
  Impl(std::unique_ptr<ManagementApi> served, const TlsIdentity& identity, Options opts)
      : api(std::move(served)), options(opts), server([this, identity](SSL_CTX& ctx) {
          SSL_CTX_set_app_data(&ctx, &counters);
          SSL_CTX_set_info_callback(&ctx, &countHandshake);
          if (options.handshakeLatency.count() > 0)
            SSL_CTX_set_client_hello_cb(&ctx, &holdHandshake, &handshakeHold);
          return useIdentity(ctx, identity);
        }) {}

  std::unique_ptr<ManagementApi> api;
  Options options;
  ConnectionCounters counters;
  HandshakeHold handshakeHold{options.handshakeLatency, &counters};
  httplib::SSLServer server;
  std::thread thread;
  // Lets start() give up waiting if listening ends before the server was seen running.
  std::atomic<bool> listenEnded{false};
  int port = -1;

  // Guards `stopping` and `calls`.
  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::vector<CallRecord> calls;

  // Holds an answer back; false when the host stopped meanwhile.
  bool delay(std::chrono::milliseconds duration) {
    // The wait releases the lock, so other calls can be logged meanwhile, and stop() can cut it
    // short.
    std::unique_lock lock(mutex);
    return !stopped.wait_for(lock, duration, [this] { return stopping; });
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    ApiAnswer answer =
        api->handle(req.get_header_value("SOAPAction"), req.get_header_value("Cookie"), req.body);
    if (answer.holdBack.count() > 0 && !delay(answer.holdBack)) return;
    {
      std::lock_guard lock(mutex);
      calls.push_back({nextSequence++, answer.call});
    }
    if (!answer.setCookie.empty()) res.set_header("Set-Cookie", answer.setCookie);
    res.status = answer.status;
    const FaultRule* fault = answer.deliveryFault;
    using Kind = FaultRule::Kind;
    if (fault && fault->kind == Kind::Slow && !delay(fault->delay)) return;
    if (fault && fault->kind == Kind::HttpStatus) {
      res.status = fault->status;
      res.set_content(fault->message, "text/plain");
    } else if (fault && fault->kind == Kind::MalformedXml) {
      res.set_content(answer.body.substr(0, answer.body.size() / 2) + "<&<", kXml);
    } else if (fault && fault->kind == Kind::CloseConnection) {
      // Promise the whole answer, send half of it, then drop the connection.
      auto body = std::make_shared<std::string>(std::move(answer.body));
      res.set_content_provider(body->size(), kXml,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(body->data(), body->size() / 2);
                                 return true;
                               });
    } else {
      res.set_content(answer.body, kXml);
    }
  }
};

SimulatedHost::SimulatedHost(HostFixture fixture, TlsIdentity identity)
    : SimulatedHost(std::move(fixture), std::move(identity), Options{}) {}

SimulatedHost::SimulatedHost(HostFixture fixture, TlsIdentity identity, Options options)
    : SimulatedHost(std::make_unique<ManagementApi>(std::move(fixture)), std::move(identity),
                    options) {}

SimulatedHost::SimulatedHost(OrvelInventory inventory, TlsIdentity identity, Options options)
    : SimulatedHost(std::make_unique<ManagementApi>(std::move(inventory)), std::move(identity),
                    options) {}

SimulatedHost::SimulatedHost(std::unique_ptr<ManagementApi> api, TlsIdentity identity,
                             Options options)
    : impl_(std::make_unique<Impl>(std::move(api), identity, options)) {
  if (!impl_->server.is_valid()) throw KoraError("The host's certificate or key is not usable");
  Impl* impl = impl_.get();
  impl->server.new_task_queue = [impl] {
    return new CountingPool(impl->options.threads, impl->counters);
  };
  impl->server.set_tcp_nodelay(true);
  impl->server.set_payload_max_length(16u << 20);
  impl->server.set_keep_alive_max_count(1u << 20);
  impl->server.set_keep_alive_timeout(impl->options.keepAlive.count());
  if (impl->options.latency.count() > 0) {
    // Every route's answer waits, the list's too, before it is computed.
    impl->server.set_pre_routing_handler([impl](const httplib::Request&, httplib::Response&) {
      ++impl->counters.answersHeldBack;
      impl->delay(impl->options.latency);
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  impl->server.Post("/sdk", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->serve(req, res);
  });
}

SimulatedHost::~SimulatedHost() { stop(); }

httplib::Server& SimulatedHost::http() { return impl_->server; }

void SimulatedHost::start(const std::string& address, int port) {
  httplib::Server& server = impl_->server;
  // Binding on the caller's thread lets a failure be thrown from here and makes the port known on
  // return. Port 0 leaves the choice to the system.
  int bound = port == 0 ? server.bind_to_any_port(address)
                        : (server.bind_to_port(address, port) ? port : -1);
  if (bound <= 0) throw KoraError(fmt::format("Cannot listen on {}:{}", address, port));
  impl_->port = bound;
  Impl* impl = impl_.get();
  impl->thread = std::thread([impl] {
    impl->server.listen_after_bind();
    impl->listenEnded = true;
  });
  // stop() only takes effect once the server runs, so do not return before it does.
  while (!server.is_running() && !impl->listenEnded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waiters in delay() are woken before the join, which would otherwise last as long as their
// delays. A repeated call finds nothing left to join, so the destructor can follow an explicit
// stop().
void SimulatedHost::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int SimulatedHost::port() const { return impl_->port; }

// Returns a copy, so the caller can go through it while further calls are logged.
std::vector<SimulatedHost::CallRecord> SimulatedHost::calls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->calls;
}

std::size_t SimulatedHost::connectionsAccepted() const { return impl_->counters.accepted; }

std::size_t SimulatedHost::fullHandshakes() const { return impl_->counters.fullHandshakes; }

std::size_t SimulatedHost::connectionsOpen() const { return impl_->counters.open; }

// Counts waits from the general latency only, not those of Slow rules.
std::size_t SimulatedHost::answersHeldBack() const { return impl_->counters.answersHeldBack; }

std::size_t SimulatedHost::handshakesHeldBack() const { return impl_->counters.handshakesHeldBack; }

}  // namespace kora::sim
