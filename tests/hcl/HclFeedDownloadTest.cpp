#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>

#include "binding/CertificatePin.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"
#include "fakes/LoopbackServer.h"
#include "fakes/TinyProxy.h"
#include "sim/HclFeedServer.h"
#include "support/FileUtil.h"
#include "support/Sha256.h"
#include "support/SslMode.h"

namespace kora {
namespace {

namespace json = boost::json;
using sim::FeedFaultTarget;
using sim::HclFeedConfig;
using test::feedList;

constexpr const char* kFeedPath = "/service/kora/all.json";

// Keeps the proxy environment of the test run out of the downloads, and puts it back after.
class ProxyEnvironment {
 public:
  ProxyEnvironment() {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  ~ProxyEnvironment() {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy",  "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",    "no_proxy",
                                           "NO_PROXY",   "SSL_CERT_FILE"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

class HclFeedDownloadTest : public test::HclStoreFixture {
 protected:
  void TearDown() override {
    if (feed) feed->stop();
    server.reset();
    test::HclStoreFixture::TearDown();
  }

  // Serves `list` (feed form text) on a loopback server, over HTTPS when `tls`.
  void serve(const std::string& list, bool tls = false) {
    config.documentFile = dir / "feed.json";
    writeFile(config.documentFile, list);
    if (tls && !certificate) certificate.emplace(dir.path());
    server = std::make_unique<test::LoopbackServer>(
        [&](httplib::Server& s) { feed = sim::mountHclFeed(s, config); },
        tls ? &*certificate : nullptr);
    url = server->url(kFeedPath);
  }

  // Serves `list` from now on, with the faults set in `config`.
  void reconfigure(const std::string& list) {
    writeFile(config.documentFile, list);
    feed->configure(config);
  }

  static void download(const std::string& from,
                       const std::optional<KoraClusterTelemetryProxyConfig>& proxy = {}) {
    KoraHclUtil::updateHclDbFromUrl(from, false, proxy);
  }

  ProxyEnvironment environment;
  HclFeedConfig config;
  std::optional<test::TestCertificate> certificate;
  std::unique_ptr<test::LoopbackServer> server;
  std::shared_ptr<sim::HclFeed> feed;
  std::string url;
};

TEST_F(HclFeedDownloadTest, InstallsTheDownloadWithoutThePhysicalNicSection) {
  serve(feedList());
  test::LogCapture log;
  download(url);
  EXPECT_EQ(currentModel(), "Pelra N730");
  EXPECT_FALSE(KoraHclUtil::getHclDb()->at("data").as_object().contains("pnic"));
  EXPECT_EQ(readFile(dbFile).find("pnic"), std::string::npos);
  EXPECT_TRUE(log.contains("Start to update KORA hcl db from url " + url));
  EXPECT_TRUE(log.contains("Finished loading HCL DB into memory, persist to file"));
  EXPECT_TRUE(log.containsPart(". hwg time: 2023-03-15 04:30:00"));
}

TEST_F(HclFeedDownloadTest, SkipsAnUnchangedListAndDownloadsAgainAfterAFailure) {
  serve(feedList());
  download(url);
  {
    test::LogCapture log;
    download(url);
    EXPECT_TRUE(log.contains("HCL DB is not updated by HWG, skip downloading."));
    EXPECT_EQ(feed->documentRequests(), 1);
  }

  config.errorStatus = 500;
  config.faultTarget = FeedFaultTarget::Document;
  reconfigure(feedList("March 1, 2024, 10:00 AM PST", "newer"));
  {
    test::LogCapture log;
    EXPECT_THROW(download(url), HttpError);
    EXPECT_TRUE(
        log.contains("Retrieve HclDb from web exception:HTTP Error 500: Internal Server Error"));
  }
  config.errorStatus = 0;
  reconfigure(feedList("March 1, 2024, 10:00 AM PST", "newer"));
  download(url);
  EXPECT_EQ(feed->documentRequests(), 3);
  EXPECT_EQ(currentModel(), "newer");
}

TEST_F(HclFeedDownloadTest, AFailedDownloadLeavesTheListAndItsFileUnchanged) {
  serve(feedList());
  download(url);
  const std::string fileBefore = readFile(dbFile);
  // Short windows stand in for the 120 seconds and the 1 GiB of a real run.
  KoraHclUtil::setHttpTimeout(std::chrono::seconds(1));
  KoraHclUtil::setListSizeLimit(256 * 1024);

  struct Row {
    const char* catches;
    std::function<void(HclFeedConfig&)> fault;
    std::string list;
    const char* failure;  // the start of the logged failure text
  };
  const std::string newer = feedList("March 1, 2024, 10:00 AM PST", "newer");
  const Row rows[] = {
      {"an error status", [](HclFeedConfig& c) { c.errorStatus = 404; }, newer,
       "HTTP Error 404: Not Found"},
      {"an answer slower than the time-out",
       [](HclFeedConfig& c) { c.delay = std::chrono::seconds(5); }, newer,
       "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds"},
      {"a body that only trickles, a byte at a time",
       [](HclFeedConfig& c) { c.trickle = std::chrono::milliseconds(20); }, newer,
       "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds"},
      {"a list that never ends", [](HclFeedConfig& c) { c.endless = true; }, newer,
       "The HCL DB download is larger than 262144 bytes; refused"},
      {"a list announced larger than the limit", [](HclFeedConfig&) {},
       R"({"pad":")" + std::string(300 * 1024, 'x') + "\"," + newer.substr(1),
       "The HCL DB download is larger than 262144 bytes; refused"},
      {"a body cut short", [](HclFeedConfig& c) { c.cutShort = true; }, newer,
       "transfer closed with "},
      {"a body that is not JSON", [](HclFeedConfig& c) { c.notJson = true; }, newer,
       "the list is not valid JSON: syntax error"},
      {"a list the store refuses", [](HclFeedConfig&) {},
       R"({"data":{"nic":[{"releases":[]}]},"jsonUpdatedTime":"May 1, 2024, 1:00 AM UTC"})",
       "Invalid DB format: BAD DB! Releases should be a dict: []"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    config = HclFeedConfig{.documentFile = config.documentFile,
                           .faultTarget = FeedFaultTarget::Document};
    row.fault(config);
    reconfigure(row.list);
    test::LogCapture log;
    EXPECT_THROW(download(url), KoraError);
    EXPECT_TRUE(log.containsPart(std::string("Retrieve HclDb from web exception:") + row.failure));
    EXPECT_EQ(currentModel(), "Pelra N730");
    EXPECT_EQ(readFile(dbFile), fileBefore);
  }
}

TEST_F(HclFeedDownloadTest, AListDenseWithSmallValuesIsRefusedAndTheOldListStays) {
  serve(feedList());
  download(url);
  const std::string fileBefore = readFile(dbFile);
  std::string zeros = "[";
  while (zeros.size() < (std::size_t(4) << 20)) zeros += "0,";
  reconfigure(zeros + "0]");
  test::LogCapture log;
  EXPECT_THROW(download(url), HclFormatError);
  EXPECT_TRUE(log.containsPart("Retrieve HclDb from web exception:the list is refused: its first"))
      << log.text();
  EXPECT_EQ(currentModel(), "Pelra N730");
  EXPECT_EQ(readFile(dbFile), fileBefore);
}

TEST_F(HclFeedDownloadTest, AnUnusableUpdateTimeReplyCountsAsChanged) {
  serve(feedList());
  download(url);
  struct Row {
    const char* catches;
    std::function<void(HclFeedConfig&)> fault;
    const char* logged;
  };
  const Row rows[] = {
      {"a reply without the time", [](HclFeedConfig& c) { c.replyWithoutTime = true; },
       "jsonUpdatedTime not found in {}, consider updated"},
      {"a failing query", [](HclFeedConfig& c) { c.errorStatus = 503; },
       "Error retrieve last updated time, consider updated"},
      {"a reply that is not JSON", [](HclFeedConfig& c) { c.notJson = true; },
       "Error retrieve last updated time, consider updated"},
      {"a time that does not read",
       [](HclFeedConfig& c) { c.updateTimeReply = R"({"jsonUpdatedTime":"garbage"})"; },
       R"(jsonUpdatedTime not found in {"jsonUpdatedTime":"garbage"}, consider updated)"},
      {"a time that is a number",
       [](HclFeedConfig& c) { c.updateTimeReply = R"({"jsonUpdatedTime":12345})"; },
       R"(jsonUpdatedTime not found in {"jsonUpdatedTime":12345}, consider updated)"},
      {"a reply over its size limit, though naming the time in force",
       [](HclFeedConfig& c) {
         c.updateTimeReply = R"({"jsonUpdatedTime":"March 14, 2023, 09:30 PM PDT","pad":")" +
                             std::string(2 << 20, 'x') + "\"}";
       },
       "Error retrieve last updated time, consider updated"},
  };
  int downloads = feed->documentRequests();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    config = HclFeedConfig{.documentFile = config.documentFile,
                           .faultTarget = FeedFaultTarget::UpdateTime};
    row.fault(config);
    reconfigure(feedList());
    test::LogCapture log;
    download(url);
    EXPECT_TRUE(log.contains(row.logged));
    EXPECT_EQ(feed->documentRequests(), ++downloads);
  }
}

TEST_F(HclFeedDownloadTest, HttpsChecksTheCertificateUnlessVerificationIsOff) {
  serve(feedList(), true);
  {
    test::LogCapture log;
    EXPECT_THROW(download(url), CertificateError);
    EXPECT_TRUE(log.containsPart("Retrieve HclDb from web exception:SSL certificate problem"));
  }
  setenv("SSL_CERT_FILE", certificate->certFile.c_str(), 1);
  download(url);
  EXPECT_EQ(currentModel(), "Pelra N730");

  unsetenv("SSL_CERT_FILE");
  reconfigure(feedList("March 1, 2024, 10:00 AM PST", "unverified"));
  EXPECT_THROW(download(url), CertificateError);
  SslMode::disableVerification();
  download(url);
  EXPECT_EQ(currentModel(), "unverified");
}

TEST_F(HclFeedDownloadTest, APinnedDigestRefusesAnyOtherListAndKeepsTheOneInForce) {
  const std::string list = feedList();
  const std::string digest = Sha256::Hex(list);
  serve(list);
  // The pin is given in capitals, as some tools print a digest.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  KoraHclUtil::setPinnedSha256(upper);
  download(url);
  EXPECT_EQ(currentModel(), "Pelra N730");
  EXPECT_EQ(KoraHclUtil::getHclDbSha256(), digest);
  const std::string fileBefore = readFile(dbFile);

  const std::string newer = feedList("March 1, 2024, 10:00 AM PST", "newer");
  reconfigure(newer);
  test::LogCapture log;
  EXPECT_THROW(download(url), HclDigestMismatchError);
  EXPECT_TRUE(log.containsPart("Retrieve HclDb from web exception:The HCL's SHA-256 is " +
                               Sha256::Hex(newer) + ", not the pinned " + digest + "; refused"))
      << log.text();
  EXPECT_EQ(currentModel(), "Pelra N730");
  EXPECT_EQ(readFile(dbFile), fileBefore);
  EXPECT_EQ(KoraHclUtil::getHclDbSha256(), digest);

  KoraHclUtil::setPinnedSha256(std::nullopt);
  download(url);
  EXPECT_EQ(currentModel(), "newer");
  EXPECT_EQ(KoraHclUtil::getHclDbSha256(), Sha256::Hex(newer));
}

TEST_F(HclFeedDownloadTest, AnHttpsListHostWithAKnownHostsLineIsCheckedByIt) {
  serve(feedList(), true);
  const std::string endpoint = "127.0.0.1:" + std::to_string(server->port());
  auto knownHosts = std::make_shared<KnownHosts>(dir / "known_hosts");
  knownHosts->Record(endpoint, CertificatePin::FetchFingerprint("127.0.0.1", server->port(),
                                                                std::chrono::seconds(5)));
  CertificatePin::UseKnownHosts(knownHosts, true);
  // Trusted by its line alone, though no root names it.
  download(url);
  EXPECT_EQ(currentModel(), "Pelra N730");

  // Another certificate on record: refused, even with verification off.
  auto other = std::make_shared<KnownHosts>(dir / "known_hosts2");
  other->Record(endpoint,
                "00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:"
                "00:00:00:00:00");
  CertificatePin::UseKnownHosts(other, true);
  SslMode::disableVerification();
  reconfigure(feedList("March 1, 2024, 10:00 AM PST", "unverified"));
  test::LogCapture log;
  EXPECT_THROW(download(url), CertificateError);
  EXPECT_TRUE(log.containsPart("Retrieve HclDb from web exception:The certificate of " + endpoint +
                               " has changed"))
      << log.text();
  EXPECT_EQ(currentModel(), "Pelra N730");
}

TEST_F(HclFeedDownloadTest, DownloadsThroughAProxyRecord) {
  struct Row {
    const char* catches;
    bool tls;
    std::optional<std::string> user;
  };
  const Row rows[] = {
      {"plain HTTP through an open proxy", false, std::nullopt},
      {"plain HTTP with a user and password", false, "kora"},
      {"HTTPS tunnelled with a user and password", true, "kora"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    KoraHclUtil::reset();
    KoraHclUtil::setFilenameOverride(dbFile);
    SslMode::disableVerification();
    test::TinyProxy proxy(row.user, "p.ss-1");
    serve(feedList(), row.tls);
    KoraClusterTelemetryProxyConfig record{.host = "127.0.0.1", .port = proxy.port()};
    if (row.user) {
      record.user = row.user;
      record.password = "wrong";
      EXPECT_THROW(download(url, record), HttpError);
      record.password = "p.ss-1";
    }
    test::LogCapture log;
    download(url, record);
    EXPECT_TRUE(log.contains("Download via proxy"));
    EXPECT_EQ(currentModel(), "Pelra N730");
    if (row.tls) {
      EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(server->port())),
                std::string::npos);
    } else {
      EXPECT_EQ(feed->proxiedRequests(), feed->documentRequests() + feed->updateTimeRequests());
    }
    feed->stop();
  }
}

TEST_F(HclFeedDownloadTest, DownloadsThroughTheProxyEnvironment) {
  SslMode::disableVerification();
  test::TinyProxy proxy("kora", "p.ss-1");
  const std::string proxyUrl = "http://kora:p.ss-1@127.0.0.1:" + std::to_string(proxy.port());
  setenv("http_proxy", proxyUrl.c_str(), 1);
  serve(feedList());
  download(url);
  EXPECT_EQ(feed->proxiedRequests(), 2);

  feed->stop();
  setenv("https_proxy", proxyUrl.c_str(), 1);
  KoraHclUtil::reset();
  KoraHclUtil::setFilenameOverride(dbFile);
  serve(feedList(), true);
  download(url);
  EXPECT_EQ(currentModel(), "Pelra N730");
  EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(server->port())),
            std::string::npos);
}

}  // namespace
}  // namespace kora
