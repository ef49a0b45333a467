#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Errors.h"

namespace kora {

/// The locale every lookup falls back to.
inline constexpr std::string_view DEFAULT_LOCALE = "en";

/// One message catalog: key to text.
using HmsgCatalog = std::map<std::string, std::string, std::less<>>;

/// A catalog file that cannot be read as a catalog.
class HmsgFormatError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// Reads catalog text (".hmsg"): blank lines and lines starting with "#" or three double quotes
/// are skipped; every other line is key "=" text; a later key replaces an earlier one. Keys are
/// lower-cased when `lowerKeys` is set. Throws HmsgFormatError naming the line when a line has no
/// "=", or when the text is not UTF-8.
HmsgCatalog parseHmsgCatalog(std::string_view text, bool lowerKeys);

/// The catalog in `path`; none when there is no such file. Throws HmsgFormatError as
/// parseHmsgCatalog, and when the file exists but cannot be read.
std::optional<HmsgCatalog> readHmsgCatalogFile(const std::filesystem::path& path, bool lowerKeys);

/// A message's arguments, name to text, in order.
using MessageArgs = std::vector<std::pair<std::string, std::string>>;

/// Arguments given as JSON values in their text form: a string as it is, anything else as JSON.
MessageArgs messageArgsFromJson(const boost::json::object& args);

/// Replaces every "{name}" of the template by the argument's text, in one pass over the template,
/// so that an argument's text is never searched for further names.
std::string fillMessageArgs(std::string_view text, const MessageArgs& args);

/// Where the message catalogs are installed: the "healthResources" directory beside the program,
/// the one place where the text providers and the fault catalog both look.
std::filesystem::path healthResourcesDirectory();
/// Takes the catalogs from the "healthResources" directory in `directory` instead (a host build,
/// a test); none puts the program's directory back. The fault catalog is read again on next use.
void setCatalogInstallDirectory(std::optional<std::filesystem::path> directory);

/// The fault catalog: "fault.hmsg" of every locale directory under the message roots of the
/// package directory "L10N" beside "healthResources" (so that its root "../healthResources"
/// is that directory), loaded on first use. A catalog file that cannot be read is logged and
/// left out.
class errorHandler {
 public:
  /// Every key of the default locale (empty when it has none).
  static std::vector<std::string> GetDefaultFaultKey();

  /// The text of `key` in `locale` (none: the default), or in the default locale when the
  /// catalog lacks `locale`, with the arguments filled in; else `defaultText`; else `key`.
  static std::string GetLocalizedFaultMessage(
      const std::optional<std::string>& locale, std::string_view key, const MessageArgs& args = {},
      const std::optional<std::string>& defaultText = std::nullopt);

  /// The message roots in their order (a later one overrides an earlier one), relative to
  /// `packageDir`.
  static std::vector<std::filesystem::path> faultRoots(const std::filesystem::path& packageDir);

  /// Loads the catalog again from the roots under `packageDir`, as a new process would; for tests.
  static void reload(const std::filesystem::path& packageDir);

 private:
  using Catalogs = std::map<std::string, HmsgCatalog, std::less<>>;
  static std::shared_ptr<const Catalogs> catalogs();
};

/// The texts of one catalog path pattern ("{0}" standing for the locale), holding one locale at
/// a time; one provider per pattern for the whole process.
class TextProvider {
 public:
  /// The provider of `pathPattern`, made on first use; every call installs the default locale.
  static std::shared_ptr<TextProvider> create(const std::string& pathPattern);

  /// The text of `key` (any letter case) in `locale` (none: the default; "fr-FR" is read as
  /// "fr", "zh-TW" as "zh_TW"), else in the default locale, with the arguments filled in (texts
  /// as they are, other values as JSON). Without a text: `key` when `originalText` is set, else
  /// `key` lower-cased. Never throws for missing or broken catalogs.
  std::string get_text(const std::optional<std::string>& locale, std::string_view key,
                       const boost::json::object& args = {}, bool originalText = false);

  /// Makes `locale`'s catalog the installed one; changes nothing when its file does not exist
  /// or cannot be read (logged), or when `locale` is not a plain name.
  void install(std::string_view locale);
  /// Installs the default locale.
  void reload();
  /// Reloads every provider made so far.
  static void reloadAll();

  const std::string& pathPattern() const { return pattern_; }
  /// The locale installed now, none before the first successful install.
  std::optional<std::string> installedLocale() const;

  explicit TextProvider(std::string pathPattern) : pattern_(std::move(pathPattern)) {}

 private:
  struct Installed {
    std::string locale;
    HmsgCatalog texts;
  };
  std::shared_ptr<const Installed> installed() const;

  std::string pattern_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Installed> installed_;
};

/// `locale` as providers store it: "-" read as "_", and only the language kept except for
/// Chinese ("fr_FR" -> "fr", "zh-TW" -> "zh_TW"); none means the default locale.
std::string normalizeLocale(const std::optional<std::string>& locale);

}  // namespace kora
