#include "binding/XmlReader.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdint>

#include "binding/BindingErrors.h"

namespace kora {

namespace {

[[noreturn]] void malformed(std::string_view what) {
  throw MalformedAnswerError(fmt::format("Malformed SOAP message: {}", what));
}

[[noreturn]] void fail(std::string_view what, std::size_t at) {
  malformed(fmt::format("{} at offset {}", what, at));
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c) {
  return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

void appendCodePoint(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Replaces the character reference at the start of `text` ("&amp;", "&#38;", "&#x26;") and
// returns its length; 0 leaves an unknown one as it stands.
std::size_t appendReference(std::string& out, std::string_view text) {
  // Only the longest reference's length is looked at, so that text full of '&' is read in one
  // pass.
  std::size_t semicolon = text.substr(0, 13).find(';');
  if (semicolon == std::string_view::npos) return 0;
  std::string_view name = text.substr(1, semicolon - 1);
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
  for (auto [entity, c] : kNamed) {
    if (name == entity) {
      out += c;
      return semicolon + 1;
    }
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  std::uint32_t code = 0;
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || code == 0 ||
      code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  appendCodePoint(out, code);
  return semicolon + 1;
}

enum class TextKind { Content, Attribute, Section };

// Text as XML means it: references replaced (not in a CDATA section), line ends made "\n" (a
// space in an attribute, as is any other white space there).
void appendText(std::string& out, std::string_view raw, TextKind kind) {
  const bool attribute = kind == TextKind::Attribute;
  while (!raw.empty()) {
    std::size_t special = raw.find_first_of(attribute                   ? "&\r\n\t"
                                            : kind == TextKind::Content ? "&\r"
                                                                        : "\r");
    out.append(raw.substr(0, special));
    if (special == std::string_view::npos) return;
    raw.remove_prefix(special);
    if (raw[0] == '&') {
      std::size_t used = appendReference(out, raw);
      if (used == 0) {
        out += '&';
        used = 1;
      }
      raw.remove_prefix(used);
      continue;
    }
    out += attribute ? ' ' : '\n';
    raw.remove_prefix(raw.size() > 1 && raw[0] == '\r' && raw[1] == '\n' ? 2 : 1);
  }
}

}  // namespace

std::string_view XmlReader::localName(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view XmlReader::attributeValue(std::string_view raw, std::string& scratch) {
  if (raw.find_first_of("&\r\n\t") == std::string_view::npos) return raw;
  scratch.clear();
  appendText(scratch, raw, TextKind::Attribute);
  return scratch;
}

XmlReader::Tag XmlReader::root() {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  while (true) {
    pos_ = text_.find('<', pos_);
    if (pos_ == std::string_view::npos) fail("No document element found", text_.size());
    if (skipMarkup()) continue;
    if (pos_ + 1 < text_.size() && isNameStart(text_[pos_ + 1])) return readStartTag();
    ++pos_;
  }
}

bool XmlReader::nextChild(const Tag& parent, Tag& child, std::string* text) {
  if (parent.empty) return false;
  while (true) {
    std::size_t open = text_.find('<', pos_);
    if (open == std::string_view::npos) fail("Start-end tags mismatch", text_.size());
    if (text != nullptr) appendText(*text, text_.substr(pos_, open - pos_), TextKind::Content);
    pos_ = open;
    if (startsWith("<![CDATA[")) {
      std::size_t close = text_.find("]]>", pos_);
      if (close == std::string_view::npos) fail("Error parsing CDATA section", pos_);
      if (text != nullptr) {
        appendText(*text, text_.substr(pos_ + 9, close - pos_ - 9), TextKind::Section);
      }
      pos_ = close + 3;
    } else if (skipMarkup()) {
    } else if (startsWith("</")) {
      const std::size_t at = pos_;
      pos_ += 2;
      if (readName() != parent.name) fail("Start-end tags mismatch", at);
      skipSpace();
      expect('>', "Start-end tags mismatch");
      return false;
    } else if (pos_ + 1 < text_.size() && isNameStart(text_[pos_ + 1])) {
      child = readStartTag();
      return true;
    } else {
      fail("Unrecognized tag", pos_);
    }
  }
}

void XmlReader::skip(const Tag& tag, int levelsLeft) {
  Tag child;
  while (nextChild(tag, child, nullptr)) {
    if (levelsLeft <= 0) malformed("values nested too deeply");
    skip(child, levelsLeft - 1);
  }
}

void XmlReader::skipSpace() {
  while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
}

void XmlReader::expect(char c, std::string_view what) {
  if (pos_ >= text_.size() || text_[pos_] != c) fail(what, pos_);
  ++pos_;
}

void XmlReader::skipPast(std::string_view end, std::string_view what) {
  std::size_t found = text_.find(end, pos_);
  if (found == std::string_view::npos) fail(what, pos_);
  pos_ = found + end.size();
}

// Comments and processing instructions; a document type is refused, since an envelope may
// carry none and its declarations would change what the text means.
bool XmlReader::skipMarkup() {
  if (startsWith("<!--")) {
    skipPast("-->", "Error parsing comment");
  } else if (startsWith("<?")) {
    skipPast("?>", "Error parsing document declaration/processing instruction");
  } else if (startsWith("<!DOCTYPE")) {
    fail("A document type declaration is not allowed", pos_);
  } else {
    return false;
  }
  return true;
}

std::string_view XmlReader::readName() {
  const std::size_t start = pos_;
  if (pos_ >= text_.size() || !isNameStart(text_[pos_])) fail("Error parsing name", pos_);
  while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
  return text_.substr(start, pos_ - start);
}

XmlReader::Tag XmlReader::readStartTag() {
  ++pos_;
  Tag tag;
  tag.name = readName();
  while (true) {
    const std::size_t before = pos_;
    skipSpace();
    if (pos_ >= text_.size()) fail("Error parsing start element tag", pos_);
    if (text_[pos_] == '>') {
      ++pos_;
      return tag;
    }
    if (text_[pos_] == '/') {
      ++pos_;
      expect('>', "Error parsing start element tag");
      tag.empty = true;
      return tag;
    }
    if (pos_ == before) fail("Error parsing attribute", pos_);
    std::string_view name = readName();
    skipSpace();
    expect('=', "Attribute value is malformed");
    skipSpace();
    if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
      fail("Attribute value is malformed", pos_);
    }
    const char quote = text_[pos_++];
    const std::size_t close = text_.find(quote, pos_);
    if (close == std::string_view::npos) fail("Attribute value is malformed", pos_);
    std::string_view value = text_.substr(pos_, close - pos_);
    if (value.find('<') != std::string_view::npos) fail("Attribute value is malformed", pos_);
    pos_ = close + 1;
    if (!hasPrefix(name)) {
      if (name == "type" && !tag.moType) tag.moType = value;
    } else if (localName(name) == "type") {
      if (!tag.type) tag.type = value;
    } else if (localName(name) == "nil") {
      if (!tag.nil) tag.nil = value;
    }
  }
}

}  // namespace kora
