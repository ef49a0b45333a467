/*
 * Reads a JSON compatibility list in bounded pieces, checks it and puts it into the form its
 * readers expect, and writes it back out. Text passes through HclDocumentParser, which builds the
 * document in an arena and compares the memory taken with the text read after each piece; finish()
 * then hands the document over. prepareHclDocument works on the finished document: it first
 * decides whether ids are feed text or stored integers, then walks the sections. Unusable input is
 * reported as HclFormatError. The time functions work apart from this and give the list's
 * publication time in UTC.
 */
#include "hcl/HclDocument.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "hcl/HclParseArena.h"
#include "support/FileUtil.h"
#include "support/Log.h"

namespace kora {

namespace json = boost::json;

namespace {

// Size of the one buffer writeHclDocumentFile serialises through, so writing needs no memory in
// proportion to the text.
constexpr std::size_t kChunkSize = 64 * 1024;

// The arena grows by doubling; starting it near the document's final size saves the copies and
// the half-empty blocks of the early doublings. A parsed list takes about three times its text.
constexpr std::size_t kArenaPerTextByte = 3;
// With a size hint of 0 the estimate is 0 as well, and this lower bound is what the arena starts
// with.
constexpr std::size_t kSmallestArena = 4096;
// A length announced by a server is only a hint: never reserve more than this up front.
constexpr std::size_t kLargestFirstArena = std::size_t(1) << 30;
// What a parse may take for each byte of text read, and beyond that: document and working memory
// together, and working memory alone. A list takes about kArenaPerTextByte, and its parser holds
// well under a byte a byte while it works (a section's entries until the section ends); a run of
// small values such as "0," holds sixteen bytes a value, and is refused after a few hundred
// kilobytes instead of exhausting memory.
constexpr std::size_t kMemoryPerTextByte = 10;
constexpr std::size_t kWorkingMemoryPerTextByte = 2;
// Allowance for short texts, whose fixed costs would otherwise exceed a limit that is purely
// proportional.
constexpr std::size_t kMemorySlack = std::size_t(1) << 20;

// Nesting deeper than 64 levels ends the parse with an error, which surfaces as "not valid JSON".
json::parse_options parseOptions() {
  json::parse_options options;
  options.max_depth = 64;
  return options;
}

constexpr std::array<std::string_view, 12> kMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

// Reads the "Month D, YYYY, H:MM AM" part of an update time; fields are checked by the caller.
class TimeScanner {
 public:
  // Keeps a view only, so the scanned text must outlive the scanner.
  explicit TimeScanner(std::string_view text) : text_(text) {}

  bool literal(std::string_view expected) {
    // substr shortens itself at the end of the text, so a literal running past it simply differs.
    // A mismatch leaves the position unchanged.
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }

  // A run of letters, lower-cased.
  std::string word() {
    // Stays empty when the next character is not a letter; an empty word equals no month and
    // neither half of the day, so callers need no separate check.
    std::string out;
    while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_++])));
    }
    return out;
  }

  // Between `minDigits` and `maxDigits` decimal digits; -1 when there are not enough.
  int number(std::size_t minDigits, std::size_t maxDigits) {
    // Stops at maxDigits and leaves further digits for the next literal to reject: "123, " read
    // with number(1, 2) gives 12, and then ", " fails on the 3. Callers ask for at most four
    // digits, so the int cannot overflow.
    int value = 0;
    std::size_t count = 0;
    while (count < maxDigits && pos_ < text_.size() &&
           std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_++] - '0');
      ++count;
    }
    return count >= minDigits ? value : -1;
  }

  // Lets the caller refuse text left over between the AM/PM word and the zone.
  bool atEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The hours to add to local time to reach UTC, hence positive for zones west of it.
std::chrono::hours zoneOffset(std::string_view zone) {
  if (zone == "PST") return std::chrono::hours(8);
  if (zone == "PDT") return std::chrono::hours(7);
  logger().warn("Unexpected timezone: {}, by default use it as UTC", zone);
  return std::chrono::hours(0);
}

// Ids of more hexadecimal digits than 64 bits hold stay as text in either form.
constexpr std::size_t kWidestHexId = 16;

// Returns a reference into `data`, which adding another member to `data` can invalidate; callers
// finish one section before touching the next. With `create` a missing section becomes an empty
// array. Without it the caller must have checked that the section exists, and the logic_error
// marks a programming mistake, not a bad list.
json::array& sectionArray(json::object& data, std::string_view section, bool create) {
  json::value* found = data.if_contains(section);
  if (!found) {
    if (!create) throw std::logic_error("section must exist");
    found = &data.emplace(section, json::array()).first->value();
  }
  if (!found->is_array()) {
    throw sectionNotArrayError(section);
  }
  return found->get_array();
}

json::object& entryObject(json::value& entry, std::string_view section, std::size_t index) {
  if (!entry.is_object()) {
    throw entryNotObjectError(section, index);
  }
  return entry.get_object();
}

// Whether the device sections are in the stored form the store writes (korahwg.db): every entry
// that goes into a PCI map carries its section as `type` and its ids as integers, where the feed
// has hexadecimal text. Read as a feed, every stored id would change (4096 would become 0x4096).
bool isStoredForm(const json::object& data) {
  // Requires at least one integer id as evidence, so a list with no entries, or with none that
  // carry a usable id, is treated as a feed. A single contrary entry settles the whole list:
  // {"type": "ssd", "vid": 32902} speaks for the stored form, while a "vid" of "8086" beside it
  // returns false.
  bool integerIds = false;
  for (const HclDeviceSection& section : kHclDeviceSections) {
    const json::value* found = data.if_contains(section.name);
    if (!found || !found->is_array()) continue;
    for (const json::value& item : found->get_array()) {
      const json::object* entry = item.if_object();
      if (!entry) return false;
      // Preparation leaves such entries untouched, so they look the same in both forms and prove
      // nothing.
      if (section.needsVid && !entry->contains("vid")) continue;
      const json::value* type = entry->if_contains("type");
      if (!type || !type->is_string() || type->get_string() != section.name) return false;
      for (std::string_view key : kHclIdMembers) {
        const json::value* id = entry->if_contains(key);
        // An absent id says nothing, and text too wide for 64 bits stays text in the stored form
        // too.
        if (!id || tooWideHexText(*id)) continue;
        if (!storedId(*id)) return false;
        integerIds = true;
      }
    }
  }
  return integerIds;
}

// Ids and `releases` are added before `type`, the same order HclDocumentBuilder::completeEntry
// uses, so both ways of readying an entry append members alike. A `type` already present is
// overwritten with the section's name.
void prepareDeviceSection(json::object& data, std::string_view section, bool needsVid,
                          bool sanitize, bool storedForm) {
  json::array& entries = sectionArray(data, section, true);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    json::object& entry = entryObject(entries[i], section, i);
    if (needsVid && !entry.contains("vid")) continue;
    if (sanitize) sanitizeDeviceEntry(entry, entryName(section, i), storedForm);
    // Not `entry["type"]`: that moves the object to a larger block even when the member exists,
    // and in the parse arena the old block stays taken.
    if (json::value* type = entry.if_contains("type")) {
      *type = section;
    } else {
      entry.emplace("type", section);
    }
  }
}

void checkEntries(json::object& data, std::string_view section) {
  // An absent section stays absent here; this test is also what allows `create` to be false below.
  if (!data.contains(section)) return;
  json::array& entries = sectionArray(data, section, false);
  for (std::size_t i = 0; i < entries.size(); ++i) entryObject(entries[i], section, i);
}

// Creates the section when missing but changes no entry. CPUIDs are demanded only while
// sanitizing; otherwise just the shape is checked.
void prepareCpuSection(json::object& data, bool sanitize) {
  json::array& entries = sectionArray(data, "cpu", true);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    json::object& entry = entryObject(entries[i], "cpu", i);
    if (sanitize && !entry.contains("CPUIDs")) {
      throw noCpuIdsError(i);
    }
  }
}

}  // namespace

HclDocumentParser::HclDocumentParser(std::size_t sizeHint, HclParseMode mode)
    : parser_(parseOptions(), mode) {
  // The hint is capped before it is multiplied, so the product cannot overflow. A hint of
  // 1,000,000 gives 3,000,000 bytes, 0 gives 4096, and anything from a third of a GiB up gives 1
  // GiB.
  std::size_t arena = std::clamp(std::min(sizeHint, kLargestFirstArena) * kArenaPerTextByte,
                                 kSmallestArena, kLargestFirstArena);
  // Must happen before any text is parsed, because values take their memory from the resource the
  // stack holds when they are built. arena_ is set through the pointer passed here and keeps no
  // ownership.
  parser_.handler().stack().reset(json::make_shared_resource<HclParseArena>(arena, &arena_));
}

void HclDocumentParser::write(const char* data, std::size_t size) {
  // The size is added before the check, so the limit already counts the piece just parsed. The
  // builder's callbacks never stop the parse themselves, hence the constant false for `abandoned`.
  feedHclParser(
      parser_, data, size,
      [this](std::size_t piece) {
        textBytes_ += piece;
        checkMemory();
      },
      [] { return false; });
}

json::value HclDocumentParser::finish() {
  boost::system::error_code ec;
  // Passing false says that no more text follows. Only now can an unfinished document be told from
  // one still arriving, and a bare top-level number be completed.
  parser_.write_some(false, nullptr, 0, ec);
  if (ec) throw HclFormatError("the list is not valid JSON: " + ec.message());
  // Ending the parse can still build values, so the limit is tested once more.
  checkMemory();
  // The arena is used before release(), since from then on it belongs to the returned document.
  arena_->stopPrefaulting();
  return parser_.handler().stack().release();
}

void HclDocumentParser::checkMemory() {
  const std::size_t working = parser_.handler().workingMemory();
  const std::size_t taken = arena_->used() + working;
  if (hclMemoryExceeded(textBytes_, taken, working)) {
    // Puts the parser into a failed state, so a later write or finish reports an error instead of
    // continuing a refused parse.
    parser_.fail(json::error::exception);
    throw hclMemoryRefusal(textBytes_, taken);
  }
}

// Divides the memory instead of multiplying the text size, which keeps huge sizes from
// overflowing. For 100,000 bytes of text the first test allows taken / 10 up to 100,000 + 104,857,
// about 2 MB in all; the second allows working / 2 up to 100,000 + 524,288, about 1.25 MB.
bool hclMemoryExceeded(std::size_t textBytes, std::size_t taken, std::size_t working) {
  return taken / kMemoryPerTextByte > textBytes + kMemorySlack / kMemoryPerTextByte ||
         working / kWorkingMemoryPerTextByte > textBytes + kMemorySlack / kWorkingMemoryPerTextByte;
}

HclFormatError hclMemoryRefusal(std::size_t textBytes, std::size_t taken) {
  return HclFormatError(
      fmt::format("the list is refused: its first {} bytes take {} bytes of memory, more than a "
                  "compatibility list of that size takes",
                  textBytes, taken));
}

json::value readHclDocumentFile(const std::filesystem::path& file, HclParseMode mode) {
  // Constructed only when the size is known, so that the arena fits the file. This relies on the
  // size callback running before the first piece, and for an empty file too, because the parser is
  // used afterwards without a test.
  std::optional<HclDocumentParser> parser;
  readFilePieces(
      file.string(), [&](std::size_t size) { parser.emplace(size, mode); },
      [&](std::string_view piece) { parser->write(piece.data(), piece.size()); });
  return parser->finish();
}

void writeHclDocumentFile(const json::value& document, const std::filesystem::path& file) {
  json::serializer serializer;
  serializer.reset(&document);
  std::array<char, kChunkSize> buffer;
  // Each call refills the same buffer, so a piece must be written before the next is requested. An
  // empty view signals the end.
  writeFilePieces(file.string(), [&]() -> std::string_view {
    if (serializer.done()) return {};
    json::string_view piece = serializer.read(buffer.data(), buffer.size());
    return {piece.data(), piece.size()};
  });
}

// "March 14, 2023, 09:30 PM PDT" splits into the zone "PDT" and the rest; 9 PM becomes 21:30, and
// adding 7 hours gives 2023-03-15 04:30 UTC.
HclTime parseJsonUpdatedTime(std::string_view text) {
  auto fail = [&] {
    return HclFormatError(fmt::format("Unrecognised jsonUpdatedTime: '{}'", text));
  };
  // The zone is whatever follows the last blank. If it is missing, "PM" is taken as the zone and
  // the scan then fails for want of a blank after the minutes.
  auto lastBlank = text.rfind(' ');
  if (lastBlank == std::string_view::npos) throw fail();
  std::string_view zone = text.substr(lastBlank + 1);

  TimeScanner scan(text.substr(0, lastBlank));
  auto month = std::find(kMonths.begin(), kMonths.end(), scan.word());
  if (month == kMonths.end() || !scan.literal(" ")) throw fail();
  int day = scan.number(1, 2);
  if (day < 0 || !scan.literal(", ")) throw fail();
  int year = scan.number(4, 4);
  if (year < 0 || !scan.literal(", ")) throw fail();
  int hour = scan.number(1, 2);
  // The lower bound also catches the -1 that number() returns for missing digits.
  if (hour < 1 || hour > 12 || !scan.literal(":")) throw fail();
  int minute = scan.number(2, 2);
  if (minute < 0 || minute > 59 || !scan.literal(" ")) throw fail();
  std::string half = scan.word();
  if ((half != "am" && half != "pm") || !scan.atEnd() || zone.empty()) throw fail();

  std::chrono::year_month_day date{
      std::chrono::year(year),
      std::chrono::month(static_cast<unsigned>(month - kMonths.begin() + 1)),
      std::chrono::day(static_cast<unsigned>(day))};
  // Catches what the digit counts let through, such as day 0 or February 30.
  if (!date.ok()) throw fail();
  // The remainder turns 12 into 0 first, so 12 AM gives 0, 12 PM gives 12 and 9 PM gives 21.
  int hour24 = hour % 12 + (half == "pm" ? 12 : 0);
  auto local =
      std::chrono::sys_days(date) + std::chrono::hours(hour24) + std::chrono::minutes(minute);
  // The zone is looked up last, so its warning appears only for text that is otherwise accepted.
  return HclTime(local + zoneOffset(zone));
}

std::string formatHclTime(HclTime time) {
  // Rounds down rather than toward zero, so times before 1970 still have a non-negative time of
  // day.
  auto day = std::chrono::floor<std::chrono::days>(time);
  std::chrono::year_month_day date(day);
  std::chrono::hh_mm_ss clock(time - day);
  std::string text =
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), clock.hours().count(), clock.minutes().count(),
                  clock.seconds().count());
  // Subseconds count microseconds, as HclTime does, and need the zero padding: 1500 becomes
  // ".001500".
  if (auto fraction = clock.subseconds().count(); fraction != 0) {
    text += fmt::format(".{:06}", fraction);
  }
  return text;
}

HclTime currentUtcTime() {
  // Shared by all threads for the life of the process; uniqueness does not reach beyond one run.
  static std::atomic<std::int64_t> last{0};
  auto now =
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now())
          .time_since_epoch()
          .count();
  std::int64_t previous = last.load();
  std::int64_t next;
  do {
    // Stays ahead of the last answer even if the clock stands still or steps back: with both at
    // 1000 the answer is 1001. When another thread gets in first, the failed exchange reloads
    // `previous` and the value is computed again.
    next = std::max(now, previous + 1);
  } while (!last.compare_exchange_weak(previous, next));
  return HclTime(std::chrono::microseconds(next));
}

HclTime getDocumentUpdateTime(const json::value& document) {
  if (!document.is_object()) throw HclFormatError("the list is not a JSON object");
  const json::object& top = document.get_object();
  // An explicit null counts as absent. Any other unusable value throws rather than falling through
  // to `timestamp`, so a damaged date is not silently replaced.
  if (const json::value* text = top.if_contains("jsonUpdatedTime"); text && !text->is_null()) {
    if (!text->is_string()) {
      throw HclFormatError(fmt::format("Unrecognised jsonUpdatedTime: '{}'", jsonText(*text)));
    }
    return parseJsonUpdatedTime(text->get_string());
  }
  if (const json::value* stamp = top.if_contains("timestamp"); stamp && !stamp->is_null()) {
    // Seconds since 1970 as far as year 9999, rounded to microseconds.
    constexpr double kLatest = 253402300799.0;
    if (!stamp->is_number()) {
      throw HclFormatError(fmt::format("timestamp is not a number: '{}'", jsonText(*stamp)));
    }
    double seconds = stamp->to_number<double>();
    // Checked before the conversion: within this range the microseconds stay near 2.5e17, well
    // inside 64 bits, whereas llround has no defined result for a value that does not fit.
    if (!std::isfinite(seconds) || seconds < -kLatest || seconds > kLatest) {
      throw HclFormatError(fmt::format("timestamp is out of range: '{}'", jsonText(*stamp)));
    }
    return HclTime(std::chrono::microseconds(std::llround(seconds * 1e6)));
  }
  return currentUtcTime();
}

// The result refers into `document` and is valid only while the document lives and its top object
// is not rebuilt.
json::object& hclData(json::value& document) {
  if (!document.is_object()) throw HclFormatError("the list is not a JSON object");
  json::value* data = document.get_object().if_contains("data");
  if (!data) throw HclFormatError("the list has no data member");
  if (!data->is_object()) throw HclFormatError("data is not an object");
  return data->get_object();
}

// Works in place and section by section, so after an exception earlier sections may already be
// converted; the document should then be discarded.
void prepareHclDocument(json::value& document, bool sanitize, bool cpuCheck) {
  json::object& data = hclData(document);
  // Decided before the loop, which itself writes `type` and integer ids and would make a feed look
  // stored halfway through.
  const bool storedForm = sanitize && isStoredForm(data);
  if (storedForm) logger().info("The list is in its stored form: its PCI ids are read as stored");
  for (const HclDeviceSection& section : kHclDeviceSections) {
    prepareDeviceSection(data, section.name, section.needsVid, sanitize, storedForm);
  }
  checkEntries(data, "hdd");
  if (cpuCheck) prepareCpuSection(data, sanitize);
  if (sanitize) {
    std::size_t entries = 0;
    for (std::string_view section : {"controller", "ssd", "hdd", "nic", "cpu"}) {
      // `cpu` has not been checked when cpuCheck is false, so it may be missing or of another kind
      // here.
      if (const json::value* found = data.if_contains(section); found && found->is_array()) {
        entries += found->get_array().size();
      }
    }
    // Such a list would call every host not qualified.
    if (entries == 0) {
      throw noDeviceEntriesError();
    }
  }
}

void sanitizeDeviceEntry(json::object& entry, std::string_view where, bool storedForm) {
  for (std::string_view key : kHclIdMembers) {
    if (json::value* id = entry.if_contains(key)) {
      // Outside the stored form even a JSON number is converted: 8086 is read as 0x8086 and
      // becomes 32902. In the stored form 32902 stays, and only text still goes through
      // parseHexId.
      if (!(storedForm && storedId(*id))) *id = parseHexId(*id, where, key);
    } else {
      entry.emplace(key, 0);
    }
  }
  json::value* releases = entry.if_contains("releases");
  if (!releases) {
    entry.emplace("releases", json::object());
  } else if (!releases->is_object()) {
    throw releasesNotObjectError(*releases);
  }
}

bool tooWideHexText(const json::value& id) {
  if (!id.is_string()) return false;
  return tooWideHexText(std::string_view(id.get_string()));
}

// Leading zeros do not count, so twenty digits of which the first four are 0 still fit. Empty text
// and text with any other character give false, whatever the length; parseHexId refuses those.
bool tooWideHexText(std::string_view text) {
  auto significant = std::find_if(text.begin(), text.end(), [](char c) { return c != '0'; });
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }) &&
         static_cast<std::size_t>(text.end() - significant) > kWidestHexId;
}

// Both integer kinds are accepted because parseHexId yields uint64 for ids above the int64
// maximum.
bool storedId(const json::value& id) {
  return id.is_uint64() || (id.is_int64() && id.get_int64() >= 0);
}

json::value parseHexId(const json::value& id, std::string_view where, std::string_view key,
                       std::string* warning) {
  // Stays empty for doubles, booleans, null and containers, which the digit check then refuses. A
  // negative number fails on its minus sign.
  std::string text;
  if (id.is_string()) {
    text = id.get_string();
  } else if (id.is_int64()) {
    text = std::to_string(id.get_int64());
  } else if (id.is_uint64()) {
    text = std::to_string(id.get_uint64());
  }
  // A JSON number is read through its decimal text; every other kind fails the digit check.
  bool hex = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (!hex) {
    throw HclFormatError(
        fmt::format("{}.{} is not a hexadecimal PCI id: '{}'", where, key, jsonText(id)));
  }
  auto significant = text.find_first_not_of('0');
  if (significant != std::string::npos && text.size() - significant > kWidestHexId) {
    // No device id is that wide, so the entry can never match; the rest of the list still counts.
    // The digits stay as text, which every PCI-keyed reader skips.
    std::string message = fmt::format(
        "{}.{} is too large for a PCI id, the entry matches no device: '{}'", where, key, text);
    if (warning) {
      *warning = std::move(message);
    } else {
      logger().warn("{}", message);
    }
    return json::value(text);
  }
  // At most 16 significant digits are left, so stoull cannot go out of range; text of zeros only
  // gives 0.
  std::uint64_t number = std::stoull(text, nullptr, 16);
  // Prefers int64 wherever the value fits, the same choice the JSON parser makes, so an id keeps
  // its kind when the list is written and read again.
  if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return json::value(static_cast<std::int64_t>(number));
  }
  return json::value(number);
}

std::string entryName(std::string_view section, std::size_t index) {
  return fmt::format("data.{}[{}]", section, index);
}

// Like the makers below, returns the error instead of throwing it, so the wording can be shared
// while each caller decides what to do with it.
HclFormatError sectionNotArrayError(std::string_view section) {
  return HclFormatError(fmt::format("data.{} is not an array", section));
}

HclFormatError entryNotObjectError(std::string_view section, std::size_t index) {
  return HclFormatError(fmt::format("{} is not an object", entryName(section, index)));
}

HclFormatError noCpuIdsError(std::size_t index) {
  return HclFormatError(fmt::format("{} has no CPUIDs", entryName("cpu", index)));
}

HclFormatError releasesNotObjectError(const json::value& releases) {
  return HclFormatError("BAD DB! Releases should be a dict: " + jsonText(releases));
}

HclFormatError noDeviceEntriesError() {
  return HclFormatError("the list has no device entries: it is not a compatibility list");
}

std::string jsonText(const json::value& value) {
  // Serialising would add quotes and escapes; strings nested in arrays or objects still get them.
  if (value.is_string()) return std::string(value.get_string());
  return json::serialize(value);
}

}  // namespace kora
