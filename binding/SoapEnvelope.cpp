#include "binding/SoapEnvelope.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <pugixml.hpp>

#include "binding/BindingErrors.h"

namespace kora {

namespace {

constexpr const char* kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kXsdNs = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
// Records nest a few levels; anything deeper is not an answer of this API and must not be
// allowed to exhaust the stack.
constexpr int kMaxDepth = 64;

// What the parsed tree of an answer may cost: a node for every tag and text, a record for every
// attribute. A real answer's values each carry their type and stay well under the bound; text
// dense with markup (a few bytes an element) would cost many times its size.
constexpr std::size_t kNodeCost = 64;
constexpr std::size_t kAttributeCost = 40;
constexpr std::size_t kTreeCostPerByte = 8;
constexpr std::size_t kTreeCostSlack = std::size_t{1} << 20;

std::string_view localName(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool hasPrefix(std::string_view name) { return name.find(':') != std::string_view::npos; }

[[noreturn]] void malformed(std::string_view what) {
  throw MalformedAnswerError(fmt::format("Malformed SOAP message: {}", what));
}

// ---- writing

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

void encodeValue(pugi::xml_node parent, std::string_view name, const WireValue& value) {
  if (value.isUnset()) return;
  pugi::xml_node node = parent.append_child(std::string(name).c_str());
  node.append_attribute("xsi:type").set_value(value.wireType().c_str());
  switch (value.kind()) {
    case WireValue::Kind::Unset:
      break;
    case WireValue::Kind::Boolean:
      node.text().set(value.asBool() ? "true" : "false");
      break;
    case WireValue::Kind::Integer:
      node.text().set(fmt::format("{}", value.asInt()).c_str());
      break;
    case WireValue::Kind::Real:
      node.text().set(fmt::format("{}", value.asDouble()).c_str());
      break;
    case WireValue::Kind::String:
      node.text().set(value.asString().c_str());
      break;
    case WireValue::Kind::Reference:
      node.append_attribute("type").set_value(value.asRef().type.c_str());
      node.text().set(value.asRef().value.c_str());
      break;
    case WireValue::Kind::Array:
      for (const auto& item : value.asArray()) encodeValue(node, "item", item);
      break;
    case WireValue::Kind::Object:
      for (const auto& field : value.fields()) encodeValue(node, field.name, field.value);
      break;
  }
}

struct Envelope {
  pugi::xml_document doc;
  pugi::xml_node body;

  Envelope() {
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    auto env = doc.append_child("soapenv:Envelope");
    env.append_attribute("xmlns:soapenv").set_value(kSoapNs);
    env.append_attribute("xmlns:xsd").set_value(kXsdNs);
    env.append_attribute("xmlns:xsi").set_value(kXsiNs);
    body = env.append_child("soapenv:Body");
  }

  pugi::xml_node call(std::string_view ns, std::string_view name) {
    auto node = body.append_child(std::string(name).c_str());
    node.append_attribute("xmlns").set_value(fmt::format("urn:{}", ns).c_str());
    return node;
  }

  std::string text() const {
    StringWriter writer;
    doc.save(writer, "", pugi::format_raw);
    return std::move(writer.out);
  }
};

// ---- reading

pugi::xml_attribute prefixedAttribute(pugi::xml_node node, std::string_view local) {
  for (auto attr : node.attributes()) {
    std::string_view name = attr.name();
    if (hasPrefix(name) && localName(name) == local) return attr;
  }
  return {};
}

pugi::xml_node firstElement(pugi::xml_node node) {
  for (auto child : node.children()) {
    if (child.type() == pugi::node_element) return child;
  }
  return {};
}

pugi::xml_node childElement(pugi::xml_node node, std::string_view local) {
  for (auto child : node.children()) {
    if (child.type() == pugi::node_element && localName(child.name()) == local) return child;
  }
  return {};
}

std::string wireTypeOf(std::string_view attr) {
  static constexpr std::string_view kPrimitives[] = {
      "string", "boolean", "int", "long", "short", "byte", "double", "float", "dateTime"};
  std::string_view local = localName(attr);
  if (hasPrefix(attr)) {
    for (auto primitive : kPrimitives) {
      if (local == primitive) return fmt::format("xsd:{}", local);
    }
  }
  return std::string(local);
}

std::int64_t parseInteger(std::string_view text, std::string_view type, std::string_view name) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  std::int64_t low = std::numeric_limits<std::int64_t>::min();
  std::int64_t high = std::numeric_limits<std::int64_t>::max();
  if (type == "xsd:int") {
    low = std::numeric_limits<std::int32_t>::min();
    high = std::numeric_limits<std::int32_t>::max();
  } else if (type == "xsd:short") {
    low = std::numeric_limits<std::int16_t>::min();
    high = std::numeric_limits<std::int16_t>::max();
  } else if (type == "xsd:byte") {
    low = std::numeric_limits<std::int8_t>::min();
    high = std::numeric_limits<std::int8_t>::max();
  }
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    malformed(fmt::format("'{}' is not a valid {} for {}", text, type, name));
  }
  return value;
}

WireValue decodeValue(pugi::xml_node node, int depth) {
  std::string_view name = localName(node.name());
  if (depth > kMaxDepth) malformed("values nested too deeply");
  pugi::xml_attribute nil = prefixedAttribute(node, "nil");
  if (nil && (std::string_view(nil.value()) == "true" || std::string_view(nil.value()) == "1")) {
    return {};
  }
  pugi::xml_attribute typeAttr = prefixedAttribute(node, "type");
  if (!typeAttr || !*typeAttr.value()) malformed(fmt::format("value {} carries no type", name));
  std::string type = wireTypeOf(typeAttr.value());
  std::string_view text = node.text().get();

  if (type == "xsd:string" || type == "xsd:dateTime")
    return WireValue::string(std::string(text), type);
  if (type == "xsd:boolean") {
    if (text == "true" || text == "1") return WireValue::boolean(true);
    if (text == "false" || text == "0") return WireValue::boolean(false);
    malformed(fmt::format("'{}' is not a valid xsd:boolean for {}", text, name));
  }
  if (type == "xsd:int" || type == "xsd:long" || type == "xsd:short" || type == "xsd:byte") {
    return WireValue::integer(parseInteger(text, type, name), type);
  }
  if (type == "xsd:double" || type == "xsd:float") {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
      malformed(fmt::format("'{}' is not a valid {} for {}", text, type, name));
    }
    return WireValue::real(value);
  }
  if (type == "ManagedObjectReference") {
    std::string_view moType = node.attribute("type").value();
    if (moType.empty() || text.empty()) {
      malformed(fmt::format("managed object {} lacks its type or id", name));
    }
    return WireValue::reference({std::string(moType), std::string(text)});
  }
  if (type.rfind("ArrayOf", 0) == 0) {
    WireValue array = WireValue::array(type);
    for (auto child : node.children()) {
      if (child.type() == pugi::node_element) array.append(decodeValue(child, depth + 1));
    }
    return array;
  }
  WireValue::Fields fields;
  for (auto child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    WireValue value = decodeValue(child, depth + 1);
    if (!value.isUnset())
      fields.push_back({std::string(localName(child.name())), std::move(value)});
  }
  return WireValue::object(type, std::move(fields));
}

pugi::xml_node parseBody(pugi::xml_document& doc, std::string_view text) {
  const auto tags = static_cast<std::size_t>(std::count(text.begin(), text.end(), '<'));
  const auto attributes = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
  if (tags * kNodeCost + attributes * kAttributeCost >
      text.size() * kTreeCostPerByte + kTreeCostSlack) {
    malformed(fmt::format("{} tags and {} attributes in {} bytes are more than an answer holds",
                          tags, attributes, text.size()));
  }
  pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                      pugi::encoding_utf8);
  if (!parsed) {
    malformed(fmt::format("{} at offset {}", parsed.description(), parsed.offset));
  }
  pugi::xml_node envelope = doc.document_element();
  if (localName(envelope.name()) != "Envelope") malformed("not a SOAP envelope");
  pugi::xml_node body = childElement(envelope, "Body");
  if (!body) malformed("the envelope has no Body");
  pugi::xml_node content = firstElement(body);
  if (!content) malformed("the Body is empty");
  return content;
}

[[noreturn]] void throwFault(pugi::xml_node fault) {
  std::string_view text = childElement(fault, "faultstring").text().get();
  std::string faultType;
  if (pugi::xml_node detail = firstElement(childElement(fault, "detail"))) {
    if (auto type = prefixedAttribute(detail, "type")) faultType = wireTypeOf(type.value());
  }
  if (text.empty()) text = "The host reported a fault without text";
  throw SoapFault(faultType, std::string(text));
}

}  // namespace

std::string serializeSoapRequest(std::string_view ns, const ManagedObjectRef& self,
                                 std::string_view method, const WireValue::Fields& args,
                                 const std::map<std::string, std::string>& requestContext) {
  Envelope envelope;
  if (!requestContext.empty()) {
    pugi::xml_node header =
        envelope.body.parent().insert_child_before("soapenv:Header", envelope.body);
    for (const auto& [key, value] : requestContext) {
      const bool xmlName = !key.empty() && std::isalpha(static_cast<unsigned char>(key[0])) &&
                           key.find_first_not_of(
                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS"
                               "TUVWXYZ0123456789_.-") == std::string::npos;
      if (xmlName) header.append_child(key.c_str()).text().set(value.c_str());
    }
  }
  pugi::xml_node call = envelope.call(ns, method);
  encodeValue(call, "_this", WireValue::reference(self));
  for (const auto& arg : args) encodeValue(call, arg.name, arg.value);
  return envelope.text();
}

WireValue parseSoapResponse(std::string_view text, std::string_view method) {
  pugi::xml_document doc;
  pugi::xml_node content = parseBody(doc, text);
  std::string_view name = localName(content.name());
  if (name == "Fault") throwFault(content);
  if (name != fmt::format("{}Response", method)) {
    malformed(fmt::format("expected {}Response, got {}", method, name));
  }
  WireValue result;
  int seen = 0;
  for (auto child : content.children()) {
    if (child.type() != pugi::node_element) continue;
    if (localName(child.name()) != "returnval" || ++seen > 1) {
      malformed(fmt::format("unexpected {} in {}", localName(child.name()), name));
    }
    result = decodeValue(child, 0);
  }
  return result;
}

std::string serializeSoapResponse(std::string_view ns, std::string_view method,
                                  const WireValue& result) {
  Envelope envelope;
  pugi::xml_node answer = envelope.call(ns, fmt::format("{}Response", method));
  encodeValue(answer, "returnval", result);
  return envelope.text();
}

std::string serializeSoapFault(std::string_view faultString, const WireValue& detail) {
  Envelope envelope;
  pugi::xml_node fault = envelope.body.append_child("soapenv:Fault");
  fault.append_child("faultcode").text().set("ServerFaultCode");
  fault.append_child("faultstring").text().set(std::string(faultString).c_str());
  if (!detail.isUnset()) {
    encodeValue(fault.append_child("detail"), fmt::format("{}Fault", detail.wireType()), detail);
  }
  return envelope.text();
}

SoapRequest parseSoapRequest(std::string_view text) {
  pugi::xml_document doc;
  pugi::xml_node call = parseBody(doc, text);
  SoapRequest request;
  request.method = localName(call.name());
  bool haveThis = false;
  for (auto child : call.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = localName(child.name());
    WireValue value = decodeValue(child, 0);
    if (name == "_this") {
      request.self = value.asRef();
      haveThis = true;
    } else if (!value.isUnset()) {
      request.args.push_back({std::string(name), std::move(value)});
    }
  }
  if (!haveThis) malformed(fmt::format("{} names no _this object", request.method));
  return request;
}

}  // namespace kora
