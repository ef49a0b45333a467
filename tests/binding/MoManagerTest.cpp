/*
 * Checks the registry that finds managed objects by id and factories by managed type, each with an
 * optional server guid. The tests register in managers of their own, so entries do not carry over;
 * GetMoManager is only checked for returning one shared instance. Failures are checked twice, as
 * the exception raised and as the line logged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "binding/MoManager.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/FakeStub.h"
#include "fakes/LogCapture.h"

namespace kora {
namespace {

using test::expectThrowMessage;
using test::FakeStub;
using test::LogCapture;
using ::testing::ElementsAre;

// Each call builds a new object with its own stub, so comparing shared pointers in the tests
// checks identity and not just equal ids.
std::shared_ptr<ManagedObject> object(const std::string& id) {
  return std::make_shared<ManagedObject>(std::make_shared<FakeStub>(),
                                         ManagedObjectRef{"KoraHealthSystem", id});
}

struct Factory : ManagedObjectFactory {
  std::shared_ptr<ManagedObject> CreateInstance(const std::string& moId) override {
    return object(moId);
  }
};

TEST(MoManagerTest, ObjectsAreKeptByIdAndServer) {
  ManagedObjectsManager manager;
  auto health = object("kora-cluster-health-system");
  auto system = object("koraSystem");
  manager.RegisterObjects({health, system});
  // The id and guid given here form the key, not the object's own id: "x" is found as koraSystem
  // on guid-1, beside the koraSystem registered without a server.
  manager.RegisterObject(object("x"), "koraSystem", "guid-1");
  EXPECT_EQ(manager.LookupObject("kora-cluster-health-system"), health);
  EXPECT_EQ(manager.LookupObject("koraSystem"), system);
  EXPECT_EQ(manager.LookupObject("koraSystem", "guid-1")->id(), "x");
  EXPECT_EQ(manager.GetObjects().size(), 3u);

  // Without a guid only the entry without a server goes, and removing an unknown id is silently
  // accepted. Of three objects, health and the one for guid-1 remain.
  manager.UnregisterObject("koraSystem");
  manager.UnregisterObject("never-registered");
  expectThrowMessage<LookupError>([&] { manager.LookupObject("koraSystem"); }, "koraSystem");
  EXPECT_EQ(manager.GetObjects().size(), 2u);
  EXPECT_EQ(&GetMoManager(), &GetMoManager());
}

TEST(MoManagerTest, RegistrationFailuresAreLoggedAndRaised) {
  ManagedObjectsManager manager;
  // The second name, RuntimeHealthSystem, is the one that factory errors use for this type. The
  // data type below exists to be refused.
  const Type& managed = TypeRegistry::CreateAndLoadManagedType(
      "test.runtime.HealthSystem", "RuntimeHealthSystem", "", "tal.version.version9", {}, {});
  const Type& data = TypeRegistry::CreateAndLoadDataType(
      "test.runtime.HealthRecord", "RuntimeHealthRecord", "", "tal.version.version9", {});
  // These registrations have to succeed first, since the duplicates further down collide with
  // them.
  manager.RegisterObject(object("koraSystem"));
  auto factory = std::make_shared<Factory>();
  manager.RegisterMoFactory(factory, managed);
  EXPECT_EQ(manager.LookupMoFactory(managed), factory);
  EXPECT_EQ(manager.LookupMoFactory(managed)->CreateInstance("made")->id(), "made");

  // Capture starts after the successful part, so the list at the end holds only what the failures
  // log.
  LogCapture log;
  expectThrowMessage<LookupError>([&] { manager.RegisterObject(object("koraSystem")); },
                                  "koraSystem already exists");
  // The id given with a null object becomes a prefix of the message; the next case has no id and
  // no prefix.
  expectThrowMessage<TypeError>([&] { manager.RegisterObject(nullptr, "req"); },
                                "req:None is not a managed object");
  expectThrowMessage<TypeError>([&] { manager.RegisterObject(nullptr); },
                                "None is not a managed object");
  expectThrowMessage<TypeError>([&] { manager.RegisterMoFactory(factory, data); },
                                "test.runtime.HealthRecord is not a ManagedObject");
  expectThrowMessage<TypeError>([&] { manager.RegisterMoFactory(nullptr, managed); },
                                "None is not a MoFactory");
  expectThrowMessage<LookupError>([&] { manager.RegisterMoFactory(factory, managed); },
                                  "RuntimeHealthSystem already exists");
  // The factory was registered without a guid and is not used as a fallback for guid-1. This
  // lookup raises but does not log, so seven failures leave six lines.
  expectThrowMessage<LookupError>([&] { manager.LookupMoFactory(managed, "guid-1"); },
                                  "RuntimeHealthSystem");
  EXPECT_THAT(log.texts(),
              ElementsAre("koraSystem already exists", "req:None is not a managed object",
                          "None is not a managed object",
                          "test.runtime.HealthRecord is not a ManagedObject",
                          "None is not a MoFactory", "RuntimeHealthSystem already exists"));
}

}  // namespace
}  // namespace kora
