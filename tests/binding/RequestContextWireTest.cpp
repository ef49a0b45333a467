/*
 * Checks that the operation id of the current scope reaches the SOAP header of a request, and that
 * header entries whose key cannot be an element name are dropped.
 */
#include <gtest/gtest.h>

#include "binding/SoapEnvelope.h"
#include "binding/SoapStubAdapter.h"
#include "fakes/FakeTransport.h"
#include "support/KoraOpId.h"

namespace kora {
namespace {

using test::FakeTransport;

TEST(RequestContextWireTest, OperationIdTravelsInTheHeaderOfEveryCall) {
  auto transport = std::make_unique<FakeTransport>();
  // The stub takes ownership of the transport, so this raw pointer is valid only as long as the
  // stub lives.
  auto* posted = transport.get();
  SoapStubAdapter stub(std::move(transport), "tal.version.version15");
  const ManagedObjectRef host{"HostSystem", "ha-host"};
  EXPECT_EQ(stub.SerializeRequest(host, "Do", {}).find("Header"), std::string::npos);

  // The id is put together as kora-req7-step: the constructor's first argument comes last.
  OpIdScope scope("step", "kora", "req7");
  posted->answers.push_back(test::xmlAnswer(serializeSoapResponse("tal25", "Do", {})));
  stub.InvokeMethod(host, "Do", {});
  const std::string& envelope = posted->posts.at(0).envelope;
  EXPECT_NE(envelope.find("<soapenv:Header><operationID>kora-req7-step</operationID>"
                          "</soapenv:Header><soapenv:Body>"),
            std::string::npos)
      << envelope;
  EXPECT_EQ(parseSoapRequest(envelope).method, "Do");
}

TEST(RequestContextWireTest, KeysThatAreNoXmlNamesStayOut) {
  // A space, a leading digit and an empty key each rule an entry out. The valid entry stays, with
  // its value escaped.
  const std::string request =
      serializeSoapRequest("tal25", {"HostSystem", "ha-host"}, "Do", {},
                           {{"operationID", "a<b"}, {"bad key", "x"}, {"1st", "y"}, {"", "z"}});
  EXPECT_NE(request.find("<soapenv:Header><operationID>a&lt;b</operationID></soapenv:Header>"),
            std::string::npos)
      << request;
}

}  // namespace
}  // namespace kora
