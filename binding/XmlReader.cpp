#include "binding/XmlReader.h"

// Debian's expat is built with document type support, and shows the limits on entity expansion
// only to code built the same way.
#define XML_DTD 1
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "binding/BindingErrors.h"

namespace kora {

namespace {

// The parser's own buffer holds one piece beside the text, not a copy of all of it.
constexpr std::size_t kPiece = std::size_t{64} << 10;
// No entity can be declared (a document type is refused before its first declaration), so only
// the five predefined references expand, each to one byte from at least four: the parser's own
// bound on expansion, twice the text from its first KiB on, is never reached by an answer and
// holds should an entity ever be expanded all the same.
constexpr float kMaxAmplification = 2.0F;
constexpr unsigned long long kAmplificationThreshold = 1 << 10;

[[noreturn]] void malformed(std::string_view what) {
  throw MalformedAnswerError(fmt::format("Malformed SOAP message: {}", what));
}

[[noreturn]] void fail(std::string_view what, long long at) {
  malformed(fmt::format("{} at offset {}", what, at));
}

}  // namespace

XmlReader::XmlReader(std::string_view text) : parser_(XML_ParserCreate("UTF-8")), text_(text) {
  if (parser_ == nullptr) throw std::bad_alloc();
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XmlReader::onStart, &XmlReader::onEnd);
  XML_SetCharacterDataHandler(parser_, &XmlReader::onText);
  XML_SetStartDoctypeDeclHandler(parser_, &XmlReader::onDoctype);
  if (!XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER) ||
      !XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaxAmplification) ||
      !XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kAmplificationThreshold)) {
    XML_ParserFree(parser_);
    throw std::logic_error("the XML parser refused its limits on entity expansion");
  }
}

XmlReader::~XmlReader() { XML_ParserFree(parser_); }

std::string_view XmlReader::localName(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

XmlReader::Tag XmlReader::root() {
  // The parser itself refuses a document whose first element is missing or closes early.
  return tagOf(next());
}

bool XmlReader::nextChild(const Tag& parent, Tag& child, std::string* text) {
  if (text != nullptr) {
    sink_ = text;
    sinkDepth_ = parent.depth + 1;
  }
  Event event = next();
  if (event.kind == Kind::Start) {
    child = tagOf(event);
    return true;
  }
  if (sink_ != nullptr && event.depth + 1 == sinkDepth_) sink_ = nullptr;
  return false;
}

void XmlReader::skip(const Tag& tag, int levelsLeft) {
  Tag child;
  while (nextChild(tag, child, nullptr)) {
    if (levelsLeft <= 0) malformed("values nested too deeply");
    skip(child, levelsLeft - 1);
  }
}

void XmlReader::finish() {
  while (!finished_) drive();
}

XmlReader::Event XmlReader::next() {
  while (nextEvent_ == events_.size()) {
    events_.clear();
    nextEvent_ = 0;
    if (finished_) malformed("the document ended early");
    drive();
  }
  return events_[nextEvent_++];
}

// Lets the parser go on from where it paused, or gives it the next piece of the text. A piece is
// at least as long as the token the parser is still waiting to see the end of, so that a long
// token is looked at a few times, not once per piece.
void XmlReader::drive() {
  if (suspended_) {
    suspended_ = false;
    checkStatus(XML_ResumeParser(parser_));
    return;
  }
  const XML_Index at = XML_GetCurrentByteIndex(parser_);
  const std::size_t waiting = at < 0 ? 0 : fed_ - std::min(fed_, static_cast<std::size_t>(at));
  const std::size_t piece =
      std::min({std::max(kPiece, waiting), text_.size() - fed_, std::size_t{INT_MAX}});
  const char* data = text_.data() + fed_;
  fed_ += piece;
  checkStatus(XML_Parse(parser_, data, static_cast<int>(piece), fed_ == text_.size()));
}

void XmlReader::checkStatus(int status) {
  if (failure_) std::rethrow_exception(failure_);
  if (status == XML_STATUS_ERROR) {
    const XML_Index at = XML_GetCurrentByteIndex(parser_);
    fail(XML_ErrorString(XML_GetErrorCode(parser_)), at < 0 ? static_cast<XML_Index>(fed_) : at);
  }
  if (status == XML_STATUS_SUSPENDED) {
    suspended_ = true;
  } else if (fed_ == text_.size()) {
    finished_ = true;
  }
}

XmlReader::Tag XmlReader::tagOf(const Event& event) const {
  const Slot& slot = levels_[event.depth].slots[event.slot];
  Tag tag;
  tag.depth = event.depth;
  tag.name = slot.name;
  if (slot.hasNil) tag.nil = slot.nil;
  if (slot.hasType) tag.type = slot.type;
  if (slot.hasMoType) tag.moType = slot.moType;
  return tag;
}

// The parser pauses at every start tag, so that the caller reads it before the parser goes on; the
// end of an empty element still follows its start before the parser returns.
void XmlReader::pause() {
  XML_ParsingStatus status;
  XML_GetParsingStatus(parser_, &status);
  if (status.parsing == XML_PARSING) XML_StopParser(parser_, XML_TRUE);
}

// Handlers may not throw through the parser: a failure stops it and is thrown once it returns.
void XmlReader::stop(std::exception_ptr failure) {
  if (!failure_) failure_ = std::move(failure);
  XML_StopParser(parser_, XML_FALSE);
}

void XmlReader::onStart(void* self, const char* name, const char** attributes) {
  auto& reader = *static_cast<XmlReader*>(self);
  if (reader.failure_) return;
  try {
    if (reader.levels_.size() <= reader.depth_) reader.levels_.emplace_back();
    Level& level = reader.levels_[reader.depth_];
    level.current ^= 1;
    Slot& slot = level.slots[level.current];
    slot.name = name;
    slot.hasNil = slot.hasType = slot.hasMoType = false;
    for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
      std::string_view key = attribute[0];
      if (!hasPrefix(key)) {
        if (key == "type" && !slot.hasMoType) {
          slot.moType = attribute[1];
          slot.hasMoType = true;
        }
      } else if (localName(key) == "type") {
        if (!slot.hasType) {
          slot.type = attribute[1];
          slot.hasType = true;
        }
      } else if (localName(key) == "nil") {
        if (!slot.hasNil) {
          slot.nil = attribute[1];
          slot.hasNil = true;
        }
      }
    }
    reader.events_.push_back({Kind::Start, reader.depth_, level.current});
    ++reader.depth_;
    reader.pause();
  } catch (...) {
    reader.stop(std::current_exception());
  }
}

void XmlReader::onEnd(void* self, const char* /*name*/) {
  auto& reader = *static_cast<XmlReader*>(self);
  if (reader.failure_) return;
  try {
    --reader.depth_;
    reader.events_.push_back({Kind::End, reader.depth_, 0});
  } catch (...) {
    reader.stop(std::current_exception());
  }
}

void XmlReader::onText(void* self, const char* text, int length) {
  auto& reader = *static_cast<XmlReader*>(self);
  if (reader.failure_ || reader.sink_ == nullptr || reader.depth_ != reader.sinkDepth_) return;
  try {
    reader.sink_->append(text, static_cast<std::size_t>(length));
  } catch (...) {
    reader.stop(std::current_exception());
  }
}

// A document type could declare entities that change what the text means; an envelope carries
// none, so the parser stops before the first declaration is read.
void XmlReader::onDoctype(void* self, const char* /*name*/, const char* /*sysid*/,
                          const char* /*pubid*/, int /*hasInternalSubset*/) {
  auto& reader = *static_cast<XmlReader*>(self);
  try {
    fail("A document type declaration is not allowed", XML_GetCurrentByteIndex(reader.parser_));
  } catch (...) {
    reader.stop(std::current_exception());
  }
}

}  // namespace kora
