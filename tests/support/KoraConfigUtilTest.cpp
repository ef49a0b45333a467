#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <regex>

#include "fakes/FakeQuib.h"
#include "fakes/LogCapture.h"
#include "fakes/ScopedHealthConfig.h"
#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/KoraConfigUtil.h"

namespace kora {
namespace {

using test::LogCapture;

// Turns a value of any stored type into text, so a check need not care whether it came from the
// file or from the typed table. An absent value stays absent and does not become an empty string.
std::optional<std::string> textValue(std::string_view section, std::string_view key) {
  auto value = KoraHealthConfig::getKoraHealthConfig(section, key);
  if (!value) return std::nullopt;
  return configValueText(*value);
}

// Gives each test a ScopedHealthConfig of its own, since gtest builds a new fixture object for
// every test.
class KoraConfigUtilTest : public ::testing::Test {
 protected:
  test::ScopedHealthConfig config;
};

TEST_F(KoraConfigUtilTest, WithoutAFileTheDefaultsServeAsText) {
  struct Row {
    const char* section;
    const char* key;
    // Empty means that the getter returns no value. This differs from isoDepotCookie, whose value
    // is present but is an empty text.
    std::optional<std::string> text;
  };
  const Row rows[] = {
      {"General", "enableInternetAccess", "True"},
      {"General", "hclUpdateInterval", "60"},
      {"General", "httpExtension", "koraHealth"},
      {"General", "minRetryIntervalAutoFix", "3600"},
      {"General", "diagnosticModeLastUpdate", std::nullopt},
      {"PhoneHome", "proxyHost", std::nullopt},
      {"NebIntegration", "isoDepotCookie", ""},
      {"KillSwitch", "PnicHealth", "False"},
      {"Cirrata", "collectorId", "KoraCirrata.6_5"},
      {"Perfsvc", "PerfsvcDebugMode", "False"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    auto value = KoraHealthConfig::getKoraHealthConfig(row.section, row.key);
    if (!row.text) {
      EXPECT_FALSE(value);
      continue;
    }
    // Filled from the table as text, the way a file would give it.
    ASSERT_TRUE(value && std::holds_alternative<std::string>(*value));
    EXPECT_EQ(std::get<std::string>(*value), *row.text);
  }
  EXPECT_TRUE(_getBooleanFromString(
      *KoraHealthConfig::getKoraHealthConfig("General", "enableInternetAccess")));
  // Reading defaults must not create the file.
  EXPECT_FALSE(std::filesystem::exists(config.configFile()));

  // Sections in table order, keys without a value not stored.
  const auto configs = KoraHealthConfig::getKoraHealthConfigs();
  ASSERT_EQ(configs.sections().size(), KORA_MGMT_USER_CONFIGS().size());
  EXPECT_EQ(configs.sections().front(), "General");
  EXPECT_EQ(configs.sections().back(), "Perfsvc");
  EXPECT_FALSE(configs.hasOption("General", "diagnosticModeLastUpdate"));
  // For logDir the caller's default is returned when there is one, and without one the call
  // throws. A key such as diagnosticModeLastUpdate gives an empty result instead.
  EXPECT_EQ(KoraHealthConfig::getKoraHealthConfig("General", "logDir", ConfigValue("/x")),
            std::optional<ConfigValue>("/x"));
  EXPECT_THROW(KoraHealthConfig::getKoraHealthConfig("General", "logDir"), KoraError);
  EXPECT_THROW(KoraHealthConfig::getKoraHealthConfig("NoSuchSection", "x"), KoraError);
}

TEST_F(KoraConfigUtilTest, StoredValuesWinAndMissingKeysFallBackToTypedDefaults) {
  // The spellings differ in case from those asked for below, which shows that keys are matched
  // without regard to case.
  config.load(
      "[General]\nHclUpdateInterval = 15\nenableinternetaccess = FALSE\n\n"
      "[KillSwitch]\npnichealth = true\nDecomWhatIf = False\n\n[PhoneHome]\nproxyhost = h\n");
  EXPECT_EQ(textValue("General", "hclUpdateInterval"), "15");
  EXPECT_FALSE(_getBooleanFromString(
      *KoraHealthConfig::getKoraHealthConfig("General", "enableInternetAccess")));
  // Not in the file: the table's own typed value.
  EXPECT_EQ(KoraHealthConfig::getKoraHealthConfig("General", "httpPort"),
            std::optional<ConfigValue>(std::int64_t{8006}));
  EXPECT_EQ(KoraHealthConfig::getKoraHealthConfig("Cirrata", "disableObfuscation"),
            std::optional<ConfigValue>(false));
  // Both stored switches reverse their defaults: PnicHealth is off and DecomWhatIf is on when the
  // file says nothing.
  EXPECT_TRUE(KoraHealthConfig::isFeatureEnabled(FEATURE_PNIC_HEALTH));
  EXPECT_FALSE(KoraHealthConfig::isFeatureEnabled(FEATURE_DECOM_WHAT_IF));
  // Asks the table directly, so the 15 stored in the file has no effect and the integer 60 comes
  // back.
  EXPECT_EQ(getKoraHealthConfigDefaultValue("General", "hclUpdateInterval"),
            std::optional<ConfigValue>(std::int64_t{60}));
  EXPECT_FALSE(getKoraHealthConfigDefaultValue("General", "nothing"));
}

TEST(KoraConfigUtilBooleanRule, OnlyTrueInAnyCaseIsTrue) {
  const std::pair<ConfigValue, bool> rows[] = {{ConfigValue("True"), true},
                                               {ConfigValue("TRUE"), true},
                                               {ConfigValue("true"), true},
                                               {ConfigValue("False"), false},
                                               {ConfigValue("yes"), false},
                                               {ConfigValue("1"), false},
                                               {ConfigValue(""), false},
                                               {ConfigValue(true), true},
                                               {ConfigValue(false), false},
                                               {ConfigValue(std::int64_t{0}), false},
                                               {ConfigValue(std::int64_t{7}), true}};
  for (const auto& [value, expected] : rows) {
    EXPECT_EQ(_getBooleanFromString(value), expected) << configValueText(value);
  }
}

TEST_F(KoraConfigUtilTest, KillSwitchTableHasItsSixteenFalseDefaults) {
  const auto defaults = KoraHealthConfig::getDefaultFeatureSettings();
  // Pins the size and both ends of the table. A switch added to or removed from it needs this
  // number changed, and one that is off by default also needs an entry in the set below.
  ASSERT_EQ(defaults.size(), 82u);
  EXPECT_EQ(defaults.front().first, "DecomWhatIf");
  EXPECT_EQ(defaults.back().first, "koraperfhighresolution");
  // Sixteen names are off by the table and the last one by the registry, which makes 17 of the 82.
  // The loop expects all others to be on.
  const std::set<std::string> offByDefault = {
      "CompliancePreCheck", "Fcd", "GenericNestedFD", "PolicyHostApi", "PnicHealth",
      "kora.vm.healthcheck", "FileService80", "FileServiceSkipAdvancedCheck",
      "HostReservedCapacity", "VmLevelCapacity", "EnableIntelligentPlatform", "AppPlatform",
      "DefaultGateway", "TopContributors", "ClusterPowerAction", "Kora2IODiag",
      // Follows the feature state registry, which knows no feature here.
      "EnableQuillDevVersion"};
  for (const auto& [name, value] : defaults) {
    EXPECT_EQ(KoraHealthConfig::isFeatureEnabledOnOrvel(name), !offByDefault.contains(name))
        << name;
  }
  // A name that is in no table counts as enabled, so a misspelt feature name reads as on.
  EXPECT_TRUE(KoraHealthConfig::isFeatureEnabled("SomeFeatureNobodyKnows"));
  EXPECT_TRUE(KoraHealthConfig::isFeatureEnabled(FEATURE_PROMETHEUS_DISCOVERY));
  EXPECT_TRUE(PROMETHEUS_DISCOVERY_ENABLED());
}

TEST_F(KoraConfigUtilTest, PerClusterKeysAndTheProxyRecord) {
  config.load(
      "[PhoneHome]\nproxyHost = proxy.example\nproxyPort = 3128\n"
      "proxyHost_For_domain-c7 = c7.example\n");
  // The key is built from the name and the cluster, here proxyHost_For_domain-c7. Without a
  // cluster the plain key is read.
  EXPECT_EQ(getConfigByCluster("proxyHost", "domain-c7"), "c7.example");
  EXPECT_EQ(getConfigByCluster("proxyHost"), "proxy.example");
  // The plain proxyHost is set but is not used for a cluster that lacks its own key: the caller
  // gets the given default, or an error when there is none.
  EXPECT_EQ(getConfigByCluster("proxyHost", "domain-c9", "fallback"), "fallback");
  try {
    getConfigByCluster("proxyHost", "domain-c9");
    ADD_FAILURE();
  } catch (const KoraError& e) {
    EXPECT_STREQ(e.what(), "Cannot find configuration key proxyHost for cluster domain-c9");
  }

  struct Row {
    const char* file;
    std::optional<std::string> host;
    std::optional<std::int64_t> port;
    std::optional<std::string> user;
    std::optional<std::string> password;
  };
  // A record is filled only when the plain host and the port are both there. A host alone gives an
  // empty record, and so does a port next to a host that is set for one cluster only.
  const Row rows[] = {
      {"[PhoneHome]\nproxyHost = p\nproxyPort = 3128\n", "p", 3128, {}, {}},
      {"[PhoneHome]\nproxyHost = p\nproxyPort = 80\nproxyUser = a b\nproxyPassword = s/x\n", "p",
       80, "a b", "s/x"},
      {"[PhoneHome]\nproxyHost = p\n", {}, {}, {}, {}},
      {"[PhoneHome]\nproxyHost_For_domain-c7 = p\nproxyPort = 1\n", {}, {}, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    config.load(row.file);
    const auto record = getKoraProxyConfig();
    EXPECT_EQ(record.host, row.host);
    EXPECT_EQ(record.port, row.port);
    EXPECT_EQ(record.user, row.user);
    EXPECT_EQ(record.password, row.password);
    // Set to false together with the host and left empty in an empty record, so it does not read
    // as "not discovered" when there is no proxy.
    EXPECT_EQ(record.autoDiscovered, row.host ? std::optional<bool>(false) : std::nullopt);
  }
  config.load("[PhoneHome]\nproxyHost = p\nproxyPort = eighty\n");
  // A port that is present but not a number is an error, unlike a missing port, which gives an
  // empty record.
  EXPECT_THROW(getKoraProxyConfig(), KoraError);
}

TEST_F(KoraConfigUtilTest, ChangesAreWrittenInOrderWithOwnerOnlyAccess) {
  config.load("[General]\nhttpPort = 9000\n\n[Custom]\nb = 1\na = 2\n");
  LogCapture log;
  // PhoneHome is not in the file yet, so it is added after the existing sections with its keys in
  // the order given here. The entry without a value, proxyUser, leaves no line.
  KoraHealthConfig::setKoraHealthConfig(
      "PhoneHome", std::vector<std::pair<std::string, std::optional<ConfigValue>>>{
                       {"proxyHost", ConfigValue("h")},
                       {"proxyPort", ConfigValue(std::int64_t{8080})},
                       {"proxyPassword", ConfigValue("s3cret")},
                       {"debugMode", ConfigValue(true)},
                       {"proxyUser", std::nullopt}});
  // No values to set, only a key to remove. "B" removes the stored "b", so removal ignores case
  // too.
  KoraHealthConfig::setKoraHealthConfig("Custom", std::nullopt, std::vector<std::string>{"B"});
  // Keys are written in lower case, the boolean as "True", and an empty line follows each section.
  EXPECT_EQ(readFile(config.configFile().string()),
            "[General]\nhttpport = 9000\n\n[Custom]\na = 2\n\n[PhoneHome]\nproxyhost = h\n"
            "proxyport = 8080\nproxypassword = s3cret\ndebugmode = True\n\n");
  struct stat info {};
  ASSERT_EQ(::stat(config.configFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(config.tmpFile()));

  // Replaces the whole section, whereas the call above changes single keys: the "a = 2" that was
  // left in Custom is gone afterwards.
  KoraHealthConfig::setKoraHealthConfigSection(
      "Custom",
      std::vector<std::pair<std::string, std::optional<ConfigValue>>>{{"Only", ConfigValue("x")}});
  // Reads the file again, so the checks below see what was written and not merely what was in
  // memory.
  config.reload();
  const auto configs = KoraHealthConfig::getKoraHealthConfigs();
  EXPECT_EQ(configs.items("Custom"), (KoraHealthConfigs::Items{{"only", "x"}}));
  EXPECT_EQ(getKoraProxyConfig().password, "s3cret");
  // The password was set and saved while this log was being captured, and it must not show up
  // there.
  EXPECT_EQ(log.text().find("s3cret"), std::string::npos);

  // A value that would not read back the same is refused and changes nothing.
  for (const char* bad : {"a\n[KillSwitch]\npnichealth = true", "x ;y", " padded"}) {
    SCOPED_TRACE(bad);
    try {
      KoraHealthConfig::setKoraHealthConfig(
          "PhoneHome", std::vector<std::pair<std::string, std::optional<ConfigValue>>>{
                           {"proxyPassword", ConfigValue(bad)}});
      ADD_FAILURE();
    } catch (const KoraError& e) {
      // The message must not quote the refused value, because it may be a password.
      EXPECT_EQ(std::string(e.what()).find(bad), std::string::npos);
    }
    // Still the earlier password, so the check comes before the change is made in memory.
    EXPECT_EQ(getKoraProxyConfig().password, "s3cret");
  }
}

/// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // Looks at one level only, so the contents of a subdirectory are not listed. That is why the
  // file "keep" does not appear in the check of the failed write.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(KoraConfigUtilTest, AFailedWriteKeepsTheOldFileAndTheChangeInMemory) {
  const std::string old = "[General]\nhttpport = 9000\n\n";
  config.load(old);
  // A directory with something in it where the temporary file goes: nothing can be renamed
  // over it, so the write fails after the text went to disk.
  std::filesystem::create_directory(config.tmpFile());
  writeFile((config.tmpFile() / "keep").string(), "x");
  LogCapture log;
  // The call returns normally although the write fails. The failure is visible only in the log,
  // and the new value is used from memory.
  KoraHealthConfig::setKoraHealthConfig(
      "General", std::vector<std::pair<std::string, std::optional<ConfigValue>>>{
                     {"httpPort", ConfigValue(std::int64_t{9100})}});
  EXPECT_TRUE(log.containsPart("Failed to update health config file: cannot rename "));
  EXPECT_EQ(readFile(config.configFile().string()), old);
  EXPECT_EQ(textValue("General", "httpPort"), "9100");
  // The text written on the way is removed again.
  EXPECT_EQ(namesIn(config.dir.path()),
            (std::vector<std::string>{"config.conf", "config.conf.tmp"}));

  // No directory at all: the change stays in memory and the failed write is logged.
  KoraHealthConfig::reload({.configDir = std::nullopt, .inVisor = false});
  // Drops the message of the failed write above, which would otherwise satisfy the next check by
  // itself.
  log.clear();
  KoraHealthConfig::setKoraHealthConfig(
      "General", std::vector<std::pair<std::string, std::optional<ConfigValue>>>{
                     {"httpPort", ConfigValue(std::int64_t{9200})}});
  EXPECT_TRUE(log.containsPart("Failed to update health config file: "));
  EXPECT_EQ(textValue("General", "httpPort"), "9200");

  // A directory that is not one: the defaults serve and changes stay in memory.
  const auto notADirectory = config.dir / "plain-file";
  writeFile(notADirectory.string(), "[General]\nhttpport = 1\n");
  KoraHealthConfig::reload({.configDir = notADirectory, .inVisor = false});
  // The file does hold httpport = 1, but the path is meant to be a directory, so its text is not
  // read and the table's 8006 answers.
  EXPECT_EQ(textValue("General", "httpPort"), "8006");
  log.clear();
  KoraHealthConfig::setKoraHealthConfig(
      "General", std::vector<std::pair<std::string, std::optional<ConfigValue>>>{
                     {"httpPort", ConfigValue(std::int64_t{9300})}});
  EXPECT_TRUE(log.containsPart("Failed to update health config file: "));
  EXPECT_EQ(textValue("General", "httpPort"), "9300");
  EXPECT_EQ(readFile(notADirectory.string()), "[General]\nhttpport = 1\n");
}

TEST_F(KoraConfigUtilTest, TheWriterNeverWritesThroughAPlantedLink) {
  const auto victim = config.dir / "victim";
  writeFile(victim.string(), "precious\n");
  // A known mode that differs from the writer's 0600, so a change of permissions made through a
  // link would show up below.
  std::filesystem::permissions(victim, std::filesystem::perms(0644));
  // Links where the writer's temporary files go, also at an old fixed name.
  for (const char* name : {"config.conf.tmp.part", "config.conf.tmp.XXXXXX.part"})
    std::filesystem::create_symlink(victim, config.dir / name);
  KoraHealthConfig::setKoraHealthConfig(
      "General", std::vector<std::pair<std::string, std::optional<ConfigValue>>>{
                     {"httpPort", ConfigValue(std::int64_t{9100})}});
  EXPECT_EQ(readFile(victim.string()), "precious\n");
  EXPECT_EQ(std::filesystem::status(victim).permissions(), std::filesystem::perms(0644));
  // No file was loaded, so the sections hold the table's defaults and only this one line is looked
  // for. The leading newline makes sure that the key starts its line.
  EXPECT_NE(readFile(config.configFile().string()).find("\nhttpport = 9100\n"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(config.configFile()).permissions(),
            std::filesystem::perms(0600));
}

TEST_F(KoraConfigUtilTest, TheTemporaryFileIsSynchronisedAtLoad) {
  LogCapture log;
  // A non-empty temporary file replaces the configuration file.
  writeFile(config.tmpFile().string(), "[General]\nhttpport = 1\n");
  config.load("[General]\nhttpport = 2\n");
  EXPECT_EQ(textValue("General", "httpPort"), "1");
  EXPECT_FALSE(std::filesystem::exists(config.tmpFile()));
  EXPECT_EQ(readFile(config.configFile().string()), "[General]\nhttpport = 1\n");

  // An empty one is ignored.
  writeFile(config.tmpFile().string(), "");
  // The configuration file says 3 and the temporary file exists but is empty, so the 3 stays in
  // force.
  config.load("[General]\nhttpport = 3\n");
  EXPECT_EQ(textValue("General", "httpPort"), "3");

  // When it cannot be renamed, it is read in place.
  std::filesystem::remove(config.configFile());
  // Makes the configuration path a directory that is not empty, so the temporary file cannot be
  // renamed over it.
  std::filesystem::create_directories(config.configFile() / "in-the-way");
  writeFile(config.tmpFile().string(), "[General]\nhttpport = 4\n");
  // Uses reload() because the configuration path is now a directory and there is no file text to
  // load.
  config.reload();
  EXPECT_EQ(textValue("General", "httpPort"), "4");
  EXPECT_TRUE(log.containsPart(
      "Failed to replace health config file,             load config from config.conf.tmp "
      "due to "));
}

TEST_F(KoraConfigUtilTest, BrokenLinesAreSkippedAndTheFileIsKept) {
  // The damage is of several kinds: a key before any section, a line without a separator, a
  // 300-character value and a header without its closing bracket. The indented hclUpdateInterval
  // is a key of its own and does not continue the line above it.
  const std::string text =
      "orphan = 1\n[General]\nthis line has no separator\nhttpPort = 7000\n  hclUpdateInterval = "
      "5\nhttpExtension = " +
      std::string(300, 'x') + "\n[KillSwitch\npnichealth = true\n";
  LogCapture log;
  config.load(text);
  EXPECT_TRUE(log.containsPart("has lines that cannot be read, first at line 1"));
  EXPECT_EQ(textValue("General", "httpPort"), "7000");
  EXPECT_EQ(textValue("General", "hclUpdateInterval"), "5");
  // The overlong line is dropped whole, not cut, so the key counts as missing and the typed
  // default answers.
  EXPECT_EQ(KoraHealthConfig::getKoraHealthConfig("General", "httpExtension"),
            std::optional<ConfigValue>("koraHealth"));
  EXPECT_EQ(KoraHealthConfig::getKoraHealthConfig("General", "orphan", ConfigValue("d")),
            std::optional<ConfigValue>("d"));
  // Loading must not write the file back, or the lines that were skipped would be lost for good.
  EXPECT_EQ(readFile(config.configFile().string()), text);
}

TEST_F(KoraConfigUtilTest, TheSecretIsMadeOnceAndReadByTheNextProcess) {
  LogCapture log;
  const std::string secret = getCirrataPhoneHomeSecret();
  // The pattern is that of a random UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(
      secret, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(getCirrataPhoneHomeSecret(), secret);
  EXPECT_EQ(log.text().find(secret), std::string::npos);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    // The child inherits the parent's memory, secret included. Loading again makes it take the
    // value from the file, as a separate process would.
    config.reload();
    const std::string read = getCirrataPhoneHomeSecret();
    // The child reports through the pipe and its exit status, since a failed check here would not
    // reach the parent's test result. It leaves with _exit so that the exit handlers and buffered
    // output of the parent's copy do not run twice.
    const auto written = ::write(pipeFds[1], read.data(), read.size());
    ::_exit(written == static_cast<ssize_t>(read.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  char buffer[64] = {};
  // The parent's write end is already closed, so a child that ends without writing makes this
  // return 0 instead of blocking. The secret has 36 characters and fits the buffer.
  const auto got = ::read(pipeFds[0], buffer, sizeof buffer);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A failed read returns -1, which is turned into length 0 here and would otherwise become a huge
  // size.
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), secret);
}

TEST_F(KoraConfigUtilTest, NumericGettersFallBack) {
  struct Row {
    const char* file;
    std::int64_t throttle;
    std::int64_t cacheValid;
    std::int64_t phoneHome;
    bool ioDebug;
  };
  // The first two numbers accept fractions and are at least 1: 7.9 gives 7, while 0.5 and -3 give
  // 1. Text that is no number gives the defaults 5 and 10. The phone home interval takes whole
  // numbers only, so 1.5 falls back to 60.
  const Row rows[] = {
      {"", 5, 10, 60, false},
      {"[HistoricalHealth]\nthrottleTime = 0.5\n[HwgNotification]\ncacheValidTime = -3\n"
       "[Cirrata]\nphoneHomeIntervalInMin = 30\n[IODiagnostics]\nIoDiagDebugMode = True\n",
       1, 1, 30, true},
      {"[HistoricalHealth]\nthrottleTime = abc\n[HwgNotification]\ncacheValidTime = x\n"
       "[Cirrata]\nphoneHomeIntervalInMin = 1.5\n[IODiagnostics]\nIoDiagDebugMode = False\n",
       5, 10, 60, false},
      {"[HistoricalHealth]\nthrottleTime = 7.9\n", 7, 10, 60, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    config.load(row.file);
    EXPECT_EQ(getHistoricalHealthThrottleTime(), row.throttle);
    EXPECT_EQ(getHwgNotificationCacheValidTime(), row.cacheValid);
    EXPECT_EQ(getCirrataPhoneHomeInterval(), row.phoneHome);
    EXPECT_EQ(getIODiagDebugModeValue(), row.ioDebug);
  }
  // The last row's file is still loaded, but it sets only throttleTime, so these getters answer
  // with defaults.
  EXPECT_EQ(getKoraDiagnosticsSystemInterval(), 300);
  EXPECT_EQ(getHttpExtension(), "koraHealth");
  EXPECT_EQ(getHttpPortConfig(), "8006");
  EXPECT_EQ(getFileServiceValidateOvfSwitch(), "False");
  EXPECT_EQ(GetFrontproxyPorts(), 443);
  EXPECT_EQ(GetFrontproxyPorts(false), -80);
  // logDir has no default, so its getter throws where the others fall back.
  EXPECT_THROW(getLogDirConfig(), KoraError);
}

TEST_F(KoraConfigUtilTest, PrometheusSettingsAreMadeConsistent) {
  LogCapture log;
  config.load(
      "[KoraPrometheus]\ntoken_stale_seconds = 100\ntoken_lifetime_seconds = 3000\n"
      "additionalTargetsJsonStr = [{\"t\": 1}]\n");
  auto settings = getKoraPrometheusConfig();
  // The stored 100 is below the renew check interval of 3600 and is raised to it. The stored
  // lifetime of 3000 would then be shorter than the stale time, and it comes out as 7200.
  EXPECT_EQ(settings.tokenStaleSeconds, 3600);
  EXPECT_EQ(settings.tokenLifetimeSeconds, 7200);
  EXPECT_EQ(settings.collectionInterval, 60);
  EXPECT_EQ(settings.additionalTargets.size(), 1u);
  EXPECT_FALSE(settings.includeEndpointsRegex);
  // Must hold before the pattern is dereferenced in the next check.
  ASSERT_TRUE(settings.excludeEndpointsRegex);
  EXPECT_TRUE(std::regex_search("/kora/metrics/host-1", *settings.excludeEndpointsRegex));
  EXPECT_TRUE(
      log.containsPart("Invalid config: token_stale_seconds (100) < "
                       "token_renew_check_interval_seconds (3600)"));

  config.load(
      "[KoraPrometheus]\nadditionalTargetsJsonStr = [oops\nmetrics_tiering_enabled = False\n");
  settings = getKoraPrometheusConfig();
  // Broken JSON costs only this one setting: it is logged, the list stays empty and the rest of
  // the record is still returned.
  EXPECT_TRUE(settings.additionalTargets.empty());
  // This file turns metrics tiering off, and with it the exclude pattern that the first file had
  // by default.
  EXPECT_FALSE(settings.excludeEndpointsRegex);
  EXPECT_TRUE(log.contains("Failed to load config \"additionalTargetsJsonStr\""));
}

TEST_F(KoraConfigUtilTest, OnAHostNodesDecideAndNothingIsWritten) {
  // A second configuration, in host mode, on top of the fixture's own. It is destroyed first, at
  // the end of this test.
  test::ScopedHealthConfig host(true);
  auto tree = test::FakeQuib::fromJson(
      R"({"config":{"KORA":{"intOpts":{"PnicHealth":{"cur":1},"Fcd":{"cur":0},
          "DataProtection":{"cur":1}}}}})");
  // The two failures are treated differently: a node that is busy turns the feature off, while a
  // node that is not found leaves the table's default, which is on for DecomWhatIf.
  tree->failures["/config/KORA/intOpts/Busy"] = "Device busy";
  tree->failures["/config/KORA/intOpts/DecomWhatIf"] = "Not found";
  test::ScopedQuib installed(tree);
  EXPECT_TRUE(KoraHealthConfig::isFeatureEnabled(FEATURE_PNIC_HEALTH));
  EXPECT_FALSE(KoraHealthConfig::isFeatureEnabled(FEATURE_FCD));
  EXPECT_FALSE(KoraHealthConfig::isFeatureEnabled("Busy"));
  EXPECT_TRUE(KoraHealthConfig::isFeatureEnabled(FEATURE_DECOM_WHAT_IF));
  // Comes from the DataProtection node, whose cur is 1. No node speaks for flr, so that one stays
  // off.
  EXPECT_TRUE(KoraDpFeatureSwitch::IsDataProtectionFeatureEnabled("localProtection"));
  EXPECT_FALSE(KoraDpFeatureSwitch::IsDataProtectionFeatureEnabled("flr"));

  // On a host these getters throw instead of falling back to the table's defaults.
  EXPECT_THROW(GetFrontproxyPorts(), KoraError);
  EXPECT_THROW(KoraHealthConfig::getKoraHealthConfig("NebIntegration", "enabled"), KoraError);
  EXPECT_FALSE(PROMETHEUS_DISCOVERY_ENABLED());
  const std::string secret = getCirrataPhoneHomeSecret();
  // The secret stays the same for repeated calls although no file is written to keep it.
  EXPECT_EQ(getCirrataPhoneHomeSecret(), secret);
  EXPECT_FALSE(std::filesystem::exists(host.configFile()));
}

TEST_F(KoraConfigUtilTest, DataProtectionSwitches) {
  struct Row {
    std::optional<std::string> file;
    const char* environment;
    bool local;
    bool flr;
    bool snapshots;
  };
  // Local protection gates the other two: with it off, flr stays off even when the file or the
  // environment enables it. A file that exists turns local protection on unless it says otherwise,
  // even when its text is not JSON.
  const Row rows[] = {
      {std::nullopt, nullptr, false, false, false},
      {std::nullopt, "KORA_DP_FLR_ENABLED", false, false, false},
      {std::nullopt, "KORA_DATA_PROTECTION_ENABLED", true, false, false},
      {R"({"flr":{"enabled":true}})", nullptr, true, true, false},
      {R"({"localProtection":{"enabled":false},"flr":{"enabled":true}})", nullptr, false, false,
       false},
      {"not json", nullptr, true, false, false},
      {R"({"nativeSnapshots":{"enabled":true}})", "KORA_DP_FLR_ENABLED", true, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file.value_or("no file"));
    // Removes the file of the row before, so that a row without a file really has none.
    std::filesystem::remove(config.dpFeatureFile());
    if (row.file) writeFile(config.dpFeatureFile().string(), *row.file);
    if (row.environment) setenv(row.environment, "", 1);
    // Comes after both the file and the variable are in place, so the checks see the state of this
    // row.
    config.reload();
    EXPECT_EQ(KoraDpFeatureSwitch::IsDataProtectionFeatureEnabled("localProtection"), row.local);
    EXPECT_EQ(KoraDpFeatureSwitch::IsDataProtectionFeatureEnabled("flr"), row.flr);
    EXPECT_EQ(KoraDpFeatureSwitch::IsDataProtectionFeatureEnabled("nativeSnapshots"),
              row.snapshots);
    EXPECT_EQ(DATA_PROTECTION_ENABLED(), row.local);
    EXPECT_FALSE(KoraDpFeatureSwitch::IsDataProtectionFeatureEnabled("other"));
    // Left set, the FLR variable of the second row would reach the rows after it.
    if (row.environment) unsetenv(row.environment);
  }
}

TEST(KoraConfigUtilFeatureStateSwitches, OffUnlessARegistryKnowsTheFeature) {
  EXPECT_FALSE(isKoraCpuCheckEnabled());
  EXPECT_FALSE(isKora2SingleTierSupported());
  EXPECT_FALSE(isClusterHclKoraNicEnabled());
  EXPECT_FALSE(getDefaultDevQuillState());
  struct Registry : FeatureState {
    std::optional<bool> get(std::string_view feature) const override {
      if (feature == "KORA_HEALTH_CPU_CHECK" || feature == "KORA2_DOM") return true;
      return std::nullopt;
    }
  };
  setFeatureState(std::make_shared<Registry>());
  EXPECT_TRUE(isKoraCpuCheckEnabled());
  EXPECT_FALSE(isZdomMetricsEnabled());
  setFeatureState(nullptr);
  EXPECT_FALSE(isKoraCpuCheckEnabled());
}

TEST(KoraConfigUtilTables, NodeTypesAndExclusions) {
  EXPECT_EQ(KoraNodeType::Witness, 1);
  EXPECT_EQ(KoraNodeType::Remote, KoraNodeType::Remote);
  EXPECT_FALSE(KoraNodeType::Data == KoraNodeType::Metadata);
  EXPECT_EQ(EXCL_FEATURES_TABLE().at("stretchedcluster"),
            std::vector<std::string>{"remotedatastore"});
  EXPECT_EQ(KORA_HEALTH_COMPABILITY_MAP().at("com.harnel.kora.health.test.pnicdriver"), "6.7");
}

}  // namespace
}  // namespace kora
