#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct XML_ParserStruct;

namespace kora {

/// A forward-only reader of the XML of a SOAP envelope, on expat: the text is fed to the parser
/// a piece at a time and the parser pauses at every start tag, so that reading builds nothing its
/// caller does not keep. A document type declaration is refused. Each failure throws
/// MalformedAnswerError ("Malformed SOAP message: <what> at offset <n>" for the XML itself).
class XmlReader {
 public:
  /// A start tag with the only attributes a value is read by, references replaced. The texts
  /// stay valid until the next tag but one of the same depth is read.
  struct Tag {
    std::size_t depth = 0;
    std::string_view name;
    std::optional<std::string_view> nil;     ///< any prefix's "nil"
    std::optional<std::string_view> type;    ///< any prefix's "type"
    std::optional<std::string_view> moType;  ///< "type" without prefix
  };

  explicit XmlReader(std::string_view text);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  /// The document element's start tag.
  Tag root();
  /// Moves to the next child element of `parent` and returns true, or past the end tag of
  /// `parent` and returns false. The text on the way is added to `text` when one is given.
  bool nextChild(const Tag& parent, Tag& child, std::string* text);
  /// Moves past the end tag of `tag`, whatever it holds, as long as it nests at most
  /// `levelsLeft` further levels.
  void skip(const Tag& tag, int levelsLeft);
  /// Reads the rest of the document, which must hold nothing more than comments and white space.
  void finish();

  /// A name without its namespace prefix ("xsi:type" gives "type").
  static std::string_view localName(std::string_view name);
  static bool hasPrefix(std::string_view name) { return name.find(':') != std::string_view::npos; }

 private:
  struct Slot {
    std::string name, nil, type, moType;
    bool hasNil = false, hasType = false, hasMoType = false;
  };
  // A tag's texts at one depth, kept for the tag read last and the one before it: the parser
  // pauses at a start tag, and the caller may still use its previous sibling then.
  struct Level {
    Slot slots[2];
    int current = 1;
  };
  enum class Kind { Start, End };
  struct Event {
    Kind kind;
    std::size_t depth;
    int slot;
  };

  Event next();
  void drive();
  void checkStatus(int status);
  Tag tagOf(const Event& event) const;
  void pause();
  void stop(std::exception_ptr failure);

  static void onStart(void* self, const char* name, const char** attributes);
  static void onEnd(void* self, const char* name);
  static void onText(void* self, const char* text, int length);
  static void onDoctype(void* self, const char* name, const char* sysid, const char* pubid,
                        int hasInternalSubset);

  XML_ParserStruct* parser_;
  std::string_view text_;
  std::size_t fed_ = 0;
  bool suspended_ = false;
  bool finished_ = false;
  std::exception_ptr failure_;
  // The tags open at each depth; a deque keeps a slot's texts in place as deeper ones are added.
  std::deque<Level> levels_;
  std::size_t depth_ = 0;
  // Tags seen since the parser last paused: end tags up to the start tag it paused at, and the
  // end of an empty element after its start.
  std::vector<Event> events_;
  std::size_t nextEvent_ = 0;
  // Where the text directly inside the element being read as text goes.
  std::string* sink_ = nullptr;
  std::size_t sinkDepth_ = 0;
};

}  // namespace kora
