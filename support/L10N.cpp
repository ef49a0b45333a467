/*
 * Loads ".hmsg" message catalogs and answers text lookups from them in two ways that share one
 * parser and one placeholder filler. The fault side reads the locales of several root directories
 * into a single map, which stays cached until a reload or a change of install directory drops it.
 * The provider side keeps one locale per path pattern, and a lookup in another locale swaps that
 * locale's file in. Both publish finished catalogs as shared pointers to const data under a mutex,
 * so a reader keeps its snapshot while another thread replaces it.
 */
#include "support/L10N.h"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <cstddef>
#include <system_error>

#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/Utf8.h"

namespace kora {
namespace {

// The 1-based line of the first byte that is not UTF-8, or 0 when the text is valid.
std::size_t firstInvalidUtf8Line(std::string_view text) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return line;
    // Counted after the check, so a bad byte right after a newline belongs to the next line:
    // "a\n\xFF" gives 2.
    if (text[i] == '\n') ++line;
    i += length;
  }
  return 0;
}

// Quotes go first, then a backslash followed by "n" becomes a line break, and trimming comes last.
// A backslash before any other character stays as it is.
std::string catalogText(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '"') continue;
    text.push_back(raw[i]);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return trimmed(out);
}

// A locale names one directory: anything that could lead elsewhere is not a locale.
bool isPlainLocale(std::string_view locale) {
  // As a directory name, "." or ".." would turn the pattern's locale step into the parent
  // directory or the one above it.
  if (locale.empty() || locale == "." || locale == "..") return false;
  // The length 3 is spelled out because the NUL in the set would otherwise end the literal and not
  // be searched for.
  return locale.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The search resumes after each match in the source text, so inserted text is not scanned again.
// `from` must not be empty: an empty match would never move `start` forward.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string argText(const boost::json::value& value) {
  // Serializing a string would put JSON quotes around it, so strings are copied directly; a number
  // 5 still becomes "5".
  if (const auto* text = value.if_string()) return std::string(*text);
  return boost::json::serialize(value);
}

// Guards installDirectory. catalogs() takes this lock while holding the fault state's mutex, so
// code holding this one must not go on to lock the fault state.
std::mutex installMutex;
std::optional<std::filesystem::path> installDirectory;

std::filesystem::path catalogInstallDirectory() {
  std::lock_guard lock(installMutex);
  return installDirectory.value_or(ProgramDirectory());
}

struct FaultCatalogState {
  std::mutex mutex;
  // Set only by errorHandler::reload; otherwise the package beside the installed catalogs.
  std::optional<std::filesystem::path> packageDir;
  // Null means not loaded yet. A loaded map is not changed again, only replaced, so callers can
  // read it without the mutex.
  std::shared_ptr<const std::map<std::string, HmsgCatalog, std::less<>>> catalogs;
};

FaultCatalogState& faultState() {
  static FaultCatalogState state;
  return state;
}

struct ProviderRegistry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<TextProvider>, std::less<>> providers;
};

ProviderRegistry& providerRegistry() {
  static ProviderRegistry registry;
  return registry;
}

}  // namespace

HmsgCatalog parseHmsgCatalog(std::string_view text, bool lowerKeys) {
  // Left in place, the byte order mark would become part of the first key or hide a leading "#".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (const std::size_t bad = firstInvalidUtf8Line(text))
    throw HmsgFormatError("line " + std::to_string(bad) + " is not UTF-8 text");
  HmsgCatalog catalog;
  std::size_t number = 0;
  std::size_t start = 0;
  // With "<=" a text ending in a newline gets one more pass over an empty line, which is skipped.
  // For "a=1\n" (size 4) start goes 0, 4, 5 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimView(text.substr(start, end - start));
    // Counted before lines are skipped, so an error names the line as an editor shows it.
    ++number;
    start = end + 1;
    if (line.empty() || line.starts_with('#') || line.starts_with("\"\"\"")) continue;
    // Only the first "=" separates: "a=b=c" gives key "a" and text "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      throw HmsgFormatError("line " + std::to_string(number) +
                            " has no \"=\": " + std::string(line));
    std::string key = trimmed(line.substr(0, equals));
    // Lower-casing before the insert makes keys that differ only in letter case collide, and the
    // later line wins.
    if (lowerKeys) key = toLowerAscii(key);
    catalog.insert_or_assign(std::move(key), catalogText(line.substr(equals + 1)));
  }
  return catalog;
}

std::optional<HmsgCatalog> readHmsgCatalogFile(const std::filesystem::path& path, bool lowerKeys) {
  std::error_code error;
  // The error_code overload keeps a failed status query from throwing; such a path counts as
  // having no file.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::string content;
  try {
    content = readFile(path.string());
  } catch (const std::system_error& e) {
    // Turned into the format error so that callers handle unreadable and malformed files with one
    // catch; both messages start with the path.
    throw HmsgFormatError(path.string() + ": " + e.what());
  }
  try {
    return parseHmsgCatalog(content, lowerKeys);
  } catch (const HmsgFormatError& e) {
    throw HmsgFormatError(path.string() + ": " + e.what());
  }
}

MessageArgs messageArgsFromJson(const boost::json::object& args) {
  MessageArgs out;
  for (const auto& arg : args) out.emplace_back(std::string(arg.key()), argText(arg.value()));
  return out;
}

std::string fillMessageArgs(std::string_view text, const MessageArgs& args) {
  if (args.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // When the name between the braces is unknown, only the "{" is copied and the scan moves on by
    // one character. With id=7, "{x{id}}" therefore becomes "{x7}". If a name occurs twice in the
    // arguments, the first one is used.
    const std::size_t close = text[i] == '{' ? text.find('}', i + 1) : std::string_view::npos;
    if (close != std::string_view::npos) {
      const std::string_view name = text.substr(i + 1, close - i - 1);
      const auto arg = std::find_if(args.begin(), args.end(),
                                    [&](const auto& pair) { return pair.first == name; });
      if (arg != args.end()) {
        out.append(arg->second);
        i = close + 1;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::vector<std::filesystem::path> errorHandler::faultRoots(
    const std::filesystem::path& packageDir) {
  // Lexically: an installation needs no package directory for the roots beside it to count.
  const std::filesystem::path up = (packageDir / "..").lexically_normal();
  // For packageDir "/opt/L10N" the first root is "/opt/L10N/locale" and the fifth is
  // "/opt/healthResources/locale".
  return {packageDir / "locale",
          up / "moKora" / "healthResources" / "locale",
          up / "moKora" / "mgmtResources" / "locale",
          up / "moKora" / "vitResources" / "locale",
          up / "healthResources" / "locale",
          up / "mgmtResources" / "locale",
          up / "vitResources" / "locale"};
}

std::shared_ptr<const errorHandler::Catalogs> errorHandler::catalogs() {
  FaultCatalogState& state = faultState();
  // Held through the whole load, so threads that arrive during the first load wait for its result
  // and do not load again.
  std::lock_guard lock(state.mutex);
  if (state.catalogs) return state.catalogs;
  // The package sits beside "healthResources", so its root "../healthResources" is the one
  // directory the text providers read too.
  const std::filesystem::path packageDir =
      state.packageDir.value_or(catalogInstallDirectory() / "L10N");
  auto loaded = std::make_shared<Catalogs>();
  for (const std::filesystem::path& root : faultRoots(packageDir)) {
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) continue;
    std::vector<std::filesystem::path> locales;
    // A failure to open or advance ends the listing and keeps the directories found so far.
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
         it.increment(error))
      if (it->is_directory(error)) locales.push_back(it->path());
    // Directory iteration has no fixed order; sorting makes the order of loading and of logged
    // errors repeatable.
    std::sort(locales.begin(), locales.end());
    for (const std::filesystem::path& dir : locales) {
      try {
        // Keys keep their letter case here, so fault lookups are case-sensitive, unlike those of
        // TextProvider.
        std::optional<HmsgCatalog> catalog = readHmsgCatalogFile(dir / "fault.hmsg", false);
        if (!catalog) continue;
        // The locale's entry is created only after a file was read, so a broken file alone does
        // not add a locale and lookups there still fall back to the default one.
        HmsgCatalog& texts = (*loaded)[dir.filename().string()];
        // Merging goes key by key: a later root replaces the keys it has and leaves the others
        // from earlier roots.
        for (auto& [key, text] : *catalog) texts.insert_or_assign(key, std::move(text));
      } catch (const HmsgFormatError& e) {
        logger().error("Fail to load message catalog {}", e.what());
      }
    }
  }
  // Cached even when nothing was found, so catalogs installed afterwards are not seen until the
  // state is reset.
  state.catalogs = std::move(loaded);
  return state.catalogs;
}

std::filesystem::path healthResourcesDirectory() {
  return catalogInstallDirectory() / "healthResources";
}

// The two locks are taken one after the other, never nested. Text providers already made keep
// their pattern and so their old directory.
void setCatalogInstallDirectory(std::optional<std::filesystem::path> directory) {
  {
    std::lock_guard lock(installMutex);
    installDirectory = std::move(directory);
  }
  FaultCatalogState& state = faultState();
  std::lock_guard lock(state.mutex);
  state.packageDir.reset();
  state.catalogs.reset();
}

void errorHandler::reload(const std::filesystem::path& packageDir) {
  FaultCatalogState& state = faultState();
  {
    std::lock_guard lock(state.mutex);
    state.packageDir = packageDir;
    state.catalogs.reset();
  }
  // Called after the lock is released, because catalogs() locks the same non-recursive mutex and
  // would deadlock.
  catalogs();
}

std::vector<std::string> errorHandler::GetDefaultFaultKey() {
  const auto all = catalogs();
  std::vector<std::string> keys;
  if (auto found = all->find(DEFAULT_LOCALE); found != all->end())
    for (const auto& entry : found->second) keys.push_back(entry.first);
  return keys;
}

std::string errorHandler::GetLocalizedFaultMessage(const std::optional<std::string>& locale,
                                                   std::string_view key, const MessageArgs& args,
                                                   const std::optional<std::string>& defaultText) {
  // Keeps the map alive while the iterators below point into it, even if another thread reloads.
  const auto all = catalogs();
  // The locale is matched exactly against directory names, without normalizeLocale, so "fr-FR"
  // does not find "fr".
  auto texts = all->find(locale.value_or(std::string(DEFAULT_LOCALE)));
  if (texts == all->end()) texts = all->find(DEFAULT_LOCALE);
  if (texts != all->end()) {
    if (auto found = texts->second.find(key); found != texts->second.end())
      return fillMessageArgs(found->second, args);
  }
  // The default text is returned as given, without its placeholders being filled.
  return defaultText ? *defaultText : std::string(key);
}

std::string normalizeLocale(const std::optional<std::string>& locale) {
  std::string out = replaceAll(locale.value_or(std::string(DEFAULT_LOCALE)), "-", "_");
  // "en_US" is cut to "en"; without an underscore, find gives npos and the whole string stays. An
  // empty locale stays empty, and install() then refuses it.
  if (!out.starts_with("zh")) out = out.substr(0, out.find('_'));
  return out;
}

std::shared_ptr<TextProvider> TextProvider::create(const std::string& pathPattern) {
  std::shared_ptr<TextProvider> provider;
  {
    ProviderRegistry& registry = providerRegistry();
    std::lock_guard lock(registry.mutex);
    auto& slot = registry.providers[pathPattern];
    if (!slot) slot = std::make_shared<TextProvider>(pathPattern);
    provider = slot;
  }
  // Done outside the registry lock, so reading a file does not hold up requests for other
  // providers.
  provider->reload();
  return provider;
}

void TextProvider::reloadAll() {
  std::vector<std::shared_ptr<TextProvider>> all;
  {
    ProviderRegistry& registry = providerRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& entry : registry.providers) all.push_back(entry.second);
  }
  // Works on a copy of the list, so the registry is not locked while files are read.
  for (const auto& provider : all) provider->reload();
}

std::shared_ptr<const TextProvider::Installed> TextProvider::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

std::optional<std::string> TextProvider::installedLocale() const {
  auto now = installed();
  if (!now) return std::nullopt;
  return now->locale;
}

void TextProvider::install(std::string_view locale) {
  if (!isPlainLocale(locale)) return;
  const std::filesystem::path path = replaceAll(pattern_, "{0}", locale);
  std::optional<HmsgCatalog> texts;
  try {
    texts = readHmsgCatalogFile(path, true);
  } catch (const HmsgFormatError& e) {
    logger().error("Fail to load message catalog {}", e.what());
  }
  if (!texts) return;
  // The new catalog is complete before the lock is taken, and a failed read has already returned,
  // leaving the previous catalog in place.
  auto next = std::make_shared<const Installed>(Installed{std::string(locale), std::move(*texts)});
  std::lock_guard lock(mutex_);
  installed_ = std::move(next);
}

void TextProvider::reload() { install(DEFAULT_LOCALE); }

std::string TextProvider::get_text(const std::optional<std::string>& locale, std::string_view key,
                                   const boost::json::object& args, bool originalText) {
  if (key.empty()) return "";
  const std::string lowered = toLowerAscii(key);
  const std::string wanted = normalizeLocale(locale);
  auto lookIn = [&](std::string_view in) -> std::optional<std::string> {
    auto now = installed();
    if (!now || now->locale != in) {
      install(in);
      now = installed();
    }
    // Checked again because install() keeps the old locale when it fails; without this, a text in
    // the wrong language could be returned.
    if (!now || now->locale != in) return std::nullopt;
    auto found = now->texts.find(lowered);
    if (found == now->texts.end()) return std::nullopt;
    return found->second;
  };
  std::optional<std::string> text = lookIn(wanted);
  // This fallback leaves the default locale installed, so the next lookup in another locale reads
  // that file again.
  if (!text) text = lookIn(DEFAULT_LOCALE);
  if (!text) return originalText ? std::string(key) : lowered;
  return fillMessageArgs(*text, messageArgsFromJson(args));
}

}  // namespace kora
