#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kora {

/// A forward-only reader of the XML of a SOAP envelope: tags and text are read straight from the
/// text's bytes, one at a time, so that reading builds nothing its caller does not keep. Each
/// failure throws MalformedAnswerError ("Malformed SOAP message: <what> at offset <n>").
class XmlReader {
 public:
  /// A start tag with the only attributes a value is read by, as they stand in the text.
  struct Tag {
    std::string_view name;
    std::optional<std::string_view> nil;     ///< any prefix's "nil"
    std::optional<std::string_view> type;    ///< any prefix's "type"
    std::optional<std::string_view> moType;  ///< "type" without prefix
    bool empty = false;                      ///< <name/>
  };

  explicit XmlReader(std::string_view text) : text_(text) {}

  /// The document element's start tag.
  Tag root();
  /// Moves to the next child element of `parent` and returns true, or past the end tag of
  /// `parent` and returns false. The text on the way is added to `text` when one is given.
  bool nextChild(const Tag& parent, Tag& child, std::string* text);
  /// Moves past the end tag of `tag`, whatever it holds, as long as it nests at most
  /// `levelsLeft` further levels.
  void skip(const Tag& tag, int levelsLeft);

  /// An attribute's value as XML means it: references replaced, white space made spaces.
  /// `scratch` holds it when it differs from `raw`.
  static std::string_view attributeValue(std::string_view raw, std::string& scratch);
  /// A name without its namespace prefix ("xsi:type" gives "type").
  static std::string_view localName(std::string_view name);
  static bool hasPrefix(std::string_view name) { return name.find(':') != std::string_view::npos; }

 private:
  bool startsWith(std::string_view prefix) const {
    return text_.substr(pos_, prefix.size()) == prefix;
  }
  void skipSpace();
  void expect(char c, std::string_view what);
  void skipPast(std::string_view end, std::string_view what);
  bool skipMarkup();
  std::string_view readName();
  Tag readStartTag();

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace kora
