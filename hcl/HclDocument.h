#pragma once

#include <algorithm>
#include <boost/json/basic_parser.hpp>
#include <boost/json/error.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "hcl/HclDocumentBuilder.h"
#include "support/Errors.h"

namespace kora {

class HclParseArena;

/// A publication time of the list: UTC, microsecond resolution, compared for equality only.
using HclTime = std::chrono::sys_time<std::chrono::microseconds>;

/// A list document, or a piece of one, that cannot be used; the message says what is wrong.
class HclFormatError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// The largest piece of text a list parser takes at once; its memory is checked after each.
inline constexpr std::size_t kHclParsePiece = 64 * 1024;

/// Gives `size` bytes of a list's text to `parser` (a boost::json::basic_parser) in pieces of at
/// most kHclParsePiece bytes, calling `afterPiece(bytes)` after each. Text after a complete
/// document is not part of it. Throws HclFormatError "the list is not valid JSON: ..." unless
/// `abandoned()` tells that the handler stopped the parse on purpose; then it returns false.
template <class Parser, class AfterPiece, class Abandoned>
bool feedHclParser(Parser& parser, const char* data, std::size_t size, AfterPiece afterPiece,
                   Abandoned abandoned) {
  while (size > 0) {
    const std::size_t piece = std::min(size, kHclParsePiece);
    boost::system::error_code ec;
    std::size_t used = parser.write_some(true, data, piece, ec);
    if (ec && abandoned()) return false;
    if (!ec && used < piece) ec = boost::json::error::extra_data;
    if (ec) {
      parser.fail(ec);
      throw HclFormatError("the list is not valid JSON: " + ec.message());
    }
    data += piece;
    size -= piece;
    afterPiece(piece);
  }
  return true;
}

/// Whether a parse that has read `textBytes` bytes takes more memory (`taken` in all, `working`
/// of it beside what it keeps) than a list of that size can: about ten bytes a byte and a
/// mebibyte.
bool hclMemoryExceeded(std::size_t textBytes, std::size_t taken, std::size_t working);
/// The refusal of a text that takes too much memory.
HclFormatError hclMemoryRefusal(std::size_t textBytes, std::size_t taken);

/// Builds a document from JSON text that arrives in pieces. The document keeps member order and
/// owns its memory in one arena that is released with it.
class HclDocumentParser {
 public:
  /// `sizeHint`: the expected length of the text when known (0 otherwise); sizes the arena.
  explicit HclDocumentParser(std::size_t sizeHint = 0, HclParseMode mode = HclParseMode::plain);

  /// Throws HclFormatError when the text so far is not JSON, or when it takes more memory than
  /// a list of its length can (a text dense with small values), before it can exhaust memory.
  void write(const char* data, std::size_t size);

  /// The document; throws HclFormatError when the text ended early or is not JSON.
  boost::json::value finish();

 private:
  void checkMemory();

  boost::json::basic_parser<HclDocumentBuilder> parser_;
  // Owned by the document being built (and then by the finished one).
  HclParseArena* arena_;
  std::size_t textBytes_ = 0;
};

/// Reads and parses a JSON file in pieces. Throws std::system_error when it cannot be read and
/// HclFormatError when it is not JSON.
boost::json::value readHclDocumentFile(const std::filesystem::path& file,
                                       HclParseMode mode = HclParseMode::plain);

/// Writes the document's JSON text to `file` (created or truncated) in pieces, without building
/// the whole text. Throws std::system_error when the file cannot be written.
void writeHclDocumentFile(const boost::json::value& document, const std::filesystem::path& file);

/// Parses a `jsonUpdatedTime` text such as "March 14, 2023, 09:30 PM PDT" and moves it to UTC:
/// PST and PDT are UTC-8 and UTC-7, any other zone is taken as UTC (with a warning).
/// Throws HclFormatError when the text does not have that form.
HclTime parseJsonUpdatedTime(std::string_view text);

/// "2023-03-15 04:30:00", with ".123456" after the seconds when the time has a fraction.
std::string formatHclTime(HclTime time);

/// The current UTC time; never equal to an earlier answer of this function.
HclTime currentUtcTime();

/// The document's publication time: `jsonUpdatedTime`, else `timestamp` (seconds since
/// 1970-01-01 UTC), else the current time. Throws HclFormatError when the one used is unusable.
HclTime getDocumentUpdateTime(const boost::json::value& document);

/// The document's `data` object. Throws HclFormatError when the document is not an object or
/// `data` is missing or not an object.
boost::json::object& hclData(boost::json::value& document);

/// Checks the device sections and makes the document ready for its readers: the `controller`,
/// `ssd` and `nic` sections (and `cpu` when `cpuCheck`) exist as arrays of objects, `hdd` is an
/// array of objects when present, and every PCI-keyed entry carries its section as `type`.
/// With `sanitize` it first turns the feed form into the stored form (hexadecimal ids to integers
/// with absent ones as 0, `releases` defaulted, CPU entries checked); a document already in the
/// stored form (every PCI-keyed entry tagged with its section, its ids integers) keeps its ids.
/// With `sanitize` a document without any device entry is refused. Throws HclFormatError.
void prepareHclDocument(boost::json::value& document, bool sanitize, bool cpuCheck);

/// The feed-to-stored normalisation of one controller, ssd or NIC entry: ids `vid`, `did`, `svid`,
/// `ssid` ("00" when absent) read as hexadecimal digits and stored as integers (with
/// `storedForm`, ids that already are integers stay), `releases` made an empty object when
/// absent. `where` names the entry in messages. Throws HclFormatError.
void sanitizeDeviceEntry(boost::json::object& entry, std::string_view where,
                         bool storedForm = false);

/// The text form of a JSON value as messages show it: strings as they are, others as JSON.
std::string jsonText(const boost::json::value& value);

/// Whether an id is hexadecimal digits too many for 64 bits; such ids stay text in either form.
bool tooWideHexText(const boost::json::value& id);
bool tooWideHexText(std::string_view text);
/// Whether an id is already in the stored form: a non-negative integer.
bool storedId(const boost::json::value& id);
/// A feed id (hexadecimal digits, as text or as the decimal digits of a JSON number) as the
/// stored integer, or as its text when too wide. An id too wide is logged, or, with `warning`,
/// described there instead. Throws HclFormatError naming `where`.`key` for any other id.
boost::json::value parseHexId(const boost::json::value& id, std::string_view where,
                              std::string_view key, std::string* warning = nullptr);
/// "data.<section>[<index>]", as messages name an entry.
std::string entryName(std::string_view section, std::size_t index);

// The refusals of a list whose sections do not have the shape the checks read.
HclFormatError sectionNotArrayError(std::string_view section);
HclFormatError entryNotObjectError(std::string_view section, std::size_t index);
HclFormatError noCpuIdsError(std::size_t index);
HclFormatError releasesNotObjectError(const boost::json::value& releases);
HclFormatError noDeviceEntriesError();

}  // namespace kora
