#include "hcl/HclListReader.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "hcl/HclDocument.h"
#include "hcl/HclDocumentBuilder.h"
#include "hcl/HclJsonAccess.h"
#include "hcl/HclPrefaulter.h"

namespace kora {

namespace json = boost::json;

namespace {

// Where a readying step stands in the order the tree reader takes them: the device sections in
// their order, then the disks, then the processors, then the count of entries; within a section
// by entry, within an entry by step. The first refusal in this order is the one it gives.
using StepRank = std::tuple<int, int, std::int64_t, int>;
constexpr int kDevicePhase = 1;
constexpr int kHddPhase = 2;
constexpr int kCpuPhase = 3;
constexpr int kCountPhase = 4;

// The members of a device entry the reader keeps: the four ids, `releases`, `type`, then those
// only the indexes read.
enum Member : int {
  kNoMember = -1,
  kReleases = 4,
  kType = 5,
  kGuideId = 6,
  kProductId = 7,
  kCapacity = 8,
  kCpuIds = 9,
};

int memberCode(std::string_view key) {
  for (std::size_t i = 0; i < kHclIdMembers.size(); ++i) {
    if (key == kHclIdMembers[i]) return static_cast<int>(i);
  }
  if (key == "releases") return kReleases;
  if (key == "type") return kType;
  if (key == "id") return kGuideId;
  if (key == "productid") return kProductId;
  if (key == "capacity") return kCapacity;
  if (key == "CPUIDs") return kCpuIds;
  return kNoMember;
}

enum class Kind : std::uint8_t { object, array, string, int64, uint64, real, other };

// A kept member whose text did not read back.
struct Unreadable {};

// One member value of the entry being read.
struct MemberValue {
  bool present = false;
  Kind kind = Kind::other;
  std::size_t begin = 0;  // its text in the output
  std::size_t end = 0;
  std::string text;  // a string's characters
  std::int64_t int64 = 0;
  std::uint64_t uint64 = 0;
  double real = 0;
};

enum class Role : std::uint8_t { top, data, deviceSection, hddSection, cpuSection, entry, other };

constexpr std::uint8_t kHdd = 3;
constexpr std::uint8_t kCpu = 4;
constexpr std::uint8_t kNoSection = 255;

struct Frame {
  Role role;
  bool object;
  bool bigObject = false;  // its keys are in the shared set
  std::uint8_t section = kNoSection;
  std::uint32_t count = 0;  // members or elements so far
  std::size_t keysBegin = 0;
  std::uint64_t serial = 0;
};

// The stored form goes to its sink in pieces of about this size.
constexpr std::size_t kPublishedAtOnce = std::size_t(1) << 20;

// Objects with more keys than this check theirs for duplicates in a hash set.
constexpr std::uint32_t kLinearKeys = 32;

// How the list's writer escapes each character below 0x60 ('u': as \u00XX; none: as it is).
constexpr char kEscapeTable[] =
    "uuuuuuuubtnufruuuuuuuuuuuuuuuuuu"
    "\0\0\"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\\\0\0\0";
constexpr std::string_view kEscapes(kEscapeTable, sizeof kEscapeTable - 1);

// The length of the run of characters at the start of `s` that the writer copies as they are,
// eight at a time: none below 0x20, no quote, no backslash.
std::size_t plainRun(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto has = [](std::uint64_t word, std::uint8_t c) {
    const std::uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHigh;
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // Bytes below 0x20: subtracting 0x20 borrows into the high bit of bytes that had it clear.
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
    if (control | has(word, '"') | has(word, '\\')) break;
  }
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

// A cheap hash of a key, for telling keys apart: equal hashes send the list to the tree reader,
// which is slower but right.
std::uint64_t keyHash(std::string_view key) {
  const char* p = key.data();
  const std::size_t n = key.size();
  auto load = [p]<class Word>(Word, std::size_t at) {
    Word word;
    std::memcpy(&word, p + at, sizeof word);
    return std::uint64_t(word);
  };
  // Two loads that overlap cover every byte of a key of a given length: keys of one length
  // that differ give different words.
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (n >= 8) {
    head = load(std::uint64_t(), 0);
    tail = load(std::uint64_t(), n - 8);
  } else if (n >= 4) {
    head = load(std::uint32_t(), 0) | load(std::uint32_t(), n - 4) << 32;
  } else if (n >= 2) {
    head = load(std::uint16_t(), 0) | load(std::uint16_t(), n - 2) << 16;
  } else if (n == 1) {
    head = static_cast<unsigned char>(p[0]);
  }
  std::uint64_t h = (head * 0x9e3779b97f4a7c15ULL) ^ (tail + n) * 0xc2b2ae3d27d4eb4fULL;
  // Keys longer than sixteen bytes differ in the middle too.
  for (std::size_t i = 8; i + 8 < n; i += 8)
    h = (h ^ load(std::uint64_t(), i)) * 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 29);
}

// A feed id of up to sixteen hexadecimal digits, the common case, read without a value.
std::optional<std::uint64_t> plainHexId(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whether a text that arrives in pieces is UTF-8, with simdjson's check in place of the one the
// parser makes in each string as it reads it. A sequence cut between two pieces is checked once
// it is whole.
class Utf8Check {
 public:
  // False once the text so far is not UTF-8.
  bool add(const char* data, std::size_t size) {
    while (valid_ && tailSize_ > 0 && size > 0) {
      tail_[tailSize_++] = *data++;
      --size;
      if (tailSize_ == sequenceLength(tail_[0])) {
        valid_ = simdjson::validate_utf8(tail_.data(), tailSize_);
        tailSize_ = 0;
      }
    }
    if (!valid_ || size == 0) return valid_;
    // Where the last sequence begins, when it goes on in the next piece.
    std::size_t end = size;
    for (std::size_t i = size; i-- > size - std::min<std::size_t>(size, 3);) {
      if ((static_cast<unsigned char>(data[i]) & 0xC0) != 0x80) {
        if (sequenceLength(data[i]) > size - i) end = i;
        break;
      }
    }
    valid_ = simdjson::validate_utf8(data, end);
    std::copy(data + end, data + size, tail_.begin());
    tailSize_ = size - end;
    return valid_;
  }

  // True when the whole text is UTF-8.
  bool complete() const { return valid_ && tailSize_ == 0; }

 private:
  static std::size_t sequenceLength(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xE0) == 0xC0) return 2;
    if ((byte & 0xF0) == 0xE0) return 3;
    if ((byte & 0xF8) == 0xF0) return 4;
    return 1;
  }

  std::array<char, 4> tail_{};
  std::size_t tailSize_ = 0;
  bool valid_ = true;
};

}  // namespace

// The parser's handler: writes every value as the list's writer would, readies the device
// entries as they end, and notes what the indexes and the refusals need.
class HclListReader::Handler {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  Handler(std::size_t sizeHint, bool cpuCheck, bool dropPhysicalNics)
      : headMemory_(json::make_shared_resource<HclCountingResource>(&headCounter_)),
        stack_(&working_),
        cpuCheck_(cpuCheck),
        dropPhysicalNics_(dropPhysicalNics) {
    stack_.reset(headMemory_);
    // Untouched capacity costs no memory; a list grows a little in its stored form.
    out_.reserve(std::min(sizeHint, std::size_t(1) << 31) / 4 * 5 + 4096);
    // The writer may still hold pieces of the text: they must be written before it moves.
    out_.onMove([](void* self) { static_cast<Handler*>(self)->beforeMove(); }, this);
    expected_ = sizeHint;
    startPrefaulter();
  }

  bool abandoned() const { return abandoned_; }
  // The text being parsed now.
  void setInput(const char* data, std::size_t size) {
    inputBegin_ = reinterpret_cast<std::uintptr_t>(data);
    inputEnd_ = inputBegin_ + size;
  }
  // The tree reader takes the list, unread.
  void leave() { abandoned_ = true; }

  void setSink(HclTextSink* sink) { sink_ = sink; }

  // Before a piece of `size` bytes of text: room for what it may add to the stored form (an
  // entry of three bytes takes sixty), so that the text rarely moves in the middle of one.
  void makeRoom(std::size_t size) {
    const std::size_t needed = size * 32 + 4096;
    if (out_.capacity() - out_.size() >= needed) return;
    out_.reserve(std::max(out_.capacity() * 2, out_.size() + needed));
    startPrefaulter();
  }

  void beforeMove() {
    prefaulter_.reset();
    if (sink_) sink_->drain();
  }

  // The stored form is written once in order: a helper faults its pages in ahead of the writer.
  // It keeps to small pages: on this kind of virtual machine a large page fresh from the host
  // costs more to clear than its 512 small pages, the more so right after another process has
  // freed much memory.
  void startPrefaulter() {
    constexpr std::uintptr_t kStep = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(out_.data());
    const std::uintptr_t first = (begin + kStep - 1) / kStep * kStep;
    const std::uintptr_t last = (begin + out_.capacity()) / kStep * kStep;
    prefaulter_.reset();
    if (last <= first) return;
    prefaultFrom_ = first - begin;
    // Only as far as the stored form is expected to reach: about as long as the text.
    const std::uintptr_t expected = (begin + expected_) / kStep * kStep;
    if (expected > first) {
      prefaulter_.emplace(reinterpret_cast<char*>(first), std::min(last, expected) - first);
    }
  }

  // After a piece: how far the stored form has come, for the helper that faults its pages in.
  void progress() {
    if (prefaulter_ && out_.size() > prefaultFrom_)
      prefaulter_->filled(out_.size() - prefaultFrom_);
  }

  // After a piece: what no longer changes goes to the sink, a mebibyte or more at a time (each
  // hand-over wakes the writer), the rest at the end. Only an open entry changes.
  void publish(bool all = false) {
    if (!sink_ || (!all && out_.size() - published_ < kPublishedAtOnce)) return;
    std::size_t stable = out_.size();
    for (const Frame& frame : frames_) {
      if (frame.role == Role::entry) stable = entry_.start;
    }
    if (dropping_) stable = std::min(stable, dropFrom_);
    if (stable > published_)
      sink_->append(std::string_view(out_.data() + published_, stable - published_));
    published_ = std::max(published_, stable);
  }

  std::size_t memory() const {
    std::size_t facts = factBytes_;
    for (const auto& section : facts_) facts += section.capacity() * sizeof(HclEntryFacts);
    return out_.size() + facts + working() + headCounter_->taken();
  }

  std::size_t working() const {
    return working_.taken() + key_.capacity() + scratch_.capacity() +
           keyHashes_.capacity() * sizeof(std::uint64_t) + bigKeys_.size() * 32 +
           frames_.capacity() * sizeof(Frame) + entry_.members.size() * sizeof(MemberValue) +
           (ranges_[0].capacity() + ranges_[1].capacity() + ranges_[2].capacity() +
            ranges_[3].capacity()) *
               sizeof(std::pair<std::size_t, std::size_t>);
  }

  std::optional<HclReadList> finish();

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }
  bool on_number_part(json::string_view, boost::system::error_code&) { return true; }

  bool on_object_begin(boost::system::error_code& ec) { return beginContainer(true, ec); }
  bool on_array_begin(boost::system::error_code& ec) { return beginContainer(false, ec); }
  bool on_object_end(std::size_t, boost::system::error_code& ec) { return endContainer(ec); }
  bool on_array_end(std::size_t, boost::system::error_code& ec) { return endContainer(ec); }

  bool on_key_part(json::string_view s, std::size_t n, boost::system::error_code&) {
    if (n == s.size()) key_.clear();
    key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t n, boost::system::error_code& ec) {
    // A key that came in one piece is used where it stands.
    if (n == s.size()) return onKey({s.data(), s.size()}, ec);
    key_.append(s.data(), s.size());
    return onKey(key_, ec);
  }

  bool on_string_part(json::string_view s, std::size_t n, boost::system::error_code& ec) {
    if (n == s.size() && !beginString(ec)) return false;
    stringPiece(s);
    if (inHead()) stack_.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t n, boost::system::error_code& ec) {
    if (n == s.size() && !beginString(ec)) return false;
    stringPiece(s);
    out_ += '"';
    if (inHead()) stack_.push_string(s);
    MemberValue* value = capture();
    if (value) value->kind = Kind::string;
    return endValue(Kind::string, ec);
  }

  bool on_int64(std::int64_t i, json::string_view, boost::system::error_code& ec) {
    if (!beginValue(false, ec)) return false;
    writeNumber(i);
    if (inHead()) stack_.push_int64(i);
    if (MemberValue* value = capture()) value->int64 = i;
    return endValue(Kind::int64, ec);
  }
  bool on_uint64(std::uint64_t u, json::string_view, boost::system::error_code& ec) {
    if (!beginValue(false, ec)) return false;
    writeNumber(u);
    if (inHead()) stack_.push_uint64(u);
    if (MemberValue* value = capture()) value->uint64 = u;
    return endValue(Kind::uint64, ec);
  }
  bool on_double(double d, json::string_view, boost::system::error_code& ec) {
    // A number too large for a double is written as no JSON reads back, so the entries around
    // it could not be parsed from the stored text: the tree reader keeps it as a value.
    if (!std::isfinite(d)) return abandon(ec);
    if (!beginValue(false, ec)) return false;
    out_ += json::serialize(json::value(d));
    if (inHead()) stack_.push_double(d);
    if (MemberValue* value = capture()) value->real = d;
    return endValue(Kind::real, ec);
  }
  bool on_bool(bool b, boost::system::error_code& ec) {
    if (!beginValue(false, ec)) return false;
    out_ += b ? "true" : "false";
    if (inHead()) stack_.push_bool(b);
    return endValue(Kind::other, ec);
  }
  bool on_null(boost::system::error_code& ec) {
    if (!beginValue(false, ec)) return false;
    out_ += "null";
    if (inHead()) stack_.push_null();
    return endValue(Kind::other, ec);
  }

 private:
  struct EntryState {
    std::uint32_t index = 0;
    std::size_t start = 0;
    int current = kNoMember;
    std::array<MemberValue, kCpuIds + 1> members;
  };

  // Stops the parse: the tree reader takes the list.
  bool abandon(boost::system::error_code& ec) {
    abandoned_ = true;
    ec = json::error::exception;
    return false;
  }

  bool inHead() const { return headMember_; }

  void refuse(StepRank rank, const std::string& message) {
    if (!refusal_ || rank < refusal_->first) refusal_.emplace(rank, message);
  }

  template <class T>
  void writeNumber(T value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, static_cast<std::size_t>(end - buffer));
  }

  void writeEscaped(std::string_view s) {
    // A run the parser hands over where it stands in the text had nothing to unescape, so it
    // has nothing to escape: no quote, backslash or control character stands unescaped there.
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    if (at >= inputBegin_ && at + s.size() <= inputEnd_) {
      out_.append(s.data(), s.size());
      return;
    }
    const std::size_t run = plainRun(s);
    if (run == s.size()) {
      out_.append(s.data(), s.size());
      return;
    }
    std::size_t plain = 0;
    for (std::size_t i = run; i < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= kEscapes.size() || kEscapes[c] == '\0') continue;
      out_.append(s.data() + plain, i - plain);
      plain = i + 1;
      const char e = kEscapes[c];
      if (e != 'u') {
        out_ += '\\';
        out_ += e;
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
      }
    }
    out_.append(s.data() + plain, s.size() - plain);
  }

  // The member value of the entry being read, when the reader keeps it.
  MemberValue* capture() {
    if (frames_.empty() || frames_.back().role != Role::entry || entry_.current == kNoMember) {
      return nullptr;
    }
    return &entry_.members[static_cast<std::size_t>(entry_.current)];
  }

  bool beginString(boost::system::error_code& ec) {
    if (!beginValue(false, ec)) return false;
    out_ += '"';
    if (MemberValue* value = capture()) value->text.clear();
    return true;
  }

  void stringPiece(json::string_view s) {
    writeEscaped({s.data(), s.size()});
    if (MemberValue* value = capture()) value->text.append(s.data(), s.size());
  }

  // Before any value: the separator, and where a kept member's text begins.
  bool beginValue(bool container, boost::system::error_code& ec) {
    if (frames_.empty()) {
      // A document that is not an object is refused by the tree reader's checks.
      if (!container) return abandon(ec);
      return true;
    }
    Frame& parent = frames_.back();
    if (!parent.object) {
      if (parent.count > 0) out_ += ',';
      ++parent.count;
    }
    if (parent.role == Role::top && dataNext_ && !container) {
      return abandon(ec);
    } else if (parent.role == Role::data && !container) {
      sectionNotArray(sectionNext_);
    }
    if (MemberValue* value = capture()) {
      value->present = true;
      value->begin = out_.size();
    }
    return true;
  }

  void sectionNotArray(std::uint8_t section) {
    if (section < kHclDeviceSections.size()) {
      refuse({kDevicePhase, section, -1, 0},
             sectionNotArrayError(kHclDeviceSections[section].name).what());
    } else if (section == kHdd) {
      refuse({kHddPhase, 0, -1, 0}, sectionNotArrayError("hdd").what());
    } else if (section == kCpu && cpuCheck_) {
      refuse({kCpuPhase, 0, -1, 0}, sectionNotArrayError("cpu").what());
    }
  }

  // After any value, in the container it belongs to.
  bool endValue(Kind kind, boost::system::error_code&) {
    if (frames_.empty()) return true;
    Frame& parent = frames_.back();
    const std::int64_t item = static_cast<std::int64_t>(parent.count) - 1;
    switch (parent.role) {
      case Role::entry:
        if (MemberValue* value = capture()) {
          value->kind = kind;
          value->end = out_.size();
        }
        break;
      case Role::deviceSection:
        if (kind != Kind::object) {
          storedCandidate_ = false;
          refuse({kDevicePhase, parent.section, item, 0},
                 entryNotObjectError(kHclDeviceSections[parent.section].name,
                                     static_cast<std::size_t>(item))
                     .what());
        }
        break;
      case Role::hddSection:
        if (kind != Kind::object) {
          refuse({kHddPhase, 0, item, 0},
                 entryNotObjectError("hdd", static_cast<std::size_t>(item)).what());
        }
        break;
      case Role::cpuSection:
        if (kind != Kind::object && cpuCheck_) {
          refuse({kCpuPhase, 0, item, 0},
                 entryNotObjectError("cpu", static_cast<std::size_t>(item)).what());
        }
        break;
      case Role::top:
        headMember_ = false;
        dataNext_ = false;
        break;
      case Role::data:
        if (dropping_) {
          out_.truncate(dropFrom_);
          --parent.count;
          dropping_ = false;
        }
        break;
      default:
        break;
    }
    return true;
  }

  bool beginContainer(bool object, boost::system::error_code& ec) {
    if (!beginValue(true, ec)) return false;
    Frame frame{Role::other, object};
    if (frames_.empty()) {
      if (!object) return abandon(ec);
      frame.role = Role::top;
    } else {
      const Frame& parent = frames_.back();
      switch (parent.role) {
        case Role::top:
          if (dataNext_) {
            if (!object) return abandon(ec);
            frame.role = Role::data;
            dataSeen_ = true;
          }
          break;
        case Role::data:
          if (object) {
            sectionNotArray(sectionNext_);
          } else if (sectionNext_ < kHclDeviceSections.size()) {
            frame.role = Role::deviceSection;
          } else if (sectionNext_ == kHdd) {
            frame.role = Role::hddSection;
          } else if (sectionNext_ == kCpu) {
            frame.role = Role::cpuSection;
          }
          frame.section = sectionNext_;
          break;
        case Role::deviceSection:
          if (object) {
            frame.role = Role::entry;
            frame.section = parent.section;
            entry_.index = parent.count - 1;
            entry_.start = out_.size();
            entry_.current = kNoMember;
            for (MemberValue& member : entry_.members) member.present = false;
          }
          break;
        case Role::cpuSection:
          if (object) {
            frame.role = Role::entry;
            frame.section = kCpu;
            entry_.index = parent.count - 1;
            entry_.start = out_.size();
            entry_.current = kNoMember;
            for (MemberValue& member : entry_.members) member.present = false;
          }
          break;
        default:
          break;
      }
    }
    frame.keysBegin = keyHashes_.size();
    frame.serial = ++serials_;
    frames_.push_back(frame);
    out_ += object ? '{' : '[';
    return true;
  }

  bool endContainer(boost::system::error_code& ec) {
    Frame frame = frames_.back();
    bool indexed = false;
    switch (frame.role) {
      case Role::entry:
        if (frame.section == kCpu) {
          indexed = cpuCheck_;
          if (cpuCheck_) endCpuEntry();
        } else {
          try {
            indexed = endDeviceEntry(frame.section);
          } catch (const Unreadable&) {
            return abandon(ec);
          }
        }
        break;
      case Role::data:
        endData(frame.count);
        break;
      case Role::deviceSection:
      case Role::hddSection:
      case Role::cpuSection:
        entries_ += frame.count;
        break;
      default:
        break;
    }
    out_ += frame.object ? '}' : ']';
    if (indexed) {
      ranges_[frame.section == kCpu ? 3 : frame.section].emplace_back(entry_.start, out_.size());
    }
    if (frame.object) {
      if (frame.bigObject) {
        for (std::size_t i = frame.keysBegin; i < keyHashes_.size(); ++i) {
          bigKeys_.erase(keyHashes_[i] ^ frame.serial * 0x9e3779b97f4a7c15ULL);
        }
      }
      keyHashes_.resize(frame.keysBegin);
    }
    if (headMember_) {
      if (frame.object) {
        stack_.push_object(frame.count);
      } else {
        stack_.push_array(frame.count);
      }
    }
    frames_.pop_back();
    if (frame.role == Role::top) {
      stack_.push_object(headMembers_);
      head_ = stack_.release();
      return true;
    }
    return endValue(frame.object ? Kind::object : Kind::array, ec);
  }

  bool onKey(std::string_view key, boost::system::error_code& ec) {
    Frame& frame = frames_.back();
    if (frame.role == Role::data && dropPhysicalNics_ && key == "pnic") {
      // Written as any member, then taken back once its value ends.
      dropping_ = true;
      dropFrom_ = out_.size();
    }
    out_.append(&",\""[frame.count > 0 ? 0 : 1], frame.count > 0 ? 2 : 1);
    ++frame.count;
    writeEscaped(key);
    out_.append("\":", 2);
    if (!uniqueKey(frame, key)) return abandon(ec);
    switch (frame.role) {
      case Role::top:
        dataNext_ = key == "data";
        headMember_ = !dataNext_;
        if (!dataNext_) {
          ++headMembers_;
          stack_.push_key(key);
        }
        break;
      case Role::data:
        sectionNext_ = kNoSection;
        for (std::uint8_t i = 0; i < kHclDeviceSections.size(); ++i) {
          if (key == kHclDeviceSections[i].name) sectionNext_ = i;
        }
        if (key == "hdd") sectionNext_ = kHdd;
        if (key == "cpu") sectionNext_ = kCpu;
        if (sectionNext_ != kNoSection) sectionsSeen_ |= 1u << sectionNext_;
        break;
      case Role::entry:
        entry_.current = memberCode(key);
        break;
      default:
        if (inHead()) stack_.push_key(key);
        break;
    }
    return true;
  }

  // False for a key the object already has: the tree keeps the first place and the last value.
  bool uniqueKey(Frame& frame, std::string_view key) {
    const std::uint64_t hash = keyHash(key);
    if (!frame.bigObject) {
      for (std::size_t i = frame.keysBegin; i < keyHashes_.size(); ++i) {
        if (keyHashes_[i] == hash) return false;
      }
      keyHashes_.push_back(hash);
      if (frame.count > kLinearKeys) {
        frame.bigObject = true;
        for (std::size_t i = frame.keysBegin; i < keyHashes_.size(); ++i) {
          bigKeys_.insert(keyHashes_[i] ^ frame.serial * 0x9e3779b97f4a7c15ULL);
        }
      }
      return true;
    }
    keyHashes_.push_back(hash);
    return bigKeys_.insert(hash ^ frame.serial * 0x9e3779b97f4a7c15ULL).second;
  }

  // The value of a kept member as the tree reader holds it.
  json::value memberValue(const MemberValue& member) const {
    switch (member.kind) {
      case Kind::string:
        return json::value(json::string_view(member.text));
      case Kind::int64:
        return json::value(member.int64);
      case Kind::uint64:
        return json::value(member.uint64);
      case Kind::real:
        return json::value(member.real);
      default: {
        // Every value is written as JSON that reads back; should one not, the tree reader
        // takes the list rather than the install failing.
        boost::system::error_code ec;
        json::value value = json::parse(
            std::string_view(out_.data() + member.begin, member.end - member.begin), ec);
        if (ec) throw Unreadable();
        return value;
      }
    }
  }

  // Readies a device entry that ends now; true when it goes into the indexes.
  bool endDeviceEntry(std::uint8_t s) {
    const HclDeviceSection& section = kHclDeviceSections[s];
    auto& members = entry_.members;
    if (section.needsVid && !members[0].present) return false;
    const std::uint32_t index = entry_.index;
    noteStoredForm(section);

    // The ids as the install normalises them, in the order it reads them.
    std::array<std::string, 4> ids;
    HclEntryFacts facts;
    facts.section = s;
    facts.index = index;
    bool failed = false;
    std::string where;
    for (std::size_t k = 0; k < kHclIdMembers.size(); ++k) {
      if (!members[k].present) {
        facts.ids[k] = 0;
        continue;
      }
      if (members[k].kind == Kind::string) {
        if (auto plain = plainHexId(members[k].text)) {
          ids[k].clear();
          if (*plain <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            facts.ids[k] = static_cast<std::int64_t>(*plain);
          }
          char buffer[24];
          auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *plain);
          ids[k].assign(buffer, end);
          continue;
        }
      }
      if (where.empty()) where = entryName(section.name, index);
      std::string warning;
      json::value id;
      try {
        id = parseHexId(memberValue(members[k]), where, kHclIdMembers[k], &warning);
      } catch (const HclFormatError& e) {
        refuse({kDevicePhase, s, index, static_cast<int>(k)}, e.what());
        failed = true;
        break;
      }
      if (!warning.empty()) {
        warnings_.emplace_back(StepRank{kDevicePhase, s, index, static_cast<int>(k)},
                               std::move(warning));
      }
      facts.ids[k] = jsonInt(id);
      ids[k] = id.is_string() ? "\"" + std::string(id.get_string()) + "\"" : json::serialize(id);
    }
    const MemberValue& releases = members[kReleases];
    if (releases.present && releases.kind != Kind::object) {
      refuse({kDevicePhase, s, index, kReleases},
             releasesNotObjectError(memberValue(releases)).what());
      failed = true;
    }
    if (failed) return false;
    // Read before the entry's text is rewritten below.
    if (members[kGuideId].present) facts.guideId = jsonInt(memberValue(members[kGuideId]));
    if (members[kCapacity].present) facts.capacity = jsonInt(memberValue(members[kCapacity]));
    if (members[kProductId].present && members[kProductId].kind == Kind::string) {
      facts.productId = members[kProductId].text;
      factBytes_ += facts.productId.capacity();
    }

    // The entry again with its ids and type replaced, the members it lacks after them.
    std::array<std::pair<const MemberValue*, std::string_view>, 5> spans;
    std::size_t count = 0;
    const std::string type = "\"" + std::string(section.name) + "\"";
    for (std::size_t k = 0; k < 4; ++k) {
      if (members[k].present) spans[count++] = {&members[k], ids[k]};
    }
    if (members[kType].present) spans[count++] = {&members[kType], type};
    // In the order they stand in the text: a handful, sorted by insertion.
    for (std::size_t i = 1; i < count; ++i) {
      for (std::size_t j = i; j > 0 && spans[j].first->begin < spans[j - 1].first->begin; --j) {
        std::swap(spans[j], spans[j - 1]);
      }
    }
    scratch_.clear();
    std::size_t at = entry_.start;
    for (std::size_t i = 0; i < count; ++i) {
      scratch_.append(out_.data() + at, spans[i].first->begin - at);
      scratch_.append(spans[i].second);
      at = spans[i].first->end;
    }
    scratch_.append(out_.data() + at, out_.size() - at);
    out_.truncate(entry_.start);
    out_ += scratch_;
    bool comma = out_.back() != '{';
    auto add = [&](std::string_view key, std::string_view value) {
      if (comma) out_ += ',';
      comma = true;
      out_ += '"';
      out_ += key;
      out_ += "\":";
      out_ += value;
    };
    for (std::size_t k = 0; k < 4; ++k) {
      if (!members[k].present) add(kHclIdMembers[k], "0");
    }
    if (!releases.present) add("releases", "{}");
    if (!members[kType].present) add("type", type);
    facts_[s].push_back(std::move(facts));
    return true;
  }

  // Whether the list may be in the stored form, which the tree reader reads apart.
  void noteStoredForm(const HclDeviceSection& section) {
    if (!storedCandidate_) return;
    const MemberValue& type = entry_.members[kType];
    if (type.present && (type.kind != Kind::string || type.text != section.name)) {
      storedCandidate_ = false;
      return;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      const MemberValue& id = entry_.members[k];
      if (!id.present) {
        integerIds_ = true;
        continue;
      }
      if (id.kind == Kind::string && tooWideHexText(std::string_view(id.text))) continue;
      if (id.kind == Kind::uint64 || (id.kind == Kind::int64 && id.int64 >= 0)) {
        integerIds_ = true;
        continue;
      }
      storedCandidate_ = false;
      return;
    }
  }

  void endCpuEntry() {
    if (!entry_.members[kCpuIds].present) {
      refuse({kCpuPhase, 0, entry_.index, 1}, noCpuIdsError(entry_.index).what());
    }
  }

  void endData(std::uint32_t members) {
    bool comma = members > 0;
    auto add = [&](std::string_view name) {
      if (comma) out_ += ',';
      comma = true;
      out_ += '"';
      out_ += name;
      out_ += "\":[]";
    };
    for (std::uint8_t i = 0; i < kHclDeviceSections.size(); ++i) {
      if (!(sectionsSeen_ & (1u << i))) add(kHclDeviceSections[i].name);
    }
    if (cpuCheck_ && !(sectionsSeen_ & (1u << kCpu))) add("cpu");
  }

  HclCountingResource* headCounter_ = nullptr;  // owned by headMemory_
  json::storage_ptr headMemory_;
  HclCountingResource working_;
  json::value_stack stack_;
  bool cpuCheck_;
  bool dropPhysicalNics_;
  bool dropping_ = false;  // the member being read is the physical NIC section, left out
  std::size_t dropFrom_ = 0;
  bool abandoned_ = false;
  HclTextSink* sink_ = nullptr;
  std::size_t published_ = 0;

  HclText out_;
  std::uintptr_t inputBegin_ = 0;
  std::uintptr_t inputEnd_ = 0;
  std::optional<HclPrefaulter> prefaulter_;
  std::size_t expected_ = 0;
  std::size_t prefaultFrom_ = 0;
  std::string key_;
  std::string scratch_;
  std::vector<Frame> frames_;
  std::vector<std::uint64_t> keyHashes_;
  std::unordered_set<std::uint64_t> bigKeys_;
  std::uint64_t serials_ = 0;

  // The head: the members of the top-level object but `data`, built as values.
  bool headMember_ = false;
  std::size_t headMembers_ = 0;
  json::value head_;
  bool dataNext_ = false;
  bool dataSeen_ = false;
  std::uint8_t sectionNext_ = kNoSection;
  unsigned sectionsSeen_ = 0;
  std::size_t entries_ = 0;

  EntryState entry_;
  std::array<std::vector<HclEntryFacts>, 3> facts_;
  std::size_t factBytes_ = 0;
  // The entries' text: the three device sections, then the processors.
  std::array<std::vector<std::pair<std::size_t, std::size_t>>, 4> ranges_;
  std::vector<std::pair<StepRank, std::string>> warnings_;
  std::optional<std::pair<StepRank, std::string>> refusal_;
  bool storedCandidate_ = true;
  bool integerIds_ = false;
};

std::optional<HclReadList> HclListReader::Handler::finish() {
  prefaulter_.reset();
  if (!dataSeen_ || (storedCandidate_ && integerIds_)) return std::nullopt;
  if (entries_ == 0) refuse({kCountPhase, 0, 0, 0}, noDeviceEntriesError().what());
  HclReadList list;
  std::stable_sort(warnings_.begin(), warnings_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [rank, warning] : warnings_) {
    if (refusal_ && !(rank < refusal_->first)) break;
    list.warnings.push_back(std::move(warning));
  }
  list.head = std::move(head_);
  if (refusal_) {
    list.refusal = std::move(refusal_->second);
    return list;
  }
  publish(true);
  list.text = std::move(out_);
  list.facts.reserve(facts_[0].size() + facts_[1].size() + facts_[2].size());
  for (std::size_t s = 0; s < 3; ++s) {
    list.ranges.insert(list.ranges.end(), ranges_[s].begin(), ranges_[s].end());
    std::move(facts_[s].begin(), facts_[s].end(), std::back_inserter(list.facts));
  }
  if (cpuCheck_) {
    list.cpuEntries.emplace();
    for (const auto& range : ranges_[3]) {
      list.cpuEntries->push_back(static_cast<HclEntryRef>(list.ranges.size()));
      list.ranges.push_back(range);
    }
  }
  return list;
}

struct HclListReader::Impl {
  Impl(std::size_t sizeHint, bool cpuCheck, bool dropPhysicalNics)
      : parser(parseOptions(), sizeHint, cpuCheck, dropPhysicalNics) {}

  static json::parse_options parseOptions() {
    json::parse_options options;
    options.max_depth = 64;
    // The text is checked beforehand; a text that is not UTF-8 goes to the tree reader, whose
    // parser refuses it where it always did.
    options.allow_invalid_utf8 = true;
    return options;
  }

  json::basic_parser<Handler> parser;
  Utf8Check utf8;
  std::size_t textBytes = 0;
};

HclListReader::HclListReader(std::size_t sizeHint, bool cpuCheck, bool dropPhysicalNics)
    : impl_(std::make_unique<Impl>(sizeHint, cpuCheck, dropPhysicalNics)) {}

HclListReader::~HclListReader() = default;

void HclListReader::setSink(HclTextSink* sink) { impl_->parser.handler().setSink(sink); }

bool HclListReader::needsTree() const { return impl_->parser.handler().abandoned(); }

void HclListReader::write(const char* data, std::size_t size) {
  if (needsTree()) return;
  Handler& handler = impl_->parser.handler();
  if (!impl_->utf8.add(data, size)) return handler.leave();
  // Only while it is parsed, however the parse ends.
  struct Input {
    Handler& handler;
    ~Input() { handler.setInput(nullptr, 0); }
  } input{handler};
  handler.setInput(data, size);
  handler.makeRoom(std::min(size, kHclParsePiece));
  feedHclParser(
      impl_->parser, data, size,
      [&](std::size_t piece) {
        handler.progress();
        handler.publish();
        handler.makeRoom(std::min(size, kHclParsePiece));
        impl_->textBytes += piece;
        if (hclMemoryExceeded(impl_->textBytes, handler.memory(), handler.working())) {
          impl_->parser.fail(json::error::exception);
          throw hclMemoryRefusal(impl_->textBytes, handler.memory());
        }
      },
      [&] { return handler.abandoned(); });
}

std::optional<HclReadList> HclListReader::finish() {
  if (!impl_->utf8.complete()) impl_->parser.handler().leave();
  if (needsTree()) return std::nullopt;
  boost::system::error_code ec;
  impl_->parser.write_some(false, nullptr, 0, ec);
  if (needsTree()) return std::nullopt;
  if (ec) throw HclFormatError("the list is not valid JSON: " + ec.message());
  return impl_->parser.handler().finish();
}

}  // namespace kora
