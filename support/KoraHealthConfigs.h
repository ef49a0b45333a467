#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kora {

/// The health service's sectioned settings in memory, in the order they were read or added.
/// Section names are compared exactly; keys without regard to case and are kept in lower case.
/// Values are plain text.
class KoraHealthConfigs {
 public:
  using Items = std::vector<std::pair<std::string, std::string>>;

  /// Parses INI text ("[section]" lines and "key = value" lines). Lines that cannot be read and
  /// keys outside any section are skipped; `firstBadLine` tells the first of them (0: none).
  static KoraHealthConfigs parse(std::string_view text, int* firstBadLine = nullptr);

  /// The INI text: each section, its "key = value" lines and a blank line.
  std::string serialize() const;

  bool hasSection(std::string_view section) const;
  bool hasOption(std::string_view section, std::string_view key) const;
  /// The stored text, or nullopt when the section or key is not there.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  /// The stored text as a decimal integer; throws KoraError when absent or not a number.
  std::int64_t getInt(std::string_view section, std::string_view key) const;
  /// The section's keys and values; throws LookupError when there is no such section.
  const Items& items(std::string_view section) const;
  std::vector<std::string> sections() const;

  void addSection(std::string_view section);
  /// Sets the key in an existing section; throws LookupError when the section does not exist
  /// and KoraError when the text cannot be stored so that it reads back the same.
  void set(std::string_view section, std::string_view key, std::string_view value);
  void removeOption(std::string_view section, std::string_view key);
  void removeSection(std::string_view section);

 private:
  Items* find(std::string_view section);
  const Items* find(std::string_view section) const;

  std::vector<std::pair<std::string, Items>> sections_;
};

/// Decimal digits (blanks around and a sign allowed) as an integer; nullopt for anything else.
std::optional<std::int64_t> parseConfigInt(std::string_view text);

/// Writes `content` to `file` so that a failure at any point leaves the previous `file` whole:
/// the text goes to a new file of a fresh name beside it (`file` + ".XXXXXX.part", owner read and
/// write only, created here and so never a link or someone else's file), is flushed to disk and
/// then renamed over `file`. Throws std::system_error on failure, after removing the new file.
void writeFileDurably(const std::filesystem::path& file, std::string_view content);

}  // namespace kora
