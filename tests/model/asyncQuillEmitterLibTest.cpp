/*
 * Checks that documentation, privileges and internal markers are recorded only while the
 * environment variable KORA_ZOMA_QUILL_EMITTER is set, and that the getters return them merged and
 * ordered as expected. The tests record entries under a type name and a member name and then read
 * them back by the same pair. EmitterOn has to be alive before the first record, because a
 * JavaDocs or marker call made without it leaves nothing to find later.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "model/asyncQuillEmitterLib.h"

namespace kora::asyncQuillEmitterLib {
namespace {

// Turns the documentation emitter on for one scope.
class EmitterOn {
 public:
  EmitterOn() { setenv("KORA_ZOMA_QUILL_EMITTER", "1", 1); }
  // Removes the variable instead of putting back an earlier value, so one scope must not be nested
  // in another.
  ~EmitterOn() { unsetenv("KORA_ZOMA_QUILL_EMITTER"); }
};

TEST(asyncQuillEmitterLibTest, DocumentationAndMarkersAreKeptOnlyForTheEmitter) {
  // A variable inherited from the shell would make the records below stick, so it is cleared
  // first.
  unsetenv("KORA_ZOMA_QUILL_EMITTER");
  JavaDocs("tal.test.AqOff", "check", "Runs the check.");
  Internal("tal.test.AqOff", "check");
  DpInternalSdk("tal.test.AqOff", "check");
  Privilege("tal.test.AqOff", "check", "System.Read");
  EXPECT_EQ(getDocs("tal.test.AqOff", "check"), std::nullopt);
  EXPECT_FALSE(isInternal("tal.test.AqOff", "check"));
  EXPECT_FALSE(isDpInternalSdk("tal.test.AqOff", "check"));
  EXPECT_EQ(getPrivileges("tal.test.AqOff", "check"), std::nullopt);
  // Extra fault lines are kept either way.
  NotSupportedOnHost("tal.test.AqOff", "check");
  EXPECT_EQ(getDocs("tal.test.AqOff", "check"),
            "\n@throws NotSupported if run directly on an Tovra Server host.\n");

  EmitterOn on;
  JavaDocs("tal.test.AqOn", kTypeEntry, "  The health system.\n");
  Internal("tal.test.AqOn", "check");
  DpInternalSdk("tal.test.AqOn");
  Privilege("tal.test.AqOn", "check", "System.Read");
  // The text is trimmed at the front and gains one newline. Without a member name, getDocs reads
  // the kTypeEntry record.
  EXPECT_EQ(getDocs("tal.test.AqOn"), "The health system.\n\n");
  EXPECT_TRUE(isInternal("tal.test.AqOn", "check"));
  EXPECT_FALSE(isInternal("tal.test.AqOn"));
  EXPECT_TRUE(isDpInternalSdk("tal.test.AqOn"));
  EXPECT_EQ(getPrivileges("tal.test.AqOn", "check"), std::vector<std::string>{"System.Read"});
  EXPECT_EQ(getPrivilegeInfo("tal.test.AqOn", "check")->entity, "tal.test.AqOn");
}

TEST(asyncQuillEmitterLibTest, ExtraFaultsGoBeforeTheFirstThrowsLine) {
  EmitterOn on;
  JavaDocs("tal.test.AqDocs", "run", "Runs it.\n@throws NotFound when gone.");
  addExtraFault("tal.test.AqDocs", "run", "InvalidState", "when busy.");
  addExtraFault("tal.test.AqDocs", "run", "Timeout");
  // Both added faults keep their order and land ahead of NotFound. A fault without a text still
  // leaves the space after its name.
  EXPECT_EQ(getDocs("tal.test.AqDocs", "run"),
            "Runs it.\n\n@throws InvalidState when busy.\n@throws Timeout \n@throws NotFound when "
            "gone.");
  JavaDocs("tal.test.AqDocs", "stop", "Stops it.");
  addExtraFault("tal.test.AqDocs", "stop", "InvalidState", "when idle.");
  EXPECT_EQ(getDocs("tal.test.AqDocs", "stop"), "Stops it.\n@throws InvalidState when idle.\n");
}

TEST(asyncQuillEmitterLibTest, PropertyListNamesThePublicServedPropertiesInOrder) {
  EmitterOn on;
  Property("tal.test.AqProvider", "queryDisks", "tal.HostSystem", "disks", {{"host"}});
  Property("tal.test.AqProvider", "queryCpu", "tal.HostSystem", "cpu");
  Property("tal.test.AqProvider", "queryNics", "tal.HostSystem", "nics");
  Property("tal.test.AqProvider", "querySecret", "tal.HostSystem", "secret");
  Property("tal.test.AqProvider", "queryClusterNics", "tal.ComputeResource", "nics");
  // The marker names the method, yet it keeps the property served by that method out of the list
  // expanded below.
  Internal("tal.test.AqProvider", "querySecret");
  // A later record for the same property replaces the earlier one.
  Property("tal.test.AqOther", "getCpu", "tal.HostSystem", "cpu");
  EXPECT_EQ(getProperty("tal.HostSystem", "cpu")->targetType, "tal.test.AqOther");
  EXPECT_EQ(getProperty("tal.HostSystem", "disks")->requiredParams,
            std::vector<std::string>{"host"});
  EXPECT_EQ(getProperty("tal.HostSystem", "none"), std::nullopt);

  JavaDocs("tal.KoraMassCollectorSpec", "properties",
           "Hosts:\n[[HostSystemProperties]]\nClusters:\n[[ClusterComputeResourceProperties]]");
  EXPECT_EQ(getDocs("tal.KoraMassCollectorSpec", "properties"),
            "Hosts:\n<li>cpu</li>\n<li>disks</li>\n<li>nics</li>\nClusters:\n<li>nics</li>\n\n");
  // The four are disks, cpu, nics and secret: the second cpu record took the place of the first,
  // and an internal property still counts here.
  EXPECT_EQ(getAllProperties().at("tal.HostSystem").size(), 4u);
}

}  // namespace
}  // namespace kora::asyncQuillEmitterLib
