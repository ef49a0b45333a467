#include <gtest/gtest.h>

#include "binding/BindingErrors.h"
#include "binding/SoapEnvelope.h"

namespace kora {
namespace {

WireValue sampleRecord() {
  return WireValue::object(
      "HostSystemInfo",
      {{"vendor", WireValue::string("Dell <&> \"Inc\"")},
       {"blank", WireValue::string("  ")},
       {"control", WireValue::string("a\x01z")},
       {"memorySize", WireValue::integer(274877906944)},
       {"cores", WireValue::integer(-12, "xsd:int")},
       {"ssd", WireValue::boolean(true)},
       {"ratio", WireValue::real(0.25)},
       {"when", WireValue::string("2024-01-31T18:30:05Z", "xsd:dateTime")},
       {"host", WireValue::reference({"HostSystem", "ha-host"})},
       {"names",
        WireValue::array("ArrayOfString", {WireValue::string("a"), WireValue::string("")})},
       {"none", WireValue::array("ArrayOfHostSystemInfo")},
       {"nested", WireValue::object("Inner", {{"x", WireValue::boolean(false)}})}});
}

TEST(SoapEnvelopeTest, ValuesSurviveRequestAndResponse) {
  WireValue::Fields args = {{"info", sampleRecord()}, {"skipped", WireValue()}};
  std::string request = serializeSoapRequest("tal25", {"HostSystem", "ha-host"}, "Do", args);
  SoapRequest parsed = parseSoapRequest(request);
  EXPECT_EQ(parsed.method, "Do");
  EXPECT_EQ(parsed.self, (ManagedObjectRef{"HostSystem", "ha-host"}));
  ASSERT_EQ(parsed.args.size(), 1u);  // unset arguments are left out
  EXPECT_EQ(parsed.args[0].value, sampleRecord());

  std::string response = serializeSoapResponse("tal25", "Do", sampleRecord());
  EXPECT_EQ(parseSoapResponse(response, "Do"), sampleRecord());
  EXPECT_TRUE(parseSoapResponse(serializeSoapResponse("tal25", "Do", WireValue()), "Do").isUnset());
}

TEST(SoapEnvelopeTest, FaultBecomesSoapFaultWithItsText) {
  std::string fault =
      serializeSoapFault("Cannot complete login.", WireValue::object("InvalidLogin"));
  try {
    parseSoapResponse(fault, "Login");
    FAIL() << "no fault raised";
  } catch (const SoapFault& e) {
    EXPECT_STREQ(e.what(), "Cannot complete login.");
    EXPECT_EQ(e.faultType(), "InvalidLogin");
  }
}

TEST(SoapEnvelopeTest, ForeignPrefixesAndNilAreRead) {
  std::string text =
      "<S:Envelope xmlns:S='http://schemas.xmlsoap.org/soap/envelope/' "
      "xmlns:i='http://www.w3.org/2001/XMLSchema-instance' xmlns:x='x'><S:Body>"
      "<GetResponse><returnval i:type='Rec'><a i:type='x:long'>7</a><b i:nil='true'/>"
      "</returnval></GetResponse></S:Body></S:Envelope>";
  WireValue value = parseSoapResponse(text, "Get");
  EXPECT_EQ(value.field("a").asInt(), 7);
  EXPECT_TRUE(value.field("b").isUnset());
}

TEST(SoapEnvelopeTest, BrokenAnswersFailWithClearText) {
  const std::string head =
      "<soapenv:Envelope xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/' "
      "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'><soapenv:Body>";
  const std::string tail = "</soapenv:Body></soapenv:Envelope>";
  auto answer = [&](const std::string& inner) {
    return head + "<GetResponse>" + inner + "</GetResponse>" + tail;
  };
  std::string deep = "<returnval xsi:type='R'>";
  for (int i = 0; i < 70; ++i) deep += "<f xsi:type='R'>";
  for (int i = 0; i < 70; ++i) deep += "</f>";
  deep += "</returnval>";
  struct Row {
    std::string text;
    std::string message;
  } rows[] = {
      // empty and truncated bodies are not XML
      {"", "Malformed SOAP message: No document element found at offset 0"},
      {head + "<GetResponse><returnval xsi:type='xsd:string'>x",
       "Malformed SOAP message: Start-end tags mismatch at offset 190"},
      // binary garbage
      {std::string("\x00\xff\xfe<\x01", 5),
       "Malformed SOAP message: No document element found at offset 5"},
      // XML that is not an envelope, or an envelope without a body
      {"<html><body>Login</body></html>", "Malformed SOAP message: not a SOAP envelope"},
      {"<soapenv:Envelope xmlns:soapenv='x'/>", "Malformed SOAP message: the envelope has no Body"},
      {head + tail, "Malformed SOAP message: the Body is empty"},
      // the answer of another call
      {head + "<OtherResponse/>" + tail,
       "Malformed SOAP message: expected GetResponse, got OtherResponse"},
      // values: without a type, of a wrong form, out of range, without an id
      {answer("<returnval>x</returnval>"),
       "Malformed SOAP message: value returnval carries no type"},
      {answer("<returnval xsi:type='xsd:long'>12a</returnval>"),
       "Malformed SOAP message: '12a' is not a valid xsd:long for returnval"},
      {answer("<returnval xsi:type='xsd:int'>2147483648</returnval>"),
       "Malformed SOAP message: '2147483648' is not a valid xsd:int for returnval"},
      {answer("<returnval xsi:type='xsd:boolean'>yes</returnval>"),
       "Malformed SOAP message: 'yes' is not a valid xsd:boolean for returnval"},
      {answer("<returnval xsi:type='ManagedObjectReference'>ha-host</returnval>"),
       "Malformed SOAP message: managed object returnval lacks its type or id"},
      // two results where one is expected, and nesting deep enough to exhaust a stack
      {answer("<returnval xsi:type='xsd:string'/><returnval xsi:type='xsd:string'/>"),
       "Malformed SOAP message: unexpected returnval in GetResponse"},
      {answer(deep), "Malformed SOAP message: values nested too deeply"},
  };
  for (const auto& row : rows) {
    try {
      parseSoapResponse(row.text, "Get");
      ADD_FAILURE() << "accepted: " << row.text;
    } catch (const MalformedAnswerError& e) {
      EXPECT_EQ(e.what(), row.message) << row.text;
    }
  }
}

// A tree of a node per few bytes used to cost over ten times the answer's size in memory.
TEST(SoapEnvelopeTest, AnswersDenseWithMarkupAreRefusedBeforeParsing) {
  const std::string head =
      "<soapenv:Envelope xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/' "
      "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'><soapenv:Body><GetResponse>"
      "<returnval xsi:type='ArrayOfString'>";
  const std::string tail = "</returnval></GetResponse></soapenv:Body></soapenv:Envelope>";
  auto repeated = [](std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
  };
  const std::size_t size = 4 << 20;
  for (const char* dense : {"<a/>", "<a>", "<a b='' c='' d=''>"}) {
    try {
      parseSoapResponse(head + repeated(dense, size) + tail, "Get");
      ADD_FAILURE() << "accepted " << dense;
    } catch (const MalformedAnswerError& e) {
      EXPECT_NE(std::string(e.what()).find("are more than an answer holds"), std::string::npos)
          << e.what();
    }
  }
  // The shapes of real answers stay accepted however many values they carry.
  for (const char* value : {"<string xsi:type='xsd:string'>a</string>", "<s xsi:nil='true'/>"}) {
    WireValue array = parseSoapResponse(head + repeated(value, size) + tail, "Get");
    EXPECT_GT(array.asArray().size(), size / 60) << value;
  }
}

TEST(SoapEnvelopeTest, ReadingTheWrongKindNamesBothKinds) {
  WireValue value = WireValue::integer(3, "xsd:int");
  try {
    value.asString();
    FAIL();
  } catch (const MalformedAnswerError& e) {
    EXPECT_STREQ(e.what(), "Expected a text in the answer, got an integer (xsd:int)");
  }
  EXPECT_THROW(WireValue().asArray(), MalformedAnswerError);
  EXPECT_TRUE(sampleRecord().path("nested.x").isUnset() == false);
  EXPECT_TRUE(sampleRecord().path("nested.missing").isUnset());
}

}  // namespace
}  // namespace kora
