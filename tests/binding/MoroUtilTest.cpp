/*
 * Checks the helpers that name a managed object's type, list a record's properties, rebind an
 * object to another connection and wait for a task. FakeStub stands in for the connection and
 * FakeClock records the requested waits, so a polling test can state exactly how often and how
 * long the code slept. The types used are registered through static calls on TypeRegistry, so a
 * registration has to run before a lookup that depends on it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "binding/MoroUtil.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeStub.h"

namespace kora {
namespace {

using test::FakeClock;
using test::FakeStub;
using ::testing::ElementsAre;

// The static reference makes the registration run once, on the first call; later calls return the
// same Type. That lasting address is what lets another Type point to it as its base.
const Type& widgetType() {
  static const Type& type = TypeRegistry::CreateAndLoadManagedType(
      "test.runtime.Widget", "RuntimeWidget", "", "tal.version.version9", {}, {});
  return type;
}

TEST(MoroUtilTest, QuillNameIsTheNearestKnownTypeOrTheOwnName) {
  auto stub = std::make_shared<FakeStub>();
  // Called for its side effect: without the registration, RuntimeWidget would have no known type
  // to be matched with.
  widgetType();
  EXPECT_EQ(GetManagedObjectQuillName(ManagedObject(stub, {"RuntimeWidget", "w-1"})),
            "test.runtime.Widget");
  // A wire name that was never registered comes back unchanged.
  EXPECT_EQ(GetManagedObjectQuillName(ManagedObject(stub, {"Unheard", "u-1"})), "Unheard");
  // The reference is the same as the first one, but its connection speaks a version that does not
  // know the type, so the wire name is returned. The result depends on the connection's version as
  // well as on the reference.
  auto unknownVersion = std::make_shared<FakeStub>("store1:443", "test.version.none");
  EXPECT_EQ(GetManagedObjectQuillName(ManagedObject(unknownVersion, {"RuntimeWidget", "w-1"})),
            "RuntimeWidget");

  // Built directly and not registered, so its own name is unknown to the registry and the search
  // moves on to its base, the registered widget type.
  Type derived(TypeKind::Managed, "test.runtime.Unregistered", "RuntimeUnregistered",
               "tal.version.version9", &widgetType());
  EXPECT_EQ(GetManagedObjectQuillName(derived), "test.runtime.Widget");
  // With neither a registration nor a registered base, the type's own full name is the last
  // resort.
  Type alone(TypeKind::Managed, "test.runtime.Alone", "RuntimeAlone", "tal.version.version9");
  EXPECT_EQ(GetManagedObjectQuillName(alone), "test.runtime.Alone");
}

TEST(MoroUtilTest, PropertiesInDeclarationOrderOrInTheOrderSet) {
  TypeRegistry::CreateAndLoadDataType("test.runtime.Row", "RuntimeRow", "", "tal.version.version9",
                                      {{"name", "string", "", 0, ""},
                                       {"size", "long", "", F_OPTIONAL, ""},
                                       {"tags", "string[]", "", F_OPTIONAL, ""}});
  AnyRecord row = CreateRecord("test.runtime.Row", {{"name", "disk0"}});
  const auto properties = IterProperties(*row);
  // Only name was given a value, yet three properties are expected: unset optional ones are listed
  // too, as nulls. The assertion ends the test on a shorter list, before the indexing below could
  // run past its end.
  ASSERT_EQ(properties.size(), 3u);
  EXPECT_EQ(properties[0].first, "name");
  EXPECT_EQ(properties[0].second.asString(), "disk0");
  EXPECT_TRUE(properties[1].second.isNull());
  EXPECT_EQ(properties[2].first, "tags");

  // The keys are set in reverse alphabetical order, so a container that sorts them would fail the
  // two checks below.
  const Object plain{{"zeta", 1}, {"alpha", "two"}};
  const auto named = IterProperties(plain);
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].first, "zeta");
  EXPECT_EQ(named[1].first, "alpha");
  EXPECT_TRUE(IterProperties(Object{}).empty());
}

TEST(MoroUtilTest, EntityStubIsTheSameObjectOverTheGivenConnection) {
  auto local = std::make_shared<FakeStub>("host1:443");
  auto central = std::make_shared<FakeStub>("orvel:443");
  ManagedObject entity(local, {"HostSystem", "host-10"});
  ManagedObject there = CreateOrvelManagedEntityStub(entity, central);
  EXPECT_EQ(there.ref(), entity.ref());
  // Compares the shared pointers, so the new object must hold this very connection and not an
  // equal one.
  EXPECT_EQ(there.stub(), central);
  test::expectThrowMessage<KoraError>([&] { CreateOrvelManagedEntityStub(entity, nullptr); },
                                      "No connection given for HostSystem host-10");
}

// The state is the first field and the extra ones follow. The list is taken by value, so the
// values can be moved out of it without touching the caller's.
WireValue taskInfo(const std::string& state, WireValue::Fields more = {}) {
  WireValue info = WireValue::object("TaskInfo", {{"state", WireValue::string(state)}});
  for (auto& field : more) info.set(field.name, std::move(field.value));
  return info;
}

TEST(MoroUtilTest, WaitForTaskPollsUntilTheTaskEnds) {
  auto stub = std::make_shared<FakeStub>();
  std::vector<WireValue> answers = {taskInfo("queued"), taskInfo("running"),
                                    taskInfo("success", {{"result", WireValue::string("done")}})};
  std::size_t next = 0;
  stub->onAccessor = [&](const ManagedObjectRef& mo, std::string_view path) {
    EXPECT_EQ(mo.value, "task-1");
    EXPECT_EQ(path, "info");
    // A fourth poll would make at() throw, so the test also fails if polling goes on after the
    // success answer.
    return answers.at(next++);
  };
  FakeClock clock;
  EXPECT_EQ(WaitForTask(ManagedObject(stub, {"Task", "task-1"}), clock, 2).asString(), "done");
  // Three polls need two waits, each of the 2 seconds passed as the interval; no wait follows the
  // final answer.
  EXPECT_THAT(clock.sleeps, ElementsAre(2.0, 2.0));
}

TEST(MoroUtilTest, WaitForTaskFailures) {
  struct Row {
    const char* what;  // what the row catches
    WireValue info;
    std::string message;
    // Selects the expected exception: MalformedAnswerError if true, TaskFailedError if false.
    bool malformed;
  };
  const Row rows[] = {
      {"the task's error text",
       taskInfo("error", {{"error", WireValue::object(
                                        "LocalizedMethodFault",
                                        {{"localizedMessage", WireValue::string("Disk busy")}})}}),
       "Disk busy", false},
      {"an error without details", taskInfo("error"), "Task task-1 failed", false},
      {"a state no task has", taskInfo("paused"), "Task task-1 is in no state a task has: 'paused'",
       true},
      {"no info at all", WireValue(), "Task task-1 is in no state a task has: ''", true},
  };
  for (const auto& row : rows) {
    auto stub = std::make_shared<FakeStub>();
    stub->onAccessor = [&](const ManagedObjectRef&, std::string_view) { return row.info; };
    FakeClock clock;
    try {
      WaitForTask(ManagedObject(stub, {"Task", "task-1"}), clock);
      ADD_FAILURE() << row.what << ": no failure";
    } catch (const TaskFailedError& e) {
      // Each handler checks the flag as well as the text, so the right message in the wrong
      // exception type still fails.
      EXPECT_FALSE(row.malformed) << row.what;
      EXPECT_EQ(e.what(), row.message) << row.what;
    } catch (const MalformedAnswerError& e) {
      EXPECT_TRUE(row.malformed) << row.what;
      EXPECT_EQ(e.what(), row.message) << row.what;
    }
  }
}

}  // namespace
}  // namespace kora
