#include <gtest/gtest.h>

#include "binding/BindingErrors.h"
#include "binding/SoapEnvelope.h"

namespace kora {
namespace {

WireValue sampleRecord() {
  return WireValue::object(
      "HostSystemInfo",
      {{"vendor", WireValue::string("Brex <&> \"Inc\"")},
       {"blank", WireValue::string("  ")},
       {"control", WireValue::string("a\tb\nc")},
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

  // A control character has no form in XML 1.0: it is left out, so that the envelope stays one
  // that a reader accepts.
  std::string control = serializeSoapResponse("tal25", "Do", WireValue::string("a\x01z\x1f"));
  EXPECT_EQ(parseSoapResponse(control, "Do").asString(), "az");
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

TEST(SoapEnvelopeTest, TextIsReadAsXmlMeansIt) {
  const std::string head =
      "\xEF\xBB\xBF<?xml version='1.0'?><!-- from the host -->"
      "<S:Envelope xmlns:S='http://schemas.xmlsoap.org/soap/envelope/' "
      "xmlns:i='http://www.w3.org/2001/XMLSchema-instance'><S:Header><h><deep/></h></S:Header>"
      "<S:Body><GetResponse><returnval i:type='Rec'>\n  ";
  const std::string tail = "</returnval></GetResponse><ignored/></S:Body></S:Envelope>\n";
  struct Row {
    std::string field;
    std::string value;
  } rows[] = {
      // references, named and numbered
      {"<s i:type='xsd:string'>a&lt;&#x41;&#66;&amp;&quot;&apos;&gt;</s>", "a<AB&\"'>"},
      // a section kept as it stands, a comment left out, line ends made one
      {"<s i:type='xsd:string'>x<![CDATA[<b>&amp;]]><!-- note -->y\r\nz\rw</s>",
       "x<b>&amp;y\nz\nw"},
      // elements inside a text are left out, the text around them kept
      {"<s i:type='xsd:string'>x<b>in<c/>ner</b>y</s>", "xy"},
      // a type named through references, text of more than one byte per character
      {"<s i:type='xsd&#58;string'>\xC3\xA9&#x1F600;</s>", "\xC3\xA9\xF0\x9F\x98\x80"},
      // a managed object's type and id, attributes quoted either way
      {"<s i:type=\"ManagedObjectReference\" type = 'Host&amp;System'>ha-host</s>", ""},
  };
  // a text full of references, which is read in one pass
  std::string ampersands;
  for (int i = 0; i < (1 << 18); ++i) ampersands += "&amp;";
  EXPECT_EQ(parseSoapResponse(head + "<s i:type='xsd:string'>" + ampersands + "</s>" + tail, "Get")
                .field("s")
                .asString(),
            std::string(std::size_t{1} << 18, '&'));
  for (const auto& row : rows) {
    WireValue value = parseSoapResponse(head + row.field + tail, "Get");
    const WireValue& field = value.field("s");
    if (field.kind() == WireValue::Kind::Reference) {
      EXPECT_EQ(field.asRef(), (ManagedObjectRef{"Host&System", "ha-host"}));
    } else {
      EXPECT_EQ(field.asString(), row.value) << row.field;
    }
  }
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
      {"", "Malformed SOAP message: no element found at offset 0"},
      {head + "<GetResponse><returnval xsi:type='xsd:string'>x",
       "Malformed SOAP message: no element found at offset 191"},
      // binary garbage, and bytes that are not UTF-8 in a text
      {std::string("\x00\xff\xfe<\x01", 5),
       "Malformed SOAP message: not well-formed (invalid token) at offset 2"},
      {answer("<returnval xsi:type='xsd:string'>\xC3(</returnval>"),
       "Malformed SOAP message: not well-formed (invalid token) at offset 190"},
      // tags that do not close as they opened, broken tags and attributes
      {answer("<returnval xsi:type='xsd:string'>x</returnvalue>"),
       "Malformed SOAP message: mismatched tag at offset 193"},
      {answer("<returnval xsi:type='xsd:string'>x</returnval"),
       "Malformed SOAP message: not well-formed (invalid token) at offset 202"},
      {answer("<returnval xsi:type='xsd:string><x/></returnval>"),
       "Malformed SOAP message: not well-formed (invalid token) at offset 189"},
      {answer("<returnval xsi:type=xsd:string/>"),
       "Malformed SOAP message: not well-formed (invalid token) at offset 177"},
      {answer("<returnval xsi:type='R'a='1'/>"),
       "Malformed SOAP message: not well-formed (invalid token) at offset 180"},
      {answer("<returnval xsi:type='R' xsi:type='S'/>"),
       "Malformed SOAP message: duplicate attribute at offset 181"},
      {answer("<returnval xsi:type='R'>< a/></returnval>"),
       "Malformed SOAP message: not well-formed (invalid token) at offset 182"},
      {answer("<returnval xsi:type='R'><!-- open</returnval>"),
       "Malformed SOAP message: unclosed token at offset 181"},
      {answer("<returnval xsi:type='R'><![CDATA[x</returnval>"),
       "Malformed SOAP message: unclosed CDATA section at offset 251"},
      {answer("<returnval xsi:type='R'/>") + "<more/>",
       "Malformed SOAP message: junk after document element at offset 230"},
      // references that name nothing, or a character XML does not allow
      {answer("<returnval xsi:type='xsd:string'>&bogus;</returnval>"),
       "Malformed SOAP message: undefined entity at offset 190"},
      {answer("<returnval xsi:type='xsd:string'>&#0;</returnval>"),
       "Malformed SOAP message: reference to invalid character number at offset 190"},
      {answer("<returnval xsi:type='xsd:string'>&#1;</returnval>"),
       "Malformed SOAP message: reference to invalid character number at offset 190"},
      {answer("<returnval xsi:type='xsd:string'>a & b</returnval>"),
       "Malformed SOAP message: not well-formed (invalid token) at offset 193"},
      // a document type could declare what the text means (entities that expand a billion
      // times, files of the reader's machine); an envelope carries none
      {"<!DOCTYPE x [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>" +
           answer("<returnval xsi:type='xsd:string'>&b;</returnval>"),
       "Malformed SOAP message: A document type declaration is not allowed at offset 12"},
      {"<!DOCTYPE x SYSTEM 'file:///etc/passwd'>" +
           answer("<returnval xsi:type='xsd:string'>x</returnval>"),
       "Malformed SOAP message: A document type declaration is not allowed at offset 39"},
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

// Small typed values pass the markup bound yet used to take ten to fifteen times the answer's size
// once read; now what they take is counted as they are read.
TEST(SoapEnvelopeTest, AnswersWhoseValuesTakeTooMuchAreRefused) {
  const std::string head =
      "<soapenv:Envelope xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/' "
      "xmlns:x='http://www.w3.org/2001/XMLSchema-instance'><soapenv:Body><GetResponse>";
  const std::string tail = "</GetResponse></soapenv:Body></soapenv:Envelope>";
  auto answer = [&](std::string_view type, std::string_view piece) {
    std::string out = head + "<returnval x:type='" + std::string(type) + "'>";
    while (out.size() < (std::size_t{12} << 20)) out += piece;
    return out + "</returnval>" + tail;
  };
  const std::string refused[] = {
      answer("ArrayOfString", "<a x:nil='1'/>"),  // unset items
      answer("ArrayOfR", "<a x:type='R'/>"),      // empty records
      answer("R", "<a x:type='R'/>"),             // fields
  };
  for (const auto& text : refused) {
    try {
      parseSoapResponse(text, "Get");
      ADD_FAILURE() << "accepted " << text.substr(head.size(), 60);
    } catch (const MalformedAnswerError& e) {
      EXPECT_NE(std::string(e.what()).find(" values in "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(" bytes are more than an answer holds"),
                std::string::npos)
          << e.what();
    }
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
