/*
 * Checks the loop that refreshes the stored hardware list in the background, and the services it
 * downloads through. Most cases call KoraHclUpdateMain on the test's own thread with a RoundClock,
 * whose sleep() returns at once and runs a callback; the callback changes settings between rounds
 * and finally stops the loop, without which it would not return. Two cases start the real thread
 * and synchronise through a condition variable or promises. The feed cases put a loopback server,
 * and once a proxy, behind StandaloneHclUpdaterServices and look at the stored list.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"
#include "fakes/LoopbackServer.h"
#include "fakes/ScopedHealthConfig.h"
#include "fakes/TinyProxy.h"
#include "hcl/KoraHclAutoUpdater.h"
#include "sim/HclFeedServer.h"
#include "support/Clock.h"
#include "support/Errors.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

using test::LogCapture;

// Counts the updater's waits and lets the test act at each one instead of waiting.
class RoundClock : public Clock {
 public:
  double now() const override { return 0; }
  double monotonic() const override { return 0; }
  double threadCpuTime() const override { return 0; }
  void sleep(double seconds) override {
    // The wait is recorded before the callback runs, so the callback gets round numbers that start
    // at 1, and rounds() already includes the current one.
    sleeps.push_back(seconds);
    if (onSleep) onSleep(static_cast<int>(sleeps.size()));
  }
  /// Rounds finished so far.
  int rounds() const { return static_cast<int>(sleeps.size()); }

  std::vector<double> sleeps;
  std::function<void(int)> onSleep;
};

class FakeUpdaterServices : public KoraHclUpdaterServices {
 public:
  explicit FakeUpdaterServices(const RoundClock& clock) : clock_(clock) {}
  std::vector<std::string> trackedClusters() override {
    // An empty optional stands for a health object that is not there, which differs from an empty
    // vector: that means it is there but tracks no cluster.
    if (!clusters) throw KoraError("health object not registered");
    return *clusters;
  }
  std::string networkStatus() override {
    if (!status) throw KoraError("network check unavailable");
    return *status;
  }
  void updateHclDb() override {
    // Recorded before the possible throw below, so failed downloads are counted too.
    downloads.push_back(clock_.rounds());
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    {
      // The name is published under the mutex because a test may be waiting for it on another
      // thread.
      std::lock_guard guard(mutex);
      threadName = name;
      downloaded.notify_all();
    }
    if (failDownload) throw KoraError("feed unreachable");
  }

  std::optional<std::vector<std::string>> clusters = std::vector<std::string>{"domain-c7"};
  std::optional<std::string> status = "green";
  bool failDownload = false;
  /// The round each download happened in (0: the first update).
  std::vector<int> downloads;
  std::mutex mutex;
  std::condition_variable downloaded;
  std::string threadName;

 private:
  // Only a reference is held, so the clock must outlive these services. In the fixture the clock
  // is declared first and is therefore destroyed later.
  const RoundClock& clock_;
};

void setGeneral(const std::string& key, const std::string& value) {
  KoraHealthConfig::setKoraHealthConfig(
      "General",
      std::vector<std::pair<std::string, std::optional<ConfigValue>>>{{key, ConfigValue(value)}});
}

class KoraHclAutoUpdaterTest : public test::HclStoreFixture {
 protected:
  // Runs the loop on this thread for `rounds` rounds.
  void run(int rounds, std::function<void(int)> atRound = {}) {
    // The round's own action runs before the stop check, so it still takes place in the last
    // round. The lambda replaces any callback set earlier.
    clock->onSleep = [&, rounds, atRound](int round) {
      if (atRound) atRound(round);
      if (round >= rounds) updater.stop();
    };
    updater.KoraHclUpdateMain();
  }

  test::ScopedHealthConfig config;
  std::shared_ptr<RoundClock> clock = std::make_shared<RoundClock>();
  std::shared_ptr<FakeUpdaterServices> fake = std::make_shared<FakeUpdaterServices>(*clock);
  // Built from the two members above, so it has to stay declared after them.
  KoraHclAutoUpdater updater{fake, clock};
};

TEST_F(KoraHclAutoUpdaterTest, DownloadsAtStartAndThenInEvery61stRound) {
  EXPECT_EQ(updater.hclInterval(), 60);
  EXPECT_EQ(updater.hclUpdateHealth(), "green");
  EXPECT_EQ(updater.autoHclUpdateTestId, "autohclupdate");
  run(130);
  // An interval of 60 counts down over 60 rounds and the download comes in the round after that.
  // Round 61 has 60 waits behind it, and 61 rounds later round 122 has 121. The next would be
  // round 183, beyond the 130 run here. The 0 is the first update, made before any wait.
  EXPECT_EQ(fake->downloads, (std::vector<int>{0, 60, 121}));
  EXPECT_EQ(clock->sleeps, std::vector<double>(130, 60.0));
}

TEST_F(KoraHclAutoUpdaterTest, NoAccessOrNoClusterKeepsTheCountdown) {
  // Set before the loop starts, so even the first update is skipped and the download list stays
  // empty to the end.
  setGeneral("enableInternetAccess", "no");
  run(100, [&](int round) {
    // From here on access is allowed but no cluster is tracked, so the second reason for not
    // counting takes over from the first. The countdown must stay at 60 through both halves.
    if (round == 70) {
      EXPECT_EQ(updater.countdown(), 60);
      setGeneral("enableInternetAccess", "TRUE");
      fake->clusters = std::vector<std::string>{};
    }
  });
  EXPECT_TRUE(fake->downloads.empty());
  EXPECT_EQ(updater.countdown(), 60);
}

TEST_F(KoraHclAutoUpdaterTest, AChangedIntervalTakesEffectAtOnceAndBadOnesAreIgnored) {
  LogCapture log;
  // The callback runs during a round's wait, so a value set in round 5 is first seen in round 6.
  // The 0 and the -5 set earlier must not cause a download before that.
  run(12, [&](int round) {
    if (round == 2) setGeneral("hclUpdateInterval", "0");
    if (round == 3) setGeneral("hclUpdateInterval", "-5");
    if (round == 5) setGeneral("hclUpdateInterval", "1");
  });
  // Rounds are numbered from 1; a download in round 6 is recorded after 5 waits.
  EXPECT_EQ(fake->downloads.at(1), 5);
  EXPECT_EQ(updater.hclInterval(), 1);
  EXPECT_TRUE(log.contains("Update HCL interval to 1"));
  // With an interval of 1 the countdown takes one round and the download the next, so downloads
  // come in every second round: 6, 8, 10 and 12, recorded after 5, 7, 9 and 11 waits.
  EXPECT_EQ(fake->downloads, (std::vector<int>{0, 5, 7, 9, 11}));
}

TEST_F(KoraHclAutoUpdaterTest, FailuresSetTheHealthFromTheNetworkCheck) {
  setGeneral("hclUpdateInterval", "1");
  LogCapture log;
  struct Row {
    std::optional<std::string> status;
    const char* health;
  };
  // A failed download is blamed on the updater only if the network is green, which gives yellow.
  // With a red network, or a network check that itself throws, the health becomes set_skipped.
  const Row rows[] = {{"green", "yellow"}, {"red", "set_skipped"}, {std::nullopt, "set_skipped"}};
  fake->failDownload = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.health);
    fake->status = row.status;
    // One round per case: the first update fails, then the round's download fails.
    KoraHclAutoUpdater again(fake, clock);
    // The callback refers to an updater local to this iteration, so it must be set anew for each
    // updater before its loop runs.
    clock->onSleep = [&](int) { again.stop(); };
    again.KoraHclUpdateMain();
    EXPECT_EQ(again.hclUpdateHealth(), row.health);
  }
  EXPECT_TRUE(log.containsPart("Failed to do the first time update of HCL DB"));
  EXPECT_TRUE(log.containsPart("Failed to update KORA HCL"));
  EXPECT_TRUE(log.containsPart("Failed to check network status"));

  fake->failDownload = false;
  KoraHclAutoUpdater healthy(fake, clock);
  clock->onSleep = [&](int) { healthy.stop(); };
  healthy.KoraHclUpdateMain();
  EXPECT_EQ(healthy.hclUpdateHealth(), "green");

  // Not a number. Downloads would succeed now, so the yellow health comes from the unreadable
  // interval alone, with the network check green.
  setGeneral("hclUpdateInterval", "soon");
  fake->status = "green";
  KoraHclAutoUpdater unreadable(fake, clock);
  clock->onSleep = [&](int) { unreadable.stop(); };
  unreadable.KoraHclUpdateMain();
  EXPECT_EQ(unreadable.hclUpdateHealth(), "yellow");
}

TEST_F(KoraHclAutoUpdaterTest, WaitsWhileTheHealthObjectIsMissing) {
  // From now on trackedClusters() throws, which the loop must survive in each round.
  fake->clusters.reset();
  LogCapture log;
  run(3);
  EXPECT_TRUE(log.contains("Skip HCL auto update as Kora health MO is not yet initialized"));
  EXPECT_EQ(clock->sleeps, std::vector<double>(3, 60.0));
  // The first update does not ask for clusters, so it still happens. The rounds after it neither
  // download nor count down.
  EXPECT_EQ(fake->downloads, std::vector<int>{0});
  EXPECT_EQ(updater.countdown(), 60);
}

TEST_F(KoraHclAutoUpdaterTest, TheThreadStartsNamedAndStopsAtOnce) {
  // The fixture's clock only serves to number the downloads here. The updater below is given no
  // clock, so it does not advance this one, and its waits are real.
  auto recorder = std::make_shared<FakeUpdaterServices>(*clock);
  LogCapture log;
  auto threaded = std::make_unique<KoraHclAutoUpdater>(recorder);
  threaded->startKoraHclUpdater();
  {
    std::unique_lock lock(recorder->mutex);
    // The predicate covers a download that finished before this wait began; its notification would
    // otherwise be missed.
    ASSERT_TRUE(recorder->downloaded.wait_for(lock, std::chrono::seconds(30),
                                              [&] { return !recorder->threadName.empty(); }));
    EXPECT_EQ(recorder->threadName, "HclAutoUpdater");
  }
  EXPECT_TRUE(log.contains("Start KORA HCL Update Daemon Thread..."));
  // Stopping cuts the minute's wait short; the destructor joins a thread that is already done.
  threaded->stop();
  threaded.reset();
  // The download was recorded before the thread took the mutex to publish its name, so the wait
  // above makes the entry visible here. A second entry would mean that stopping had let another
  // round download.
  EXPECT_EQ(recorder->downloads.size(), 1u);
}

// A download that lasts until the test lets it end; says when it has begun and when the loop
// has let go of it.
class SlowDownloadServices : public KoraHclUpdaterServices {
 public:
  explicit SlowDownloadServices(std::promise<void> gone) : gone_(std::move(gone)) {}
  // Runs when the last shared pointer is released, which tells the test that the loop's thread no
  // longer holds the services.
  ~SlowDownloadServices() override { gone_.set_value(); }
  std::vector<std::string> trackedClusters() override { return {"domain-c7"}; }
  std::string networkStatus() override { return "green"; }
  void updateHclDb() override {
    // A promise can be fulfilled only once, so this class supports a single download; a second
    // call would throw.
    began.set_value();
    finish.wait();
  }

  std::promise<void> began;
  std::shared_future<void> finish;

 private:
  std::promise<void> gone_;
};

TEST_F(KoraHclAutoUpdaterTest, StoppingDoesNotWaitForADownload) {
  std::promise<void> release;
  std::promise<void> gone;
  // The future has to be taken before the promise is moved into the services.
  std::future<void> servicesGone = gone.get_future();
  auto slow = std::make_shared<SlowDownloadServices>(std::move(gone));
  // Set before the thread starts, as the download waits on it and an empty future cannot be waited
  // on.
  slow->finish = release.get_future().share();
  std::future<void> began = slow->began.get_future();
  // The pointer is moved, not copied. If the test kept a reference, the services would outlive the
  // thread and servicesGone would not become ready.
  auto threaded = std::make_unique<KoraHclAutoUpdater>(std::move(slow));
  threaded->startKoraHclUpdater();
  ASSERT_EQ(began.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  // The updater goes away while its first download hangs on the network.
  std::future<void> stopped = std::async(std::launch::async, [&] { threaded.reset(); });
  // Read before the download is released, so a true value proves that the destructor returned
  // while the download was still hanging.
  const bool returned = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Released whatever the outcome. The future from std::async blocks in its destructor, so a
  // destructor still waiting for the download would otherwise hang the test instead of failing it.
  release.set_value();
  EXPECT_TRUE(returned);
  // The thread ends on its own once the download returns, letting go of what it held.
  EXPECT_EQ(servicesGone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

class KoraHclAutoUpdaterFeedTest : public test::HclStoreFixture {
 protected:
  void TearDown() override {
    // The feed stops before its server is destroyed, and the base fixture cleans up last. A test
    // that never called serve() has no feed.
    if (feed) feed->stop();
    server.reset();
    test::HclStoreFixture::TearDown();
  }

  void serve(const std::string& list) {
    feedConfig.documentFile = dir / "feed.json";
    // The list is written before the feed that reads it is mounted.
    writeFile(feedConfig.documentFile.string(), list);
    server = std::make_unique<test::LoopbackServer>(
        [&](httplib::Server& s) { feed = sim::mountHclFeed(s, feedConfig); });
  }

  void storeProxy(int port, const std::optional<std::string>& user = {},
                  const std::optional<std::string>& password = {}) {
    std::vector<std::pair<std::string, std::optional<ConfigValue>>> values = {
        {"proxyHost", ConfigValue("127.0.0.1")}, {"proxyPort", ConfigValue(std::int64_t{port})}};
    // Credentials are stored only if given, so a proxy without a login leaves both keys out.
    if (user) values.emplace_back("proxyUser", ConfigValue(*user));
    if (password) values.emplace_back("proxyPassword", ConfigValue(*password));
    KoraHealthConfig::setKoraHealthConfig("PhoneHome", values);
  }

  test::ScopedHealthConfig config;
  sim::HclFeedConfig feedConfig;
  std::unique_ptr<test::LoopbackServer> server;
  std::shared_ptr<sim::HclFeed> feed;
};

TEST_F(KoraHclAutoUpdaterFeedTest, DownloadsThroughTheStoredProxy) {
  test::TinyProxy proxy("kora", "p.ss-1");
  serve(test::feedList());
  storeProxy(proxy.port(), "kora", "p.ss-1");
  LogCapture log;
  StandaloneHclUpdaterServices standalone(server->url(feedConfig.path));
  standalone.updateHclDb();
  EXPECT_EQ(currentModel(), "Pelra N730");
  // One update makes two requests, and both must have gone through the proxy.
  EXPECT_EQ(feed->proxiedRequests(), 2);
  EXPECT_TRUE(log.contains("Download via proxy"));
  // The log may mention the proxy but must not contain its password.
  EXPECT_EQ(log.text().find("p.ss-1"), std::string::npos);
}

TEST_F(KoraHclAutoUpdaterFeedTest, AFailedDownloadKeepsTheListAndItsFile) {
  serve(test::feedList());
  StandaloneHclUpdaterServices standalone(server->url(feedConfig.path));
  standalone.updateHclDb();
  // Kept from the good download, to show later that the failed one did not touch the file.
  const std::string file = readFile(dbFile.string());

  feedConfig.errorStatus = 0;
  feedConfig.notJson = true;
  feedConfig.faultTarget = sim::FeedFaultTarget::Document;
  // The document also gets newer content. A download that wrongly accepted the answer would then
  // change the current model or the file.
  writeFile(feedConfig.documentFile.string(), test::feedList("March 1, 2024, 10:00 AM PST", "new"));
  feed->configure(feedConfig);
  EXPECT_ANY_THROW(standalone.updateHclDb());
  EXPECT_EQ(currentModel(), "Pelra N730");
  EXPECT_EQ(readFile(dbFile.string()), file);

  // Outside the service the loop never finds a cluster, so only the first update downloads.
  auto clock = std::make_shared<RoundClock>();
  KoraHclAutoUpdater updater(
      std::make_shared<StandaloneHclUpdaterServices>(server->url(feedConfig.path)), clock);
  clock->onSleep = [&](int) { updater.stop(); };
  LogCapture log;
  // The feed still answers with a bad document, so this first update fails as well and the list
  // must survive it too.
  updater.KoraHclUpdateMain();
  EXPECT_TRUE(log.contains("Skip HCL auto update as Kora health MO is not yet initialized"));
  EXPECT_EQ(currentModel(), "Pelra N730");
}

}  // namespace
}  // namespace kora
