/*
 * Drives the SOAP adapter against a fake transport, so a call runs from typed arguments to
 * envelope and back without a network. Canned answers are queued first, then the adapter is built
 * and called, and what it posted is parsed back and compared. The second test feeds answers that
 * must end in a BindingError and pins the message.
 */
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
    auto transport = std::make_unique<FakeTransport>();
    transport->answers.push_back(row.answer);
    SoapStubAdapter stub(std::move(transport), "tal.version.version15");
    try {
      stub.InvokeMethod(kHost, "QueryModules", {});
      // A call that returns would otherwise pass unnoticed; being non-fatal, this lets the
      // remaining rows run.
      ADD_FAILURE() << row.message;
    } catch (const BindingError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

}  // namespace
}  // namespace kora
