// The command runner (against stand-in programs), lock polling, the thread group and the
// service's version files.

#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/json.hpp>
#include <cerrno>
#include <filesystem>
#include <future>
#include <thread>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/LogCapture.h"
#include "fakes/ScopedCommandRunner.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"
#include "support/KoraHealthStressOptions.h"
#include "support/KoraHealthUtil.h"

namespace kora {
namespace {

namespace util = KoraHealthUtil;

TEST(KoraHealthUtilRunCmdTest, RunOptionGoesRightAfterTheProgram) {
  struct Row {
    const char* what;
    bool useHostTmp;
    std::optional<int> securityDom;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"host tmp group by default", true, std::nullopt, {"/bin/x", "++group=host/tal/tmp", "a"}},
      {"nothing without group or domain", false, std::nullopt, {"/bin/x", "a"}},
      {"group and domain together", true, 3, {"/bin/x", "++group=host/tal/tmp,securitydom=3", "a"}},
      {"the domain alone keeps its run-option mark", false, 3, {"/bin/x", "++securitydom=3", "a"}},
  };
  for (const Row& row : rows) {
    auto runner = std::make_shared<test::RecordingCommandRunner>();
    test::ScopedCommandRunner installed(runner);
    std::vector<std::string> cmd{"/bin/x", "a"};
    util::RunCmdOptions options;
    options.use_host_tmp = row.useHostTmp;
    options.securityDom = row.securityDom;
    util::RunCmd(cmd, options);
    EXPECT_EQ(cmd, row.expected) << row.what;  // the caller's sequence changes in place
    ASSERT_EQ(runner->calls.size(), 1u) << row.what;
    EXPECT_EQ(runner->calls[0], row.expected) << row.what;
  }
}

TEST(KoraHealthUtilRunCmdTest, LogsTheCommandItsErrorAndItsOutput) {
  test::ScopedCommandRunner installed(test::fixtureTools("runner"));
  test::LogCapture log;
  std::vector<std::string> cmd{"/bin/tool", "status", "3"};
  CommandResult result = util::RunCmd(cmd);
  EXPECT_EQ(result.output, "out text\n");
  EXPECT_EQ(result.error, "err text\n");
  EXPECT_EQ(result.status, 3);  // a failing command is no failure of the runner
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Cmd: ['/bin/tool', 'status', '3']",
                                                   "Err: [err text\n]", "Got: [out text\n]"}));
  log.clear();
  util::RunCmdOptions quiet;
  quiet.log_enable = false;
  util::RunCmd(cmd, quiet);
  EXPECT_TRUE(log.texts().empty());
}

TEST(KoraHealthUtilRunCmdTest, ArgumentsReachTheProgramAsGiven) {
  test::ScopedCommandRunner installed(test::fixtureTools("runner"));
  std::vector<std::string> cmd{"/bin/tool", "args", "two words", "$(id)", "; true", ""};
  // The run option is the facility's, not the program's.
  EXPECT_EQ(util::RunCmd(cmd).output, "two words\n$(id)\n; true\n\n");
  EXPECT_EQ(util::RunCmd(std::string("/bin/tool  args a\tb")).output, "a\nb\n");
}

TEST(KoraHealthUtilRunCmdTest, TimeOutKillsTheCommand) {
  test::ScopedCommandRunner installed(test::fixtureTools("runner"));
  std::vector<std::string> cmd{"/bin/tool", "hang"};
  util::RunCmdOptions options;
  options.timeout = 0.5;
  CommandResult result = util::RunCmd(cmd, options);
  EXPECT_EQ(result.status, -9);
  EXPECT_EQ(result.output, "started\n");
  EXPECT_EQ(result.error, "Timed out after 0.5 seconds");
}

TEST(KoraHealthUtilRunCmdTest, StatusOfASignalledCommandIsTheNegatedSignal) {
  test::ScopedCommandRunner installed(test::fixtureTools("runner"));
  EXPECT_EQ(util::RunCmd(std::string("/bin/tool signal")).status, -15);
}

TEST(KoraHealthUtilRunCmdTest, OffTheHostNothingRuns) {
  std::vector<std::string> cmd{"/bin/localcli", "system", "version", "get"};
  test::expectThrowMessage<KoraError>(
      [&] { util::RunCmd(cmd); },
      "Cannot run /bin/localcli: the command facility exists only on a Tovra host");
  EXPECT_FALSE(commandRunner()->present());
  EXPECT_THROW(util::RunLocalCli({"system", "version", "get"}), KoraError);
}

TEST(KoraHealthUtilRunLocalCliTest, ParsesTheOutputWhateverTheStatus) {
  test::ScopedCommandRunner installed(test::fixtureTools("host"));
  test::LogCapture log;
  boost::json::value devices = util::RunLocalCli({"nvme", "device", "list"});
  EXPECT_EQ(devices.at(0).at("HBA Name"), "hnhba1");
  EXPECT_TRUE(log.contains("Cmd: ['/bin/localcli', '--formatter=json', 'nvme', 'device', 'list']"));
  EXPECT_THROW(util::RunLocalCli({"storage", "core", "device", "smart", "get", "-d", "hn.gone"}),
               KoraError);  // no output to parse
  EXPECT_TRUE(
      log.containsPart("runcommand return: [Error: Unable to get device hn.gone: not found"));
}

/// Holds a lock on another thread (a mutex may not be tried by its owner) until it goes away.
class LockHolder {
 public:
  // Returns once the new thread really has the lock, signalled through held_; without that wait a
  // test could take the lock first. The thread then sleeps on the release future, which it owns
  // through the capture.
  explicit LockHolder(std::mutex& lock) {
    std::future<void> held = held_.get_future();
    thread_ = std::thread([&lock, this, release = release_.get_future()] {
      std::lock_guard hold(lock);
      held_.set_value();
      release.wait();
    });
    held.wait();
  }
  // The signal must come before the join, or the join would wait forever. Joining here also keeps
  // both promises alive for as long as the thread uses them.
  ~LockHolder() {
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> held_, release_;
  std::thread thread_;
};

TEST(KoraHealthUtilTrylockTest, GivesUpWhenTheLockStaysHeld) {
  std::mutex lock;
  EXPECT_TRUE(util::trylock(lock, 0.3));
  lock.unlock();
  {
    LockHolder holder(lock);
    test::expectThrowMessage<util::TimeoutError>(
        [&] { util::trylock(lock, 0.3); },
        "Can not acquire lock within 0.3 seconds, please try it again.");
    EXPECT_FALSE(util::trylock(lock, 0.2, false));
    test::expectThrowMessage<util::TimeoutError>([&] { util::trylock(lock, 0, true, "busy"); },
                                                 "busy");
  }
  EXPECT_FALSE(util::trylock(lock, 0, false));  // a time-out of 0 makes no try at all
}

TEST(KoraHealthUtilTrylockTest, ScopeReleasesTheLockAlsoOnFailure) {
  std::mutex lock;
  try {
    util::TryLockTimeout hold(lock, 1);
    throw KoraError("guarded code failed");
  } catch (const KoraError&) {
  }
  ASSERT_TRUE(lock.try_lock());
  lock.unlock();
  LockHolder holder(lock);
  test::expectThrowMessage<util::TimeoutError>(
      [&] { util::TryLockTimeout again(lock, 0.1); },
      "Can not acquire lock within 0.1 seconds, please try it again.");
}

TEST(KoraHealthUtilThreadMonitorTimeoutTest, WaitsForEveryWorker) {
  util::ThreadMonitorTimeout monitor;
  EXPECT_TRUE(monitor.waitFinishTimeout(0));  // nothing spawned
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto worker = monitor.spawnMonitorThread([released] { released.wait(); }, "worker");
  EXPECT_EQ(monitor.threadNum(), 1);  // counted when spawned, before it starts
  worker.start();
  auto failing =
      monitor.spawnMonitorThreadAndStart([] { throw KoraError("worker failed"); }, "failing");
  failing.join();
  EXPECT_FALSE(monitor.waitFinishTimeout(0.2));
  test::LogCapture log;
  release.set_value();
  EXPECT_TRUE(monitor.waitFinishTimeout(5));
  worker.join();
  EXPECT_EQ(monitor.threadNum(), 0);
  EXPECT_TRUE(log.contains("event is notified."));
}

TEST(KoraHealthUtilThreadMonitorTimeoutTest, TheThreadCarriesItsNameCutToWhatTheSystemKeeps) {
  util::ThreadMonitorTimeout monitor;
  struct Row {
    std::string name;
    std::string seen;  // as the system reports it
  } rows[] = {
      {"worker", "worker"},
      {"kora-health-monitor", "kora-health-mon"},    // 15 bytes is all a thread name holds
      {"kora-monitor-w\xc3\xa9", "kora-monitor-w"},  // never half a character
  };
  for (const Row& row : rows) {
    std::string seen;
    auto thread = monitor.spawnMonitorThreadAndStart(
        [&seen] {
          char name[16] = {};
          pthread_getname_np(pthread_self(), name, sizeof name);
          seen = name;
        },
        row.name);
    thread.join();
    EXPECT_EQ(seen, row.seen) << row.name;
    EXPECT_EQ(thread.name(), row.name);
  }
}

TEST(KoraHealthUtilThreadMonitorTimeoutTest, AWorkerAssignedOverAStartedOneWaitsForItFirst) {
  util::ThreadMonitorTimeout monitor;
  int runs = 0;
  auto worker = monitor.spawnMonitorThreadAndStart([&runs] { ++runs; }, "first");
  worker = monitor.spawnMonitorThread([&runs] { ++runs; }, "second");
  EXPECT_EQ(runs, 1);  // the first was joined before it was replaced
  EXPECT_EQ(worker.name(), "second");
  worker.start();
  worker.join();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(monitor.waitFinishTimeout(0));
}

class KoraHealthUtilVersionTest : public ::testing::Test {
 protected:
  void SetUp() override { util::setVersionDirectory(dir_.path()); }
  // The version directory and the stress options outlive a single test, so both are put back;
  // otherwise an overwritten version would show up in later tests.
  void TearDown() override {
    util::setVersionDirectory({});
    KoraHealthStressOptions::reset();
  }
  test::TempDir dir_;
};

TEST_F(KoraHealthUtilVersionTest, ReadsTheVersionFiles) {
  writeFile((dir_ / "KORA_VERSION").string(), "8.0.3 build 42\n");
  writeFile((dir_ / "KORA_PATCH_NUMBER").string(), " 7\n");
  EXPECT_EQ(util::GetSystemVersion(), "8.0.3");
  EXPECT_EQ(util::GetSystemVersion(true), "8.0.3 build 42");
  EXPECT_EQ(util::GetSystemPatchNumber(), "7");
  KoraHealthStressOptions::set("kora.health.system.version.overwrite", "9.9.9 test");
  EXPECT_EQ(util::GetStressOptionsVersion(), "9.9.9 test");
  EXPECT_EQ(util::GetSystemVersion(), "9.9.9 test");
}

TEST_F(KoraHealthUtilVersionTest, MissingFilesGiveTheDefaults) {
  test::LogCapture log;
  EXPECT_EQ(util::GetStressOptionsVersion(), std::nullopt);
  EXPECT_EQ(util::GetSystemVersion(), "0.0.0");
  EXPECT_EQ(util::GetSystemPatchNumber(), "0");
  EXPECT_TRUE(log.contains("cannot find the version file " + (dir_ / "KORA_VERSION").string() +
                           ", return default version"));
}

}  // namespace
}  // namespace kora
