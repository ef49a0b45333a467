/*
 * Exercises the shared request context and the scope object that swaps it temporarily. The fixture
 * fills the context before each test; the tests then open scopes, look at the context inside them
 * and check that the outer values return afterwards. Inside a scope, entries are replaced or kept
 * without the caller version, while attributes are merged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/RequestContext.h"

namespace kora {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class RequestContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& context = GetRequestContext();
    context.entries = {{"operationID", "outer"}, {"callerVersion", "tal.version.version7"}};
    context.attributes = {{"session", "s1"}};
  }
  // The context outlives the fixture, so it is reset here to keep one test's values out of the
  // next.
  void TearDown() override { GetRequestContext() = {}; }
};

TEST_F(RequestContextTest, CallerVersionComesFromTheContext) {
  EXPECT_EQ(GetCallerVersion(), "tal.version.version7");
  GetRequestContext().entries.clear();
  EXPECT_EQ(GetCallerVersion(), std::nullopt);
}

TEST_F(RequestContextTest, ScopeReplacesTheContextAndPutsItBackEvenOnFailure) {
  RequestContext given;
  given.entries = {{"operationID", "inner"}, {"callerVersion", "old"}};
  given.attributes = {{"user", "u1"}};
  EXPECT_THROW(
      {
        ActivateMoroContext scope(given);
        EXPECT_THAT(GetRequestContext().entries, ElementsAre(Pair("operationID", "inner")));
        EXPECT_THAT(GetRequestContext().attributes,
                    ElementsAre(Pair("session", "s1"), Pair("user", "u1")));
        GetRequestContext().entries["extra"] = "x";
        throw std::runtime_error("scope failed");
      },
      std::runtime_error);
  // Entries compare in key order, not in the order SetUp lists them.
  EXPECT_THAT(
      GetRequestContext().entries,
      ElementsAre(Pair("callerVersion", "tal.version.version7"), Pair("operationID", "outer")));
  EXPECT_THAT(GetRequestContext().attributes, ElementsAre(Pair("session", "s1")));
}

TEST_F(RequestContextTest, PlainEntriesOrNoneKeepTheAttributesAndDropTheCallerVersion) {
  {
    ActivateMoroContext scope(std::map<std::string, std::string>{{"a", "1"}});
    EXPECT_THAT(GetRequestContext().entries, ElementsAre(Pair("a", "1")));
    EXPECT_THAT(GetRequestContext().attributes, ElementsAre(Pair("session", "s1")));
  }
  {
    ActivateMoroContext scope;
    // Seeing "outer" here also shows that the previous scope put its entries back.
    EXPECT_THAT(GetRequestContext().entries, ElementsAre(Pair("operationID", "outer")));
  }
  EXPECT_EQ(GetCallerVersion(), "tal.version.version7");
}

}  // namespace
}  // namespace kora
