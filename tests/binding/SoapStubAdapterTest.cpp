#include <gtest/gtest.h>

#include "binding/BindingErrors.h"
#include "binding/SoapEnvelope.h"
#include "binding/SoapStubAdapter.h"
#include "binding/VersionRegistry.h"
#include "fakes/FakeTransport.h"

namespace kora {
namespace {

using test::FakeTransport;
using test::xmlAnswer;

const ManagedObjectRef kHost{"HostSystem", "ha-host"};

TEST(SoapStubAdapterTest, CallsCarryTheVersionAndReturnTheResult) {
  auto transport = std::make_unique<FakeTransport>();
  // Taken before the move below: ownership passes to the adapter, but the object stays where it
  // is, so the test can still queue answers and read the posts.
  FakeTransport& fake = *transport;
  fake.answers.push_back(
      xmlAnswer(serializeSoapResponse("tal25", "RetrieveProperty", WireValue::integer(42))));
  SoapStubAdapter stub(std::move(transport), "tal.version.version15");
  // Asking for version9 gives its own 6.0, not the 7.0.2 of the version15 stub, and sends nothing:
  // only the accessor call is counted in posts.
  EXPECT_EQ(stub.ComputeVersionInfo("tal.version.version9"), "urn:tal25/6.0");
  EXPECT_EQ(stub.InvokeAccessor(kHost, "summary.hardware.memorySize").asInt(), 42);
  ASSERT_EQ(fake.posts.size(), 1u);
  EXPECT_EQ(fake.posts[0].soapAction, "urn:tal25/7.0.2");
  SoapRequest sent = parseSoapRequest(fake.posts[0].envelope);
  EXPECT_EQ(sent.method, "RetrieveProperty");
  EXPECT_EQ(sent.self, kHost);
  EXPECT_EQ(sent.args.at(0).value.asString(), "summary.hardware.memorySize");
  EXPECT_THROW(SoapStubAdapter(std::make_unique<FakeTransport>(), "tal.version.version99"),
               UnknownVersionError);
}

TEST(SoapStubAdapterTest, AnswersThatAreNotSoapFail) {
  std::string result = serializeSoapResponse("tal25", "QueryModules", WireValue());
  struct Row {
    HttpAnswer answer;
    std::string message;
  } rows[] = {
      // an error page in place of an envelope
      {{404, "Not Found", "text/html", "<html/>"},
       "fake:443 answered HTTP 404 Not Found to QueryModules"},
      // a well-formed body of another content type
      {{200, "OK", "application/json", result},
       "fake:443 answered QueryModules with content type 'application/json', not XML"},
      // a server error that is no SOAP fault
      {xmlAnswer(result, 500),
       "fake:443 answered HTTP 500 Internal Server Error to QueryModules without a fault"},
      // the envelope of another call names the call and the host
      {xmlAnswer(serializeSoapResponse("tal25", "Login", WireValue())),
       "Malformed SOAP message: expected QueryModulesResponse, got LoginResponse (answer of "
       "fake:443 to QueryModules)"},
  };
  for (auto& row : rows) {
    for (bool shared : {false, true}) {
      auto transport = std::make_unique<FakeTransport>();
      transport->answers.push_back(row.answer);
      SoapStubAdapter stub(std::move(transport), "tal.version.version15");
      try {
        if (shared) {
          stub.InvokeShared(kHost, "QueryModules", {});
        } else {
          stub.InvokeMethod(kHost, "QueryModules", {});
        }
        ADD_FAILURE() << row.message;
      } catch (const BindingError& e) {
        EXPECT_EQ(e.what(), row.message);
      }
    }
  }
}

// Hosts of one release describe their types alike: an answer read once serves every later call
// with the same bytes, from any host; another answer, or another call, is read for itself, and a
// fault is thrown every time.
TEST(SoapStubAdapterTest, SharedAnswersAreReadOncePerText) {
  const WireValue::Fields args{{"typeName", WireValue::string("tal.TovraCLI.hardware")}};
  auto hostAnswering = [](std::vector<HttpAnswer> answers) {
    auto transport = std::make_unique<FakeTransport>();
    transport->answers.assign(answers.begin(), answers.end());
    return std::make_unique<SoapStubAdapter>(std::move(transport), "tal.version.version15");
  };
  const std::string description =
      serializeSoapResponse("tal25", "QueryTypeInfo", WireValue::string("described"));
  const std::string other =
      serializeSoapResponse("tal25", "QueryTypeInfo", WireValue::string("described otherwise"));
  const HttpAnswer fault = xmlAnswer(serializeSoapFault("no such namespace"), 500);

  auto first = hostAnswering({xmlAnswer(description), fault});
  auto second = hostAnswering({xmlAnswer(description), xmlAnswer(other), fault});
  std::shared_ptr<const WireValue> read = first->InvokeShared(kHost, "QueryTypeInfo", args);
  EXPECT_EQ(read->asString(), "described");
  EXPECT_EQ(second->InvokeShared(kHost, "QueryTypeInfo", args), read);
  std::shared_ptr<const WireValue> otherwise = second->InvokeShared(kHost, "QueryTypeInfo", args);
  EXPECT_NE(otherwise, read);
  EXPECT_EQ(otherwise->asString(), "described otherwise");
  EXPECT_THROW(first->InvokeShared(kHost, "QueryTypeInfo", args), SoapFault);
  EXPECT_THROW(second->InvokeShared(kHost, "QueryTypeInfo", args), SoapFault);

  // The same bytes answering another call are that call's envelope, not a description.
  auto third = hostAnswering({xmlAnswer(description)});
  EXPECT_THROW(third->InvokeShared(kHost, "QueryModules", {}), MalformedAnswerError);
}

}  // namespace
}  // namespace kora
