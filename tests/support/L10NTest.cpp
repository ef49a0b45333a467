#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"
#include "support/KoraTextProviders.h"
#include "support/L10N.h"

namespace kora {
namespace {

const std::filesystem::path kMessages =
    std::filesystem::path(KORA_SOURCE_DIR) / "fixtures/messages";

// The "{0}" is where the provider puts the locale name, so one pattern covers the catalogs of all
// locales.
std::string pattern() { return (kMessages / "healthResources/locale/{0}/kora.hmsg").string(); }

TEST(L10NHmsgCatalog, ReadsKeysAndTexts) {
  struct Row {
    const char* what;
    std::string text;
    bool lowerKeys;
    HmsgCatalog expected;
  };
  const Row rows[] = {
      {"quotes go, backslash-n breaks the line, the text is trimmed",
       "greeting = \"Hello\\nWorld\"  \n",
       false,
       {{"greeting", "Hello\nWorld"}}},
      {"comments, block-comment lines and blank lines are skipped",
       "# a comment\n\"\"\"\n   \n  # indented\n\"\"\" closing\nk=v",
       false,
       {{"k", "v"}}},
      {"the first \"=\" splits; later ones belong to the text",
       "a.b = x = y\n",
       false,
       {{"a.b", "x = y"}}},
      {"a later line with the same key wins", "k = first\nk = second\n", false, {{"k", "second"}}},
      {"other escapes and quotes inside the text",
       "k = say \"\\t\" and \\\\n\n",
       false,
       {{"k", "say \\t and \\"}}},
      {"keys keep their case unless asked", "Mixed.Key = x\n", false, {{"Mixed.Key", "x"}}},
      {"provider catalogs lower-case their keys", "Mixed.Key = x\n", true, {{"mixed.key", "x"}}},
      {"an empty text and an empty key", "k =\n= orphan\n", false, {{"k", ""}, {"", "orphan"}}},
      {"CRLF line ends and a byte order mark",
       "\xEF\xBB\xBFk = v\r\nl = w\r\n",
       false,
       {{"k", "v"}, {"l", "w"}}},
      {"UTF-8 texts are kept",
       "k = \"h\xC3\xB4te \xE4\xBD\xA0\"\n",
       false,
       {{"k", "h\xC3\xB4te \xE4\xBD\xA0"}}},
      {"an empty file", "", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(parseHmsgCatalog(row.text, row.lowerKeys), row.expected);
  }
}

TEST(L10NHmsgCatalog, RejectsLinesWithoutEqualsAndBytesThatAreNotUtf8) {
  struct Row {
    const char* what;
    std::string text;
    std::string message;
  };
  const Row rows[] = {
      {"a line without \"=\"", "k = v\n\nbroken line\n", "line 3 has no \"=\": broken line"},
      {"a stray continuation byte", "k = v\nl = \x80\n", "line 2 is not UTF-8 text"},
      {"an overlong encoding", "k = \xC0\xAF\n", "line 1 is not UTF-8 text"},
      {"an encoded surrogate", "k = \xED\xA0\x80\n", "line 1 is not UTF-8 text"},
      {"a sequence cut short at the end", "k = \xE4\xBD", "line 1 is not UTF-8 text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::expectThrowMessage<HmsgFormatError>([&] { parseHmsgCatalog(row.text, false); },
                                              row.message);
  }
}

TEST(L10NHmsgCatalog, FileThatIsMissingIsNoneAndABrokenOneNamesItsPath) {
  test::TempDir dir;
  EXPECT_FALSE(readHmsgCatalogFile(dir / "none.hmsg", false));
  writeFile((dir / "bad.hmsg").string(), "no equals");
  test::expectThrowMessage<HmsgFormatError>(
      [&] { readHmsgCatalogFile(dir / "bad.hmsg", false); },
      (dir / "bad.hmsg").string() + ": line 1 has no \"=\": no equals");
}

TEST(L10NFillMessageArgs, ReplacesNamesInBracesOnce) {
  EXPECT_EQ(fillMessageArgs("{a} and {a}, {b}", {{"a", "1"}, {"b", "2"}}), "1 and 1, 2");
  EXPECT_EQ(fillMessageArgs("{a} {unknown} {", {{"a", "x"}}), "x {unknown} {");
  // An argument's text is not searched again for other names.
  EXPECT_EQ(fillMessageArgs("{a}/{b}", {{"a", "{b}"}, {"b", "2"}}), "{b}/2");
}

class L10NFaultCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { errorHandler::reload(kMessages / "L10N"); }
  // The temporary directory still exists here, because members are destroyed after TearDown has
  // run.
  void TearDown() override { errorHandler::reload(dir.path()); }
  test::TempDir dir;
};

TEST_F(L10NFaultCatalogTest, LooksUpPerLocaleWithFallbacks) {
  struct Row {
    const char* what;
    std::optional<std::string> locale;
    std::string key;
    MessageArgs args;
    std::optional<std::string> defaultText;
    std::string expected;
  };
  const std::string disk = "com.harnel.kora.fault.diskNotFound";
  const Row rows[] = {
      {"default locale with arguments",
       std::nullopt,
       disk,
       {{"disk", "hnd1"}, {"host", "h1"}},
       std::nullopt,
       "Disk hnd1 was not found on host h1"},
      {"a locale the catalog has",
       "fr",
       disk,
       {{"disk", "hnd1"}, {"host", "h1"}},
       std::nullopt,
       "Disque hnd1 introuvable sur l'h\xC3\xB4te h1"},
      {"a key the locale lacks is not looked up elsewhere",
       "fr",
       "com.harnel.kora.fault.generic",
       {},
       std::nullopt,
       "com.harnel.kora.fault.generic"},
      {"a locale the catalog lacks reads the default",
       "ja",
       "com.harnel.kora.fault.generic",
       {},
       std::nullopt,
       "Operation failed"},
      {"a broken catalog file is left out",
       "de",
       "com.harnel.kora.fault.generic",
       {},
       std::nullopt,
       "Operation failed"},
      {"keys are case-sensitive; the default text serves",
       std::nullopt,
       "com.harnel.kora.fault.GENERIC",
       {},
       "fallback",
       "fallback"},
      {"a later root overrides an earlier one",
       "en",
       "com.harnel.kora.fault.overridden",
       {},
       std::nullopt,
       "From the health resources"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(
        errorHandler::GetLocalizedFaultMessage(row.locale, row.key, row.args, row.defaultText),
        row.expected);
  }
}

TEST_F(L10NFaultCatalogTest, DefaultKeysAndAPackageWithoutCatalogs) {
  EXPECT_EQ(errorHandler::GetDefaultFaultKey(),
            (std::vector<std::string>{"com.harnel.kora.fault.diskNotFound",
                                      "com.harnel.kora.fault.generic",
                                      "com.harnel.kora.fault.overridden"}));
  errorHandler::reload(dir.path());
  EXPECT_TRUE(errorHandler::GetDefaultFaultKey().empty());
  EXPECT_EQ(errorHandler::GetLocalizedFaultMessage("fr", "com.harnel.kora.x"), "com.harnel.kora.x");
}

TEST(L10NInstalledCatalogs, FaultsAndTextsAreReadFromTheSameHealthResources) {
  // As installed: "healthResources" beside the program, its locales holding both kinds.
  test::TempDir install;
  const std::filesystem::path english = install / "healthResources" / "locale" / "en";
  std::filesystem::create_directories(english);
  writeFile((english / "fault.hmsg").string(),
            "com.harnel.kora.fault.installed = Disk {disk} lost\n");
  writeFile((english / "kora.hmsg").string(), "com.harnel.kora.installed = Installed text\n");
  setCatalogInstallDirectory(install.path());
  struct Restore {
    ~Restore() { setCatalogInstallDirectory(std::nullopt); }
  } restore;

  EXPECT_EQ(healthResourcesDirectory(), install / "healthResources");
  EXPECT_EQ(KoraTextProviders::getProvider("kora")->get_text("en", "com.harnel.kora.installed"),
            "Installed text");
  EXPECT_EQ(errorHandler::GetLocalizedFaultMessage("en", "com.harnel.kora.fault.installed",
                                                   {{"disk", "hn.0"}}),
            "Disk hn.0 lost");
}

TEST(L10NTextProvider, LooksUpPerLocaleWithFallbacks) {
  auto provider = TextProvider::create(pattern());
  struct Row {
    const char* what;
    std::optional<std::string> locale;
    std::string key;
    bool originalText;
    std::string expected;
  };
  const Row rows[] = {
      {"quoted text with a line break", std::nullopt, "com.harnel.kora.greeting", false,
       "Hello\nWorld"},
      {"another locale", "fr", "com.harnel.kora.greeting", false, "Bonjour\nle monde"},
      {"the region is dropped", "fr-FR", "com.harnel.kora.greeting", false, "Bonjour\nle monde"},
      {"Chinese keeps the region", "zh-TW", "com.harnel.kora.greeting", false,
       "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"en-US reads en", "en-US", "com.harnel.kora.greeting", false, "Hello\nWorld"},
      {"a key the locale lacks reads the default", "fr", "com.harnel.kora.onlyEnglish", false,
       "Only in English"},
      {"a locale without catalog reads the default", "ja", "com.harnel.kora.greeting", false,
       "Hello\nWorld"},
      {"a catalog that is not UTF-8 reads the default", "de", "com.harnel.kora.greeting", false,
       "Hello\nWorld"},
      {"keys in any case", "en", "COM.harnel.kora.health.test.MIXED", false, "Mixed case key"},
      {"a missing key comes back lower-cased", "fr", "com.harnel.kora.Missing", false,
       "com.harnel.kora.missing"},
      {"or unchanged when asked", "fr", "com.harnel.kora.Missing", true, "com.harnel.kora.Missing"},
      {"a locale that would leave the catalog directory", "../fr", "com.harnel.kora.greeting",
       false, "Hello\nWorld"},
      {"the last of two lines wins", "en", "com.harnel.kora.twice", false, "second"},
      {"an empty key", "en", "", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(provider->get_text(row.locale, row.key, {}, row.originalText), row.expected);
  }
}

TEST(L10NTextProvider, FillsArgumentsAndHoldsOneLocale) {
  auto provider = TextProvider::create(pattern());
  EXPECT_EQ(provider->installedLocale(), "en");
  boost::json::object args{{"name", "hnd2"}, {"count", 3}};
  EXPECT_EQ(provider->get_text("fr", "com.harnel.kora.disk", args), "Le disque hnd2 a 3 erreurs");
  EXPECT_EQ(provider->installedLocale(), "fr");
  EXPECT_EQ(provider->get_text("en", "com.harnel.kora.disk", {{"name", true}}),
            "Disk true has {count} errors");
  EXPECT_EQ(provider->installedLocale(), "en");
  // One provider per pattern; making it again installs the default locale.
  provider->get_text("fr", "com.harnel.kora.greeting");
  EXPECT_EQ(TextProvider::create(pattern()), provider);
  EXPECT_EQ(provider->installedLocale(), "en");
}

TEST(L10NTextProvider, WithoutAnyCatalogEveryKeyComesBack) {
  test::TempDir dir;
  auto provider = TextProvider::create((dir / "{0}.hmsg").string());
  EXPECT_FALSE(provider->installedLocale());
  EXPECT_EQ(provider->get_text("fr", "Com.Harnel.Kora.X"), "com.harnel.kora.x");
  writeFile((dir / "en.hmsg").string(), "com.harnel.kora.x = now here");
  EXPECT_EQ(provider->get_text("fr", "com.harnel.kora.x"), "now here");
  writeFile((dir / "en.hmsg").string(), "com.harnel.kora.x = changed");
  EXPECT_EQ(provider->get_text("en", "com.harnel.kora.x"), "now here");
  TextProvider::reloadAll();
  EXPECT_EQ(provider->get_text("en", "com.harnel.kora.x"), "changed");
}

TEST(L10NNormalizeLocale, KeepsTheLanguageExceptForChinese) {
  EXPECT_EQ(normalizeLocale(std::nullopt), "en");
  EXPECT_EQ(normalizeLocale("fr_FR"), "fr");
  EXPECT_EQ(normalizeLocale("zh-TW"), "zh_TW");
  EXPECT_EQ(normalizeLocale("en-US"), "en");
  EXPECT_EQ(normalizeLocale("ja"), "ja");
}

}  // namespace
}  // namespace kora
