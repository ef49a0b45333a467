#include <gtest/gtest.h>

#include "fakes/FakeHttpClient.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"
#include "hcl/KoraHttpProxyUtil.h"

namespace kora {
namespace {

using Record = KoraClusterTelemetryProxyConfig;

TEST(KoraHttpProxyUtilTest, BuildsProxyUrlsFromTheRecord) {
  struct Row {
    const char* catches;
    std::optional<Record> record;
    std::optional<std::string> address;  // after the scheme; nullopt: no proxy
  };
  // Host and port are both required. Credentials depend on the user alone: a user without a
  // password keeps the colon, as in "a~b.c_d-e:@p:8080", and an empty user adds nothing.
  const Row rows[] = {
      {"no record", std::nullopt, std::nullopt},
      {"a host without a port", Record{.host = "proxy"}, std::nullopt},
      {"a port without a host", Record{.port = 3128}, std::nullopt},
      {"host and port only", Record{.host = "proxy", .port = 3128}, "proxy:3128"},
      {"an empty user adds no credentials", Record{.host = "p", .port = 1, .user = ""}, "p:1"},
      {"a user without a password", Record{.host = "p", .port = 8080, .user = "a~b.c_d-e"},
       "a~b.c_d-e:@p:8080"},
      {"a blank and a slash are percent-encoded",
       Record{.host = "proxy", .port = 3128, .user = "kora user", .password = "se/cret"},
       "kora%20user:se%2Fcret@proxy:3128"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    auto proxies = getProxies(row.record);
    ASSERT_EQ(proxies.has_value(), row.address.has_value());
    if (proxies) {
      // Both schemes lead to the same address; only the prefix differs.
      EXPECT_EQ(*proxies, (ProxyMap{{"http", "http://" + *row.address},
                                    {"https", "https://" + *row.address}}));
      EXPECT_NE(buildHttpProxyOpener(row.record), nullptr);
    } else {
      EXPECT_FALSE(getProxyHandler(row.record));
      EXPECT_EQ(buildHttpProxyOpener(row.record), nullptr);
    }
  }
}

class KoraHttpProxyUtilHttpAccessTest : public test::HclStoreFixture {};

TEST_F(KoraHttpProxyUtilHttpAccessTest, ChoosesTheTelemetryProxyTheGivenOneOrNone) {
  const Record telemetry{.host = "telemetry", .port = 1};
  const Record given{.host = "given", .port = 2};
  struct Row {
    const char* catches;
    std::optional<Record> telemetry;
    bool detectProxy;
    std::optional<Record> given;
    std::optional<std::string> used;  // the "http" proxy the client got
  };
  const Row rows[] = {
      {"detection takes the telemetry record", telemetry, true, given, "http://telemetry:1"},
      {"detection without a telemetry record goes direct", std::nullopt, true, given, std::nullopt},
      {"without detection the given record", telemetry, false, given, "http://given:2"},
      {"without detection or record, direct", telemetry, false, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    test::FakeHttpClients clients;
    clients.answers["http://feed/x"] = {"{}", {}};
    services->proxy = row.telemetry;
    test::LogCapture log;
    KoraHclUtil::_getHttpResponse("http://feed/x", row.detectProxy, row.given);
    ASSERT_EQ(clients.proxiesUsed.size(), 1u);
    const auto& used = clients.proxiesUsed[0];
    EXPECT_EQ(used.has_value(), row.used.has_value());
    if (used) {
      EXPECT_EQ(used->proxies.at("http"), *row.used);
    }
    EXPECT_EQ(log.contains("Download via proxy"), row.used.has_value());
  }
}

TEST_F(KoraHttpProxyUtilHttpAccessTest, HandsOutTheBodyInBlocksWithTheAnnouncedTotal) {
  struct Row {
    const char* catches;
    std::map<std::string, std::string> headers;
    std::uint64_t total;
  };
  const Row rows[] = {
      {"the announced length", {{"Content-Length", "12"}}, 12},
      {"no length announced", {}, 0},
      {"a length that is not a number", {{"Content-Length", "12 bytes"}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    test::FakeHttpClients clients;
    clients.answers["http://feed/x"] = {"hello world!", row.headers};
    auto contents = KoraHclUtil::_getContentsFromUrl("http://feed/x", 5, false, std::nullopt);
    std::vector<std::string> blocks;
    while (auto block = contents.next()) {
      blocks.push_back(block->first);
      EXPECT_EQ(block->second, row.total);
    }
    EXPECT_EQ(blocks, (std::vector<std::string>{"hello", " worl", "d!"}));
  }
  test::FakeHttpClients clients;
  test::LogCapture log;
  EXPECT_THROW(KoraHclUtil::_getContentsFromUrl("http://feed/missing", 5, false, std::nullopt),
               HttpError);
  EXPECT_TRUE(log.contains("Download failed: HTTP Error 404: Not Found"));
}

}  // namespace
}  // namespace kora
