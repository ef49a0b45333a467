// tovra-hostsim: serves simulated Tovra hosts over HTTPS until interrupted.

#include <fmt/format.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <boost/json.hpp>
#include <boost/program_options.hpp>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include "sim/HclFeedServer.h"
#include "sim/SimulatedHost.h"

namespace po = boost::program_options;
using kora::sim::SimulatedHost;

namespace {

// A minute at most: more than the slowest call of a real host takes.
constexpr int kMaxLatencyMs = 60000;

// A central server serves every visit of a fleet run at once, and the fleet benchmark's 64 beside
// its version queries.
constexpr std::size_t kOrvelConnections = 128;

// The address a host binds, split from its --listen text. The host part has no brackets even for
// IPv6 and may be empty, as for ":4443"; serve puts the brackets back when it prints the URL.
struct ListenAddress {
  std::string host;
  int port = 0;
};

// "127.0.0.1:4443", "localhost:0" or "[::1]:4443".
ListenAddress parseListen(const std::string& text) {
  // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:4443"
  // splits at index 5 into "[::1]" and "4443".
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) {
    throw std::invalid_argument(fmt::format("--listen {}: expected ADDRESS:PORT", text));
  }
  ListenAddress address;
  address.host = text.substr(0, colon);
  // The size test comes first because a lone "[" is its own front and would make the length below
  // wrap around.
  if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  size_t used = 0;
  // stoi throws by itself when there is no number or it does not fit an int, and main reports that
  // like any other error. It stops quietly at trailing text, so the count of characters used is
  // compared too: "4443x" uses 4 of 5 and is refused.
  address.port = std::stoi(text.substr(colon + 1), &used);
  if (used != text.size() - colon - 1 || address.port < 0 || address.port > 65535) {
    throw std::invalid_argument(fmt::format("--listen {}: bad port", text));
  }
  return address;
}

// Writes every request any host receives as one JSON line, in the order they are answered, so
// that a bare client can replay the same traffic: the host's port, the client's port (one per
// connection), method, target, SOAPAction and body.
class RequestRecorder {
 public:
  // An earlier recording in the file is discarded. A file that cannot be opened throws here,
  // before any host is started.
  explicit RequestRecorder(const std::string& file)
      : out_(file, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot write " + file);
  }

  void record(const httplib::Request& request) {
    // The line is built before the lock is taken, so threads wait for each other only while
    // writing.
    boost::json::object line{{"port", request.local_port},
                             {"client", request.remote_port},
                             {"method", request.method},
                             {"target", request.target},
                             {"action", request.get_header_value("SOAPAction")},
                             {"body", request.body}};
    // One recorder serves every host, and their threads call it at the same time; the lock keeps
    // each JSON line whole. The flush makes a finished line readable while the hosts still run.
    std::lock_guard lock(mutex_);
    out_ << boost::json::serialize(line) << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

// Works in a fixed order: check the options, settle the certificate, block the stop signals, start
// the hosts, wait for a signal, stop them. Bad usage and failures leave as exceptions for main to
// report; help and an ordinary stop return 0.
int run(int argc, char** argv) {
  po::options_description options(
      "Usage: tovra-hostsim --listen ADDRESS:PORT --fixture FILE [--listen ... --fixture ...] "
      "[--cert FILE --key FILE] [--hcl-feed FILE] [--hosts N] [--record FILE] [--latency-ms N] "
      "[--handshake-ms N]\n       tovra-hostsim --orvel INVENTORY.json --listen ADDRESS:PORT "
      "[--cert ...] [--record FILE] [--latency-ms N] [--handshake-ms N]\nOptions");
  options.add_options()("help,h", "show this help")(
      "listen", po::value<std::vector<std::string>>()->composing(),
      "address and port of one host (port 0 picks a free one)")(
      "fixture", po::value<std::vector<std::string>>()->composing(),
      "fixture file of the host of the same position")(
      "orvel", po::value<std::string>(),
      "serve one central server (Orvel) of this inventory on the one --listen instead of hosts")(
      "cert", po::value<std::string>(), "PEM certificate for every host (default: self-signed)")(
      "key", po::value<std::string>(), "PEM private key of --cert")(
      "write-cert", po::value<std::string>(),
      "write the certificate in use to this file, for clients to trust")(
      "hcl-feed", po::value<std::string>(),
      "also serve this compatibility list document at /service/kora/all.json on every host")(
      "hosts", po::value<int>()->default_value(1),
      "serve this many hosts from every --fixture, on consecutive ports from the --listen port "
      "(free ports for port 0)")(
      "record", po::value<std::string>(),
      "write every request received to this file, one JSON line each, for replaying")(
      "latency-ms", po::value<int>()->default_value(0),
      "hold every answer back this many milliseconds, as a real host takes to answer")(
      "handshake-ms", po::value<int>()->default_value(0),
      "hold every TLS handshake back this many milliseconds");
  po::variables_map vm;
  po::store(po::parse_command_line(argc, argv, options), vm);
  po::notify(vm);
  // Looked at before the checks below, which would refuse a command line holding nothing but
  // --help.
  if (vm.count("help")) {
    std::cout << options << "\n";
    return 0;
  }
  // A missing option becomes an empty list, so the checks below need only compare sizes. Repeated
  // options keep their order, which is what pairs a --listen with its --fixture.
  auto listens =
      vm.count("listen") ? vm["listen"].as<std::vector<std::string>>() : std::vector<std::string>{};
  auto fixtures = vm.count("fixture") ? vm["fixture"].as<std::vector<std::string>>()
                                      : std::vector<std::string>{};
  const bool orvel = vm.count("orvel") > 0;
  // defaulted() tells an absent --hosts from a given one, so even "--hosts 1" is refused beside
  // --orvel.
  if (orvel && (listens.size() != 1 || !fixtures.empty() || !vm["hosts"].defaulted())) {
    throw std::invalid_argument("--orvel takes one --listen and no --fixture or --hosts");
  }
  if (!orvel && (listens.empty() || listens.size() != fixtures.size())) {
    throw std::invalid_argument("give one --fixture for every --listen, at least one pair");
  }
  if (vm.count("cert") != vm.count("key")) {
    throw std::invalid_argument("--cert and --key go together");
  }
  const int copies = vm["hosts"].as<int>();
  if (copies < 1 || copies > 1000) throw std::invalid_argument("--hosts takes 1 to 1000");
  SimulatedHost::Options hostOptions;
  // Both delays share one range check; each name is paired with a pointer to the option field its
  // value goes into.
  for (auto [name, held] : {std::pair{"latency-ms", &hostOptions.latency},
                            std::pair{"handshake-ms", &hostOptions.handshakeLatency}}) {
    const int ms = vm[name].as<int>();
    if (ms < 0 || ms > kMaxLatencyMs) {
      throw std::invalid_argument(fmt::format("--{} takes 0 to {}", name, kMaxLatencyMs));
    }
    *held = std::chrono::milliseconds(ms);
  }

  std::vector<ListenAddress> addresses;
  std::vector<std::string> names = {"localhost", "127.0.0.1", "::1"};
  for (const auto& text : listens) {
    addresses.push_back(parseListen(text));
    // The last copy must still have a valid port: with 1000 hosts, 64536 is the highest start, as
    // 64536 + 999 = 65535. Port 0 is exempt because each copy then gets its own free port.
    if (addresses.back().port != 0 && addresses.back().port + copies - 1 > 65535) {
      throw std::invalid_argument(fmt::format("--listen {}: too few ports above it", text));
    }
    const std::string& host = addresses.back().host;
    // Wildcard addresses are not names a client connects to, so they stay out of the certificate,
    // as do names already listed.
    if (!host.empty() && host != "0.0.0.0" && host != "::" &&
        std::find(names.begin(), names.end(), host) == names.end()) {
      names.push_back(host);
    }
  }
  kora::sim::TlsIdentity identity =
      vm.count("cert")
          ? kora::sim::loadTlsIdentity(vm["cert"].as<std::string>(), vm["key"].as<std::string>())
          : kora::sim::makeSelfSignedIdentity(names);
  // Written and closed before any host starts, so a client that waits for a "serving" line finds
  // the whole certificate.
  if (vm.count("write-cert")) {
    std::ofstream out(vm["write-cert"].as<std::string>(), std::ios::binary | std::ios::trunc);
    out << identity.certificatePem;
    if (!out) throw std::runtime_error("cannot write " + vm["write-cert"].as<std::string>());
  }

  // Block the stop signals before any server thread starts, so that only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads started later inherit this mask. A signal that arrives while hosts are still starting
  // stays pending and is taken by sigwait afterwards.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // One feed serves every host, so that the document is held once however many hosts there are.
  std::shared_ptr<kora::sim::HclFeed> feed;
  if (vm.count("hcl-feed")) {
    kora::sim::HclFeedConfig config;
    config.documentFile = vm["hcl-feed"].as<std::string>();
    feed = std::make_shared<kora::sim::HclFeed>(config);
  }
  // Declared before the hosts, and so destroyed after them, because their loggers keep a plain
  // pointer to it.
  std::unique_ptr<RequestRecorder> recorder;
  if (vm.count("record"))
    recorder = std::make_unique<RequestRecorder>(vm["record"].as<std::string>());

  if (hostOptions.latency.count() > 0 || hostOptions.handshakeLatency.count() > 0) {
    std::cout << fmt::format("holding every answer back {} ms and every TLS handshake {} ms",
                             hostOptions.latency.count(), hostOptions.handshakeLatency.count())
              << std::endl;
  }
  std::vector<std::unique_ptr<SimulatedHost>> hosts;
  // Routes and the logger are attached before start, after which requests may arrive. The port is
  // printed from the host, not from the argument, since only a started host knows which one port 0
  // became.
  auto serve = [&](SimulatedHost& host, const ListenAddress& address, int port,
                   const std::string& what) {
    if (feed) kora::sim::mountHclFeed(host.http(), feed);
    if (recorder) {
      // Called once the answer is sent; the body has been read by then.
      host.http().set_logger(
          [recorder = recorder.get()](const httplib::Request& request, const httplib::Response&) {
            recorder->record(request);
          });
    }
    host.start(address.host, port);
    std::string name = address.host;
    // A colon means an IPv6 address, which a URL needs in brackets: "::1" is printed as "[::1]".
    if (name.find(':') != std::string::npos) name = "[" + name + "]";
    std::cout << fmt::format("serving {} on https://{}:{}/sdk", what, name, host.port())
              << std::endl;
  };
  if (orvel) {
    const std::string file = vm["orvel"].as<std::string>();
    kora::sim::OrvelInventory inventory = kora::sim::loadOrvelInventory(file);
    // Counted now, because the inventory is moved into the server before the message is made.
    const std::size_t count = inventory.hosts.size();
    SimulatedHost::Options serverOptions = hostOptions;
    serverOptions.threads = kOrvelConnections;
    hosts.push_back(std::make_unique<SimulatedHost>(std::move(inventory), identity, serverOptions));
    serve(*hosts.back(), addresses[0], addresses[0].port,
          fmt::format("{} (Orvel, {} hosts)", file, count));
  }
  // With --orvel there are no fixtures to index, so the loop is skipped altogether.
  for (size_t i = 0; i < addresses.size() && !orvel; ++i) {
    // Read once per file; each copy is then built from this same fixture.
    kora::sim::HostFixture fixture = kora::sim::loadHostFixture(fixtures[i]);
    for (int copy = 0; copy < copies; ++copy) {
      hosts.push_back(std::make_unique<SimulatedHost>(fixture, identity, hostOptions));
      // Port 4443 with three hosts gives 4443, 4444 and 4445, while 0 is passed on unchanged to
      // every copy.
      serve(*hosts.back(), addresses[i], addresses[i].port == 0 ? 0 : addresses[i].port + copy,
            fixtures[i]);
    }
  }
  int signal = 0;
  // The main thread rests here while the hosts serve on their own threads. Either signal leads to
  // the same stop, so its number is not looked at.
  sigwait(&stopSignals, &signal);
  if (feed) feed->stop();
  for (auto& host : hosts) host->stop();
  return 0;
}

}  // namespace

// Any standard exception from run becomes one line on the error stream and exit status 2.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tovra-hostsim: " << e.what() << "\n";
    return 2;
  }
}
