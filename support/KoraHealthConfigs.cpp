/*
 * Keeps an INI configuration in memory as ordered sections of ordered key and value texts, and
 * turns it into file text and back. Parsing is lenient, dropping lines it can't keep and reporting
 * the first, while changes made through the setters are strict and throw. Both sides apply the
 * same writability checks, so what is serialized reads back the same. Keys are folded to lower
 * case on entry and lookup; section names stay case-sensitive. The file writer at the end knows
 * nothing of the format and only swaps in finished content.
 */
#include "support/KoraHealthConfigs.h"

#include <fcntl.h>
#include <ini.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "support/Errors.h"
#include "support/StringUtil.h"

namespace kora {

namespace {

// The reader keeps at most this many characters of a line (its buffer is 200 bytes with the
// line end and the terminator); longer lines would be split, so they are refused as a whole.
constexpr std::size_t kMaxLine = 197;

// Reaches the inih callback through its user pointer, since a C callback can't capture.
// firstBadLine counts from 1, and 0 means no bad line so far.
struct ParseState {
  KoraHealthConfigs* configs;
  int firstBadLine = 0;
};

bool writableKey(std::string_view key) {
  if (key.empty() || key != trimView(key)) return false;
  // At the start of a line these would be read as a section header or a comment, not as a key.
  if (key.front() == '[' || key.front() == ';' || key.front() == '#') return false;
  // The reader ends a key at the first '=' or ':', so "a:b" would come back as key "a".
  return key.find_first_of("=:;\r\n") == std::string_view::npos;
}

// True when the reader gives the text back unchanged after "key = ".
bool writableValue(std::string_view value) {
  // The reader strips outer blanks, so a value that has them would come back changed.
  if (value != trimView(value)) return false;
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  // The reader takes ";" after a blank as the start of a comment, and "key = " ends in one.
  for (std::size_t i = 0; i < value.size(); ++i) {
    // So "a;b" is accepted, but "a ;b" and ";b" are refused.
    if (value[i] == ';' && (i == 0 || std::isspace(static_cast<unsigned char>(value[i - 1]))))
      return false;
  }
  return true;
}

// The 2 counts the brackets, which leaves at most 195 characters for the name.
bool writableSection(std::string_view section) {
  return !section.empty() && section == trimView(section) && section.size() + 2 <= kMaxLine &&
         section.find_first_of(std::string_view("]\r\n\0", 4)) == std::string_view::npos;
}

// True when "key = value" fits the reader's line.
bool fitsLine(std::string_view key, std::string_view value) {
  // The 3 is for " = ": a key of 20 characters leaves room for a value of 174.
  return key.size() + 3 + value.size() <= kMaxLine;
}

}  // namespace

KoraHealthConfigs KoraHealthConfigs::parse(std::string_view text, int* firstBadLine) {
  KoraHealthConfigs configs;
  ParseState state{&configs};
  // Lines are prepared before inih sees them: over-long ones and ones holding a NUL are dropped
  // (counted as bad) and leading blanks removed, so that an indented line never continues the
  // value above it.
  std::string prepared;
  prepared.reserve(text.size());
  int number = 0;
  while (!text.empty()) {
    ++number;
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLine || line.find('\0') != std::string_view::npos) {
      if (state.firstBadLine == 0) state.firstBadLine = number;
      // A dropped line still goes on as an empty one, so inih's line numbers match those of the
      // original text.
      line = {};
    }
    prepared.append(trimView(line));
    prepared.push_back('\n');
  }
  // Returning 0 marks the line as bad for inih; the entry is then simply not stored.
  auto handler = [](void* user, const char* section, const char* name, const char* value) -> int {
    auto* parse = static_cast<ParseState*>(user);
    if (!name) return 1;
    if (!section || !*section) return 0;
    // Kept only when it can be written back as it was read; nothing may throw through the
    // reader's C frames.
    if (!writableSection(section) || !writableKey(name) || !writableValue(value ? value : "") ||
        !fitsLine(name, value ? value : ""))
      return 0;
    // Can't throw for the name, which was checked above. A section is created only with its first
    // accepted key, so a bare header leaves nothing behind.
    parse->configs->addSection(section);
    const std::string key = toLowerAscii(name);
    auto* items = parse->configs->find(section);
    auto found = std::find_if(items->begin(), items->end(),
                              [&](const auto& item) { return item.first == key; });
    // A repeated key takes the last value but keeps its first position.
    if (found != items->end()) {
      found->second = value ? value : "";
    } else {
      items->emplace_back(key, value ? value : "");
    }
    return 1;
  };
  const int bad = ini_parse_string(prepared.c_str(), handler, &state);
  if (bad > 0 && (state.firstBadLine == 0 || bad < state.firstBadLine)) state.firstBadLine = bad;
  if (firstBadLine) *firstBadLine = state.firstBadLine;
  return configs;
}

std::string KoraHealthConfigs::serialize() const {
  std::string text;
  for (const auto& [name, items] : sections_) {
    text += "[" + name + "]\n";
    // An empty value is written as "key = " and reads back as an empty text, not as a missing key.
    for (const auto& [key, value] : items) text += key + " = " + value + "\n";
    text += "\n";
  }
  return text;
}

// The pointer leads into sections_, so use it before sections are added or removed.
KoraHealthConfigs::Items* KoraHealthConfigs::find(std::string_view section) {
  auto found = std::find_if(sections_.begin(), sections_.end(),
                            [&](const auto& entry) { return entry.first == section; });
  return found == sections_.end() ? nullptr : &found->second;
}

const KoraHealthConfigs::Items* KoraHealthConfigs::find(std::string_view section) const {
  // Casting const away is sound because the other overload only searches and changes nothing.
  return const_cast<KoraHealthConfigs*>(this)->find(section);
}

bool KoraHealthConfigs::hasSection(std::string_view section) const {
  return find(section) != nullptr;
}

// A key stored with an empty value counts as present.
bool KoraHealthConfigs::hasOption(std::string_view section, std::string_view key) const {
  return get(section, key).has_value();
}

std::optional<std::string> KoraHealthConfigs::get(std::string_view section,
                                                  std::string_view key) const {
  const Items* items = find(section);
  if (!items) return std::nullopt;
  // Comparing with the folded key is enough because parse and set store keys already folded.
  const std::string folded = toLowerAscii(key);
  for (const auto& [name, value] : *items) {
    if (name == folded) return value;
  }
  return std::nullopt;
}

std::int64_t KoraHealthConfigs::getInt(std::string_view section, std::string_view key) const {
  auto text = get(section, key);
  // A missing section ends here too, with the same message as a missing key.
  if (!text) {
    throw KoraError("No option '" + std::string(key) + "' in section '" + std::string(section) +
                    "'");
  }
  auto number = parseConfigInt(*text);
  if (!number) {
    throw KoraError("Option '" + std::string(key) + "' of section '" + std::string(section) +
                    "' is not an integer");
  }
  return *number;
}

std::optional<std::int64_t> parseConfigInt(std::string_view text) {
  std::string_view digits = trimView(text);
  // from_chars takes a minus sign but no plus, so " +42 " needs this to give 42.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole text must be used up: "42x" stops at the x and gives none, as does a number beyond
  // 64 bits.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return number;
}

// Unlike get, a missing section throws here, as there is no list to refer to.
const KoraHealthConfigs::Items& KoraHealthConfigs::items(std::string_view section) const {
  const Items* found = find(section);
  if (!found) throw LookupError("No section: '" + std::string(section) + "'");
  return *found;
}

std::vector<std::string> KoraHealthConfigs::sections() const {
  std::vector<std::string> names;
  for (const auto& entry : sections_) names.push_back(entry.first);
  return names;
}

// Adding a section that exists leaves its keys alone.
void KoraHealthConfigs::addSection(std::string_view section) {
  if (!writableSection(section)) {
    throw KoraError("The section name '" + std::string(section) +
                    "' cannot be stored in the configuration file");
  }
  if (!find(section)) sections_.emplace_back(std::string(section), Items{});
}

// Never creates the section, so addSection must come first. All checks run before the change, so a
// throw leaves the stored value as it was.
void KoraHealthConfigs::set(std::string_view section, std::string_view key,
                            std::string_view value) {
  Items* items = find(section);
  if (!items) throw LookupError("No section: '" + std::string(section) + "'");
  // The value may be a secret, so only the key is named.
  if (!writableKey(key) || !writableValue(value) || section.size() + 2 > kMaxLine ||
      key.size() + 3 + value.size() > kMaxLine) {
    throw KoraError("The value of '" + std::string(key) + "' in section '" + std::string(section) +
                    "' cannot be stored in the configuration file");
  }
  const std::string folded = toLowerAscii(key);
  for (auto& [name, stored] : *items) {
    if (name == folded) {
      stored = value;
      return;
    }
  }
  items->emplace_back(folded, std::string(value));
}

// An absent section or key is ignored. The section stays even when its last key goes, though it
// would not survive being written and parsed again.
void KoraHealthConfigs::removeOption(std::string_view section, std::string_view key) {
  Items* items = find(section);
  if (!items) return;
  const std::string folded = toLowerAscii(key);
  std::erase_if(*items, [&](const auto& item) { return item.first == folded; });
}

void KoraHealthConfigs::removeSection(std::string_view section) {
  std::erase_if(sections_, [&](const auto& entry) { return entry.first == section; });
}

void writeFileDurably(const std::filesystem::path& file, std::string_view content) {
  static constexpr std::string_view kSuffix = ".part";
  // Placed beside the target so that the rename stays within one file system; mkostemps replaces
  // the X's in this string with the name actually used.
  std::string part = file.string() + ".XXXXXX" + std::string(kSuffix);
  // A name of its own, created exclusively with mode 0600: nothing planted beside the file can
  // make this write through a link or into an existing file.
  const int fd = ::mkostemps(part.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create " + part);
  }
  auto fail = [&](const char* what) {
    // Saved first, because unlink may change errno.
    const int error = errno;
    ::unlink(part.c_str());
    throw std::system_error(error, std::generic_category(), what + (" " + part));
  };
  // write may take only part: if 4 of 10 bytes go out, the next round sends the other 6.
  while (!content.empty()) {
    const auto written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the exception.
      if (written == 0) errno = EIO;
      ::close(fd);
      fail("cannot write");
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  // Flushed before the rename, so that the new name does not come to stand for content not yet on
  // disk.
  if (::fsync(fd) != 0) {
    ::close(fd);
    fail("cannot flush");
  }
  if (::close(fd) != 0) fail("cannot close");
  // Replaces the target in one step: a reader opening it gets either the old content or the new,
  // never a half-written file.
  if (::rename(part.c_str(), file.c_str()) != 0) fail("cannot rename");
}

}  // namespace kora
