// The fleet's visits against fake hosts: the order by version, the lanes of --parallel, the
// pauses, a host that does not answer its version query, and an interrupt in the middle of a run.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/visits/FleetVisits.h"
#include "binding/BindingErrors.h"
#include "fakes/FakeHostVisitor.h"
#include "fakes/ScriptedConsole.h"
#include "support/Errors.h"

namespace kora {
namespace {

using test::FakeHostVisitor;
using Host = FakeHostVisitor::Host;

// There is no line break at the end, so two pauses show up as this text twice in a row.
constexpr const char* kPause = "Please review error. Press ENTER to continue ...";

struct Mode {
  unsigned parallel;
  bool unattended;
};

RunArguments argumentsFor(std::vector<std::string> hostnames, Mode mode) {
  RunArguments args;
  args.hostname = std::move(hostnames);
  args.parallel = mode.parallel;
  args.non_interactive = mode.unattended;
  return args;
}

// Keeps the order of the visits, so one comparison checks both the outcomes and their sequence.
std::vector<std::string> fragmentsOf(const std::vector<RenderedHost>& visits) {
  std::vector<std::string> fragments;
  for (const RenderedHost& visit : visits) fragments.push_back(visit.fragment);
  return fragments;
}

std::string modeName(Mode mode) {
  return fmt::format("--parallel {}{}", mode.parallel, mode.unattended ? " --non-interactive" : "");
}

// One lane and three, each watched and unattended. A test that loops over these expects the same
// in each mode unless it branches on it.
const Mode kModes[] = {{1, false}, {1, true}, {3, false}, {3, true}};

TEST(FleetVisitsTest, NewestVersionFirstAsTextAndEqualVersionsInTheOrderGiven) {
  for (Mode mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    // Versions sort as text, descending: 8.0.1, then 6.7.0, then 10.0.0, because the character 1
    // comes before 6 and 8. Hosts a and d tie and keep the order of the arguments.
    FakeHostVisitor hosts({{"a", {.version = "8.0.1"}},
                           {"b", {.version = "10.0.0"}},
                           {"c", {.version = "6.7.0"}},
                           {"d", {.version = "8.0.1"}}});
    const RunArguments args = argumentsFor({"a", "b", "c", "d"}, mode);
    test::ScriptedConsole console;
    FleetVisits fleet(args, hosts);
    EXPECT_EQ(fleet.Order(), (std::vector<std::string>{"a", "d", "c", "b"}));
    EXPECT_EQ(fragmentsOf(fleet.VisitAll(console)),
              (std::vector<std::string>{"checked a", "checked d", "checked c", "checked b"}));
    EXPECT_EQ(hosts.visited().size(), 4u);
    EXPECT_EQ(console.written, "");
  }
}

TEST(FleetVisitsTest, ARunThatEndsBeforeItsOrderVisitsNoHost) {
  // The list never loads: the hosts were asked for their versions, and none was logged in to.
  for (Mode mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    FakeHostVisitor hosts({{"a", {.version = "1"}}, {"b", {.version = "2"}}});
    const RunArguments args = argumentsFor({"a", "b"}, mode);
    { FleetVisits fleet(args, hosts); }
    // The braces end the fleet before these checks without a call to Order: the version queries
    // are made all the same, but no visit begins until the order is asked for.
    EXPECT_EQ(hosts.asked().size(), 2u);
    EXPECT_TRUE(hosts.visited().empty());
  }
}

TEST(FleetVisitsTest, OneAfterAnotherTheRunVisitsEachHostItself) {
  FakeHostVisitor hosts(
      {{"a", {.version = "3"}}, {"b", {.version = "2"}}, {"c", {.version = "1"}}});
  const RunArguments args = argumentsFor({"a", "b", "c"}, {1, true});
  test::ScriptedConsole console;
  FleetVisits fleet(args, hosts);
  fleet.Order();
  // With one lane Order begins no visit; they wait for VisitAll and run on the calling thread, as
  // the thread ids below confirm.
  EXPECT_TRUE(hosts.visited().empty()) << "a visit began before the run asked for it";
  fleet.VisitAll(console);
  EXPECT_EQ(hosts.visited(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(hosts.visitThreads(), std::vector<std::thread::id>(3, std::this_thread::get_id()));
  EXPECT_EQ(hosts.mostAtOnce(), 1u);
}

TEST(FleetVisitsTest, ParallelVisitsRunInAsManyLanesAsAsked) {
  std::map<std::string, Host> table;
  std::vector<std::string> names;
  for (int i = 0; i < 7; ++i) {
    names.push_back(fmt::format("host{}", i));
    // Versions run from 9 down to 3, one digit each, so the text order is the order of the names.
    // A held visit waits until Release, which keeps the lanes full.
    table[names.back()] = {.version = fmt::format("{}", 9 - i), .held = true};
  }
  FakeHostVisitor hosts(table);
  const RunArguments args = argumentsFor(names, {3, true});
  test::ScriptedConsole console;
  FleetVisits fleet(args, hosts);
  EXPECT_EQ(fleet.Order(), names);
  // Every visit waits, so each lane holds one host.
  ASSERT_TRUE(hosts.WaitForVisits(3));
  std::vector<std::string> begun = hosts.visited();
  // Lanes begin their hosts in no fixed order, so the first three are sorted before they are
  // compared.
  std::sort(begun.begin(), begun.end());
  EXPECT_EQ(begun, (std::vector<std::string>(names.begin(), names.begin() + 3)));
  // This has to come before VisitAll, which would otherwise wait for visits that cannot end.
  hosts.Release();
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back("checked " + name);
  EXPECT_EQ(fragmentsOf(fleet.VisitAll(console)), expected);
  EXPECT_EQ(hosts.mostAtOnce(), 3u);
  for (std::thread::id thread : hosts.visitThreads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(FleetVisitsTest, ParallelVisitsGoNoFurtherThanSixtyFourHostsAheadOfTheRun) {
  // A run held up before it tells its first visit (at a prompt, say) logs in to no more hosts.
  std::map<std::string, Host> table;
  std::vector<std::string> names;
  for (int i = 0; i < 80; ++i) {
    names.push_back(fmt::format("host{:02}", i));
    // Versions 99 down to 20 have two digits each, so sorting them as text keeps the hosts in the
    // order of their names.
    table[names.back()] = {.version = fmt::format("{:02}", 99 - i)};
  }
  FakeHostVisitor hosts(table);
  // There are as many lanes as hosts, so what stops the visits at 64 is the limit ahead of the run
  // and not a shortage of lanes.
  const RunArguments args = argumentsFor(names, {80, true});
  test::ScriptedConsole console;
  FleetVisits fleet(args, hosts);
  fleet.Order();
  ASSERT_TRUE(hosts.WaitForVisits(64));
  EXPECT_EQ(hosts.visited().size(), 64u);
  // Taking in the visits moves the limit on, and the remaining 16 hosts follow.
  EXPECT_EQ(fleet.VisitAll(console).size(), 80u);
  EXPECT_EQ(hosts.visited().size(), 80u);
}

TEST(FleetVisitsTest, AWatchedRunPausesAtOnceOneAfterAnotherAndOnceAfterParallelVisits) {
  struct Row {
    Mode mode;
    // What the console showed as the last host's visit began.
    std::string shownBeforeTheLastVisit;
    std::string shown;
  };
  // Hosts a and b fail. One watched lane pauses after each failure, so both pauses are out before
  // c begins; three lanes pause once for both, after the visits. Unattended runs do not pause.
  const Row rows[] = {
      {{1, false}, std::string(kPause) + kPause, std::string(kPause) + kPause},
      {{3, false}, "", kPause},
      {{1, true}, "", ""},
      {{3, true}, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(modeName(row.mode));
    FakeHostVisitor hosts({{"a", {.version = "3", .visitFailure = "no answer"}},
                           {"b", {.version = "2", .visitFailure = "no answer"}},
                           {"c", {.version = "1"}}});
    const RunArguments args = argumentsFor({"a", "b", "c"}, row.mode);
    test::ScriptedConsole console({"", ""});
    std::string shownBeforeTheLastVisit;
    // With --parallel the last visit may begin on another thread while the first are told.
    if (row.mode.parallel == 1) {
      // With one lane the hook runs on this thread, so it can read the console without a race. In
      // the parallel rows the string stays empty, as their expected value is.
      hosts.onVisit = [&](const std::string& hostname) {
        if (hostname == "c") shownBeforeTheLastVisit = console.written;
      };
    }
    FleetVisits fleet(args, hosts);
    fleet.Order();
    std::vector<RenderedHost> visits = fleet.VisitAll(console);
    EXPECT_EQ(fragmentsOf(visits), (std::vector<std::string>{"failed a", "failed b", "checked c"}));
    EXPECT_EQ(shownBeforeTheLastVisit, row.shownBeforeTheLastVisit);
    EXPECT_EQ(console.written, row.shown);
  }
}

TEST(FleetVisitsTest, AHostThatDoesNotAnswerIsVisitedLastUnattendedAndEndsAWatchedRun) {
  for (Mode mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    FakeHostVisitor hosts({{"a", {.version = "1"}},
                           {"b", {.versionFailure = "Connection refused"}},
                           {"c", {.version = "2"}}});
    const RunArguments args = argumentsFor({"a", "b", "c"}, mode);
    test::ScriptedConsole console;
    FleetVisits fleet(args, hosts);
    // A watched run stops in Order at the host without a version, before it visits those that
    // answered. An unattended run goes on and places that host last, behind the lowest version.
    if (!mode.unattended) {
      try {
        fleet.Order();
        ADD_FAILURE() << "no failure";
      } catch (const KoraError& e) {
        EXPECT_EQ(std::string(e.what()), "Something wrong with host: b");
      }
      EXPECT_TRUE(hosts.visited().empty());
      continue;
    }
    EXPECT_EQ(fleet.Order(), (std::vector<std::string>{"c", "a", "b"}));
    std::vector<RenderedHost> visits = fleet.VisitAll(console);
    ASSERT_EQ(visits.size(), 3u);
    EXPECT_EQ(visits[0].fragment, "checked c");
    EXPECT_EQ(visits[1].fragment, "checked a");
    // The failed version query supplies the result for b, with the same error text.
    EXPECT_EQ(visits[2].fragment, RenderHostError("b", "Connection refused"));
    EXPECT_EQ(visits[2].result.error, "Connection refused");
    std::vector<std::string> visited = hosts.visited();
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "c"}))
        << "the host that did not answer is not visited";
    EXPECT_EQ(console.written, "");
  }
}

TEST(FleetVisitsTest, AnInterruptKeepsTheVisitsDoneAndLeavesTheRestNotChecked) {
  // The fragment does not depend on the host's name, so the one made for x stands for b, c and d.
  const std::string interrupted = InterruptedVisit("x").fragment;
  for (unsigned parallel : {1u, 2u}) {
    SCOPED_TRACE(parallel);
    // One after another, the interrupt comes as b's visit begins; with two lanes, once b and c
    // wait and a is done. Either way d is never visited.
    FakeHostVisitor hosts({{"a", {.version = "4"}},
                           {"b", {.version = "3", .held = true}},
                           {"c", {.version = "2", .held = true}},
                           {"d", {.version = "1"}}});
    const RunArguments args = argumentsFor({"a", "b", "c", "d"}, {parallel, false});
    test::ScriptedConsole console;
    FleetVisits fleet(args, hosts);
    if (parallel == 1) {
      // The hook needs the fleet, so it is set after construction, but before the visits begin.
      // Host b is held and Release is not called, so the interrupt itself has to end its wait.
      hosts.onVisit = [&](const std::string& hostname) {
        if (hostname == "b") fleet.Interrupt();
      };
    }
    fleet.Order();
    if (parallel > 1) {
      // With two lanes a third visit can begin only once a is done, so three begun visits mean
      // that b and c hold both lanes and d has not started.
      ASSERT_TRUE(hosts.WaitForVisits(3));
      fleet.Interrupt();
    }
    std::vector<RenderedHost> visits = fleet.VisitAll(console);
    // VisitAll still returns an entry for each host, and b counts as interrupted though its visit
    // had begun.
    EXPECT_EQ(fragmentsOf(visits),
              (std::vector<std::string>{"checked a", interrupted, interrupted, interrupted}));
    for (std::size_t i = 1; i < visits.size(); ++i) EXPECT_TRUE(visits[i].result.interrupted);
    std::vector<std::string> visited = hosts.visited();
    std::sort(visited.begin(), visited.end());
    const std::vector<std::string> expected = parallel == 1
                                                  ? std::vector<std::string>{"a", "b"}
                                                  : std::vector<std::string>{"a", "b", "c"};
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(console.written, "") << "an interrupted run does not pause";
  }
}

}  // namespace
}  // namespace kora
