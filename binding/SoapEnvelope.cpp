/*
 * Writes and reads the SOAP envelopes of calls, answers and faults. Writing builds a pugixml tree
 * in Envelope, encodes WireValues into it recursively and saves it as text. Reading builds no
 * tree: ValueReader pulls tags from XmlReader one after the other, and decode turns each into a
 * WireValue, so every element must be read or skipped to its end before the next is asked for.
 * Markup density is checked first, then nesting depth and the memory the values take are limited
 * while reading. The parse functions each use a fresh ValueReader, as its counters and buffers
 * belong to one envelope.
 */
#include "binding/SoapEnvelope.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>
#include <limits>
#include <optional>
#include <pugixml.hpp>
#include <unordered_map>

#include "binding/BindingErrors.h"
#include "binding/XmlReader.h"

namespace kora {

namespace {

// These are written into envelopes; the reading half below compares local names and does not check
// against them.
constexpr const char* kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kXsdNs = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
// Records nest a few levels; anything deeper is not an answer of this API and must not be
// allowed to exhaust the stack.
constexpr int kMaxDepth = 64;

// A first bound, checked before reading: tags and attributes weighed as a tree of them would
// cost. A real answer's values each carry their type and stay well under it; text dense with
// markup (a few bytes an element) is no answer.
constexpr std::size_t kNodeCost = 64;
constexpr std::size_t kAttributeCost = 40;
constexpr std::size_t kTreeCostPerByte = 8;
constexpr std::size_t kTreeCostSlack = std::size_t{1} << 20;
// What the values read from an answer may take, beyond the answer itself; a heap block's own
// bookkeeping counted as kAllocationCost.
constexpr std::size_t kValueCostPerByte = 3;
constexpr std::size_t kValueCostSlack = std::size_t{16} << 20;
constexpr std::size_t kAllocationCost = 16;

std::string_view localName(std::string_view name) { return XmlReader::localName(name); }

bool hasPrefix(std::string_view name) { return XmlReader::hasPrefix(name); }

[[noreturn]] void malformed(std::string_view what) {
  throw MalformedAnswerError(fmt::format("Malformed SOAP message: {}", what));
}

// ---- writing

struct StringWriter : pugi::xml_writer {
  std::string out;
  // pugixml hands over its output in pieces, so each one is appended.
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// Writes one value as a child of `parent` and recurses for arrays and records. An unset value
// writes nothing, so an unset array item is dropped and the items after it move up.
void encodeValue(pugi::xml_node parent, std::string_view name, const WireValue& value) {
  if (value.isUnset()) return;
  pugi::xml_node node = parent.append_child(std::string(name).c_str());
  // Every value written carries its type, as decode refuses a value without one unless it is nil.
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
      // fmt writes the shortest text that reads back as the same double, such as 0.1, so no
      // precision is lost.
      node.text().set(fmt::format("{}", value.asDouble()).c_str());
      break;
    case WireValue::Kind::String:
      node.text().set(value.asString().c_str());
      break;
    case WireValue::Kind::Reference:
      // A reference has two types: xsi:type says that it is a reference, and this plain attribute
      // names the type of the object it points to. The text is the object's id.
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
    // `body` is a handle into `doc`, so it is usable only as long as this Envelope lives.
    body = env.append_child("soapenv:Body");
  }

  pugi::xml_node call(std::string_view ns, std::string_view name) {
    auto node = body.append_child(std::string(name).c_str());
    // As the default namespace, this also covers the arguments below the call, which are written
    // without a prefix.
    node.append_attribute("xmlns").set_value(fmt::format("urn:{}", ns).c_str());
    return node;
  }

  // Control characters other than white space have no form in XML 1.0, not even as references,
  // so they are left out rather than written as references no reader accepts.
  std::string text() const {
    StringWriter writer;
    doc.save(writer, "", pugi::format_raw | pugi::format_skip_control_chars);
    // A plain return would copy the whole envelope, since a member of a local variable is not
    // moved implicitly.
    return std::move(writer.out);
  }
};

// ---- reading

using Tag = XmlReader::Tag;

// Maps a type attribute to the name decode compares with. Any prefix will do: "xs:int" and
// "xsd:int" both give "xsd:int", and "a:ArrayOfString" gives "ArrayOfString". Without a prefix
// "int" stays "int" and is read as a record type.
std::string_view wireTypeOf(std::string_view attr) {
  static constexpr std::string_view kPrimitives[] = {"xsd:string", "xsd:boolean", "xsd:int",
                                                     "xsd:long",   "xsd:short",   "xsd:byte",
                                                     "xsd:double", "xsd:float",   "xsd:dateTime"};
  std::string_view local = localName(attr);
  if (hasPrefix(attr)) {
    for (auto primitive : kPrimitives) {
      if (local == primitive.substr(4)) return primitive;
    }
  }
  return local;
}

// Parses into 64 bits first and then applies the range of the declared type. "40000" is a valid
// xsd:long, but is refused as xsd:short, whose highest value is 32767.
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
  // The number must fill the whole text: "12a" stops before the end, and empty text or a number
  // beyond 64 bits sets `ec`.
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    malformed(fmt::format("'{}' is not a valid {} for {}", text, type, name));
  }
  return value;
}

// Before a byte is parsed: text dense with markup (a few bytes a tag or attribute) cannot be an
// answer, whose values each carry their type.
void refuseDenseMarkup(std::string_view text) {
  const auto tags = static_cast<std::size_t>(std::count(text.begin(), text.end(), '<'));
  const auto attributes = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
  // In a text of nothing but "<a/>", each tag weighs 64 and its 4 bytes allow 32. The excess of 32
  // a tag uses up the slack of 1048576 after 32768 tags, at 128 KiB. Closing tags count as well,
  // and so does any "=" in plain text.
  if (tags * kNodeCost + attributes * kAttributeCost >
      text.size() * kTreeCostPerByte + kTreeCostSlack) {
    malformed(fmt::format("{} tags and {} attributes in {} bytes are more than an answer holds",
                          tags, attributes, text.size()));
  }
}

// Reads the values of one envelope, and keeps count of the memory they take: an answer dense
// with small values is refused before its values cost more than a few times its size.
class ValueReader {
 public:
  // Sets the memory budget from the size of the text: an answer of 1 MiB may cost 3 MiB plus the
  // slack of 16 MiB, 19 MiB in all.
  explicit ValueReader(std::string_view text)
      : reader_(text),
        size_(text.size()),
        budget_(text.size() * kValueCostPerByte + kValueCostSlack) {
    refuseDenseMarkup(text);
  }

  /// Calls `read` with the first element of the Body, which it must read to its end.
  template <class Read>
  void readBody(Read&& read) {
    Tag envelope = reader_.root();
    if (localName(envelope.name) != "Envelope") malformed("not a SOAP envelope");
    bool haveBody = false;
    Tag child;
    while (reader_.nextChild(envelope, child, nullptr)) {
      // Headers and whatever else surrounds the Body are skipped, as is a second Body; only the
      // first one counts.
      if (haveBody || localName(child.name) != "Body") {
        reader_.skip(child, kMaxDepth);
        continue;
      }
      haveBody = true;
      Tag content;
      if (!reader_.nextChild(child, content, nullptr)) malformed("the Body is empty");
      read(content);
      // Further elements of the Body are not interpreted, but must be passed so that the reader
      // reaches the Body's end.
      Tag rest;
      while (reader_.nextChild(child, rest, nullptr)) reader_.skip(rest, kMaxDepth);
    }
    if (!haveBody) malformed("the envelope has no Body");
    reader_.finish();
  }

  XmlReader& reader() { return reader_; }

  /// The text of a value, its elements skipped.
  const std::string& text(const Tag& tag, int depth) {
    // One buffer serves all texts, so the returned reference holds only until the next call of
    // text; a caller that needs it longer must copy it.
    text_.clear();
    Tag child;
    while (reader_.nextChild(tag, child, &text_)) {
      if (depth >= kMaxDepth) malformed("values nested too deeply");
      // The skipped child lies one level deeper and gets the levels that remain: 53 for a value at
      // depth 10.
      reader_.skip(child, kMaxDepth - depth - 1);
    }
    return text_;
  }

  // Reads one value with everything below it and leaves the reader behind its end. The outermost
  // value has depth 0, so depth 64 is still read and 65 is refused, which bounds the recursion.
  WireValue decode(const Tag& tag, int depth) {
    std::string_view name = localName(tag.name);
    if (depth > kMaxDepth) malformed("values nested too deeply");
    ++values_;
    if (tag.nil) {
      std::string_view nil = *tag.nil;
      // A nil value needs no type, so this comes before the type check. Its content is still
      // skipped to keep the reader in step; nil="false" is read like any other value.
      if (nil == "true" || nil == "1") {
        reader_.skip(tag, kMaxDepth - depth);
        return {};
      }
    }
    std::string_view typeText = tag.type.value_or(std::string_view());
    if (typeText.empty()) malformed(fmt::format("value {} carries no type", name));
    std::string_view type = wireTypeOf(typeText);

    if (type.rfind("ArrayOf", 0) == 0) {
      WireValue::TypeName arrayType = typeName(type);
      // Nested arrays share `items_` as a stack. If the outer array has read two items, an array
      // inside the third starts at index 2, takes its own items off again and is then pushed at
      // index 2 itself.
      const std::size_t first = items_.size();
      Tag child;
      while (reader_.nextChild(tag, child, nullptr)) {
        // Unset items are kept here, unlike the unset fields of a record, so the other items keep
        // their positions.
        items_.push_back(decode(child, depth + 1));
        charge(sizeof(WireValue));
      }
      WireValue::Array items = takeFrom(items_, first);
      return WireValue::array(std::move(arrayType), std::move(items));
    }
    if (type == "ManagedObjectReference") {
      std::string moType(tag.moType.value_or(std::string_view()));
      // `id` refers to the shared text buffer; nothing may call text again before it is copied
      // into the reference.
      const std::string& id = text(tag, depth);
      if (moType.empty() || id.empty()) {
        malformed(fmt::format("managed object {} lacks its type or id", name));
      }
      charge(sizeof(ManagedObjectRef) + 2 * kAllocationCost + heapCost(moType) + heapCost(id));
      return WireValue::reference({std::move(moType), id});
    }
    // What is neither an array, a reference nor a primitive is read as a record, whatever its type
    // name; checking the name is left to the caller.
    if (type.rfind("xsd:", 0) != 0) {
      WireValue::TypeName recordType = typeName(type);
      const std::size_t first = fields_.size();
      Tag child;
      while (reader_.nextChild(tag, child, nullptr)) {
        WireValue value = decode(child, depth + 1);
        // A nil field is the same as an absent one, so it is dropped.
        if (value.isUnset()) continue;
        fields_.push_back({std::string(localName(child.name)), std::move(value)});
        charge(sizeof(WireValue::Field) + heapCost(fields_.back().name));
      }
      WireValue::Fields fields = takeFrom(fields_, first);
      return WireValue::object(std::move(recordType), std::move(fields));
    }

    const std::string& value = text(tag, depth);
    if (type == "xsd:string" || type == "xsd:dateTime") {
      charge(heapCost(value));
      return WireValue::string(value, typeName(type));
    }
    if (type == "xsd:boolean") {
      if (value == "true" || value == "1") return WireValue::boolean(true);
      if (value == "false" || value == "0") return WireValue::boolean(false);
      malformed(fmt::format("'{}' is not a valid xsd:boolean for {}", value, name));
    }
    if (type == "xsd:double" || type == "xsd:float") {
      double real = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), real);
      if (ec != std::errc() || end != value.data() + value.size()) {
        malformed(fmt::format("'{}' is not a valid {} for {}", value, type, name));
      }
      return WireValue::real(real);
    }
    // The types left here are the integer ones; the value keeps its wire type, so an xsd:short
    // does not turn into an xsd:long.
    return WireValue::integer(parseInteger(value, type, name), typeName(type));
  }

 private:
  // What a text takes beyond its place in a value: nothing while it fits in the value itself.
  static std::size_t heapCost(const std::string& text) {
    // With a std::string of 32 bytes, 15 characters cost nothing, while 16 cost 16 + 1 + 16 = 33
    // bytes.
    return text.size() < sizeof(std::string) / 2 ? 0 : text.size() + 1 + kAllocationCost;
  }

  // The values read last, from `first` on, moved into a vector of their own size; what a
  // vector grown value by value would leave unused is twice what the values take.
  template <class T>
  std::vector<T> takeFrom(std::deque<T>& read, std::size_t first) {
    const std::size_t count = read.size() - first;
    // While the values are moved they take room in both the deque and the vector, so the second
    // place is charged before it is allocated. It is given back below, once the deque has let go
    // of its own, leaving each value charged once.
    charge(count * sizeof(T));
    std::vector<T> taken(std::make_move_iterator(read.begin() + static_cast<std::ptrdiff_t>(first)),
                         std::make_move_iterator(read.end()));
    read.erase(read.begin() + static_cast<std::ptrdiff_t>(first), read.end());
    cost_ -= count * sizeof(T);
    return taken;
  }

  // Each type an answer names is kept once and shared by its values.
  WireValue::TypeName typeName(std::string_view type) {
    auto found = types_.find(type);
    if (found != types_.end()) return found->second;
    WireValue::TypeName name = WireValue::typeName(type);
    charge(sizeof(std::string) + type.size() + 4 * kAllocationCost);
    // The key is a view of the string held by the mapped name, not of `type`, so it does not
    // depend on how long the caller's text lives.
    types_.emplace(*name, name);
    return name;
  }

  void charge(std::size_t bytes) {
    // Callers charge as they go, so an answer is refused in the middle of reading and not after
    // all its values have been built.
    cost_ += bytes;
    if (cost_ > budget_) {
      malformed(fmt::format("{} values in {} bytes are more than an answer holds", values_, size_));
    }
  }

  XmlReader reader_;
  std::size_t size_;
  std::size_t budget_;
  std::size_t cost_ = 0;
  std::size_t values_ = 0;
  std::string text_;
  std::unordered_map<std::string_view, WireValue::TypeName> types_;
  // The items and fields of the arrays and records being read, innermost last.
  std::deque<WireValue> items_;
  std::deque<WireValue::Field> fields_;
};

// Collects the fault's text and type, whichever comes first, and throws once the whole element has
// been read. The exception leaves readBody too, so what follows the fault is not read.
[[noreturn]] void throwFault(ValueReader& values, const Tag& fault) {
  std::string text;
  std::string faultType;
  bool haveText = false;
  Tag child;
  while (values.reader().nextChild(fault, child, nullptr)) {
    std::string_view name = localName(child.name);
    if (name == "faultstring" && !haveText) {
      text = values.text(child, 0);
      haveText = true;
    } else if (name == "detail" && faultType.empty()) {
      Tag detail;
      while (values.reader().nextChild(child, detail, nullptr)) {
        // The type comes from the first typed element in the detail and stays empty if there is
        // none. The fault's own fields are skipped.
        if (faultType.empty() && detail.type) faultType = wireTypeOf(*detail.type);
        values.reader().skip(detail, kMaxDepth);
      }
    } else {
      values.reader().skip(child, kMaxDepth);
    }
  }
  if (text.empty()) text = "The host reported a fault without text";
  throw SoapFault(faultType, text);
}

}  // namespace

std::string serializeSoapRequest(std::string_view ns, const ManagedObjectRef& self,
                                 std::string_view method, const WireValue::Fields& args,
                                 const std::map<std::string, std::string>& requestContext) {
  Envelope envelope;
  if (!requestContext.empty()) {
    // SOAP 1.1 requires the Header to come before the Body, which the Envelope constructor has
    // already added.
    pugi::xml_node header =
        envelope.body.parent().insert_child_before("soapenv:Header", envelope.body);
    for (const auto& [key, value] : requestContext) {
      // "operationID" passes, while "1st" and "a b" do not. The cast matters because isalpha is
      // undefined for negative char values; the character list then limits the key to ASCII.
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

// Accepts a Fault or the element named after the method, such as LoginResponse for Login. The
// latter may hold one returnval at most; without one the result stays unset, as for a method that
// returns nothing.
WireValue parseSoapResponse(std::string_view text, std::string_view method) {
  ValueReader values(text);
  WireValue result;
  values.readBody([&](const Tag& content) {
    std::string_view name = localName(content.name);
    if (name == "Fault") throwFault(values, content);
    if (name != fmt::format("{}Response", method)) {
      malformed(fmt::format("expected {}Response, got {}", method, name));
    }
    int seen = 0;
    Tag child;
    while (values.reader().nextChild(content, child, nullptr)) {
      if (localName(child.name) != "returnval" || ++seen > 1) {
        malformed(fmt::format("unexpected {} in {}", localName(child.name), name));
      }
      result = values.decode(child, 0);
    }
  });
  return result;
}

// An unset result leaves the response element empty, which parseSoapResponse reads back as unset.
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
    // A record of type InvalidLogin is written as the element InvalidLoginFault with xsi:type
    // InvalidLogin; throwFault goes by that attribute, not by the element's name.
    encodeValue(fault.append_child("detail"), fmt::format("{}Fault", detail.wireType()), detail);
  }
  return envelope.text();
}

// Reads what serializeSoapRequest writes, except for the header entries, which are skipped.
// `_this` may stand anywhere among the arguments, so its absence is known only at the end.
SoapRequest parseSoapRequest(std::string_view text) {
  ValueReader values(text);
  SoapRequest request;
  bool haveThis = false;
  values.readBody([&](const Tag& call) {
    request.method = localName(call.name);
    Tag child;
    while (values.reader().nextChild(call, child, nullptr)) {
      std::string_view name = localName(child.name);
      WireValue value = values.decode(child, 0);
      if (name == "_this") {
        request.self = value.asRef();
        haveThis = true;
      } else if (!value.isUnset()) {
        request.args.push_back({std::string(name), std::move(value)});
      }
    }
  });
  if (!haveThis) malformed(fmt::format("{} names no _this object", request.method));
  return request;
}

}  // namespace kora
