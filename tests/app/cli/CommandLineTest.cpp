/*
 * Checks how command lines become RunArguments, or an exit status with a message. Most tests call
 * parse(), which runs ParseArguments in this process and collects both streams; outcome.args is
 * empty when the program should end at once, as after help, version or an error. Tables of rows
 * cover the refused lines, and their messages are matched as text, so rewording one breaks its
 * row. Several tests pin which option a shortened name means, so that adding an option does not
 * change command lines already in use.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/cli/CommandLine.h"
#include "fakes/ProgramRun.h"

namespace kora {
namespace {

// The outcome of one parse together with what it wrote to each stream.
struct Parsed {
  ParseOutcome outcome;
  std::string out, err;
};

Parsed parse(std::vector<std::string> words) {
  // ParseArguments expects the program's name as the first word, as in argv, so the tests can
  // leave it out.
  words.insert(words.begin(), "kora-hcl-check");
  std::ostringstream out, err;
  // The texts start empty and are copied from the streams afterwards, because the streams hold
  // nothing until the parse has run.
  Parsed p{ParseArguments(words, out, err), "", ""};
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(CommandLine, DefaultsWhenNothingIsGiven) {
  auto p = parse({});
  ASSERT_TRUE(p.outcome.args);
  // An option without a default stays unset rather than empty, so later code can tell "not given"
  // from "given".
  EXPECT_FALSE(p.outcome.args->hostname);
  EXPECT_EQ(p.outcome.args->username, "root");
  EXPECT_FALSE(p.outcome.args->password);
  EXPECT_FALSE(p.outcome.args->hcl_url);
  EXPECT_FALSE(p.outcome.args->no_ssl_verify);
}

TEST(CommandLine, EveryOptionWithPrefixesAndSeveralHosts) {
  // Several of these prefixes fit more than one option: --host also begins --hosts-file and
  // --host-timeout, --pass also begins --password-file, and --no also begins --non-interactive.
  // They still have to reach --hostname, --password and --noSSLVerify.
  auto p = parse({"--host", "b", "a", "a", "--user", "admin", "--pass=s3cret", "--hcl",
                  "https://x/all.json", "--no"});
  ASSERT_TRUE(p.outcome.args) << p.err;
  // The order and the repeated host are kept; the parser does not remove duplicates.
  EXPECT_EQ(*p.outcome.args->hostname, (std::vector<std::string>{"b", "a", "a"}));
  EXPECT_EQ(p.outcome.args->username, "admin");
  EXPECT_EQ(*p.outcome.args->password, "s3cret");
  EXPECT_EQ(*p.outcome.args->hcl_url, "https://x/all.json");
  EXPECT_TRUE(p.outcome.args->no_ssl_verify);
}

TEST(CommandLine, RepeatedOptionTakesTheLastValue) {
  // A repeated --hostname replaces the whole earlier list instead of adding to it: "a c" followed
  // by "b d" leaves b and d. An empty hosts column means that the option was not given.
  struct Row {
    std::vector<std::string> words;
    std::vector<std::string> hosts;
    std::string username;
    bool noSslVerify;
  } rows[] = {
      {{"--username", "a", "--username", "b"}, {}, "b", false},
      {{"--hostname", "a", "--hostname", "b"}, {"b"}, "root", false},
      {{"--hostname", "a", "c", "--user", "x", "--host", "b", "d"}, {"b", "d"}, "x", false},
      {{"--noSSLVerify", "--noSSLVerify"}, {}, "root", true},
  };
  for (const auto& row : rows) {
    auto p = parse(row.words);
    ASSERT_TRUE(p.outcome.args) << p.err;
    if (row.hosts.empty()) {
      EXPECT_FALSE(p.outcome.args->hostname);
    } else {
      EXPECT_EQ(*p.outcome.args->hostname, row.hosts);
    }
    EXPECT_EQ(p.outcome.args->username, row.username);
    EXPECT_EQ(p.outcome.args->no_ssl_verify, row.noSslVerify);
  }
}

TEST(CommandLine, CentralServerOptionsAndTheirPatternsAddUp) {
  // --cluster is given twice with another option between, and both values are kept in order,
  // unlike a repeated --hostname, where the last list wins.
  auto p = parse({"--orvel", "orvel.example.com:8443", "--orvel-username", "reader", "--cluster",
                  "Prod-*", "--datacenter", "East", "--cluster", "West/Stage-C",
                  "--orvel-password-file", "pw", "--username", "root2"});
  ASSERT_TRUE(p.outcome.args) << p.err;
  const RunArguments& args = *p.outcome.args;
  EXPECT_EQ(*args.orvel, "orvel.example.com:8443");
  EXPECT_EQ(args.orvel_username, "reader");
  EXPECT_EQ(*args.orvel_password_file, "pw");
  EXPECT_EQ(args.clusters, (std::vector<std::string>{"Prod-*", "West/Stage-C"}));
  EXPECT_EQ(args.datacenters, (std::vector<std::string>{"East"}));
  // The hosts' own user is another.
  EXPECT_EQ(args.username, "root2");
  // The central server's user has its own default, administrator, while the hosts' user defaults
  // to root; neither falls back to the other.
  EXPECT_EQ(parse({"--orvel", "o"}).outcome.args->orvel_username, "administrator");

  // The first three rows give options that need --orvel without it; the others combine --orvel
  // with a mode that excludes it. The message names the option to drop, which is not always the
  // last one typed.
  struct Row {
    std::vector<std::string> words;
    std::string error;
  } rows[] = {
      {{"--cluster", "A"}, "argument --cluster: only with --orvel"},
      {{"--datacenter", "A", "--hostname", "h"}, "argument --datacenter: only with --orvel"},
      {{"--orvel-username", "u"}, "argument --orvel-username: only with --orvel"},
      {{"--orvel", "o", "--fingerprint"},
       "argument --fingerprint: not allowed with argument --orvel"},
      {{"--from-json", "a.json", "--orvel", "o"},
       "argument --orvel: not allowed with argument --from-json"},
      {{"--lookup", "--hcl-url", "x", "--orvel", "o"},
       "argument --orvel: not allowed with argument --lookup"},
  };
  for (const auto& row : rows) {
    auto bad = parse(row.words);
    EXPECT_FALSE(bad.outcome.args) << row.error;
    EXPECT_EQ(bad.outcome.exitStatus, 2) << row.error;
    EXPECT_NE(bad.err.find("kora-hcl-check: error: " + row.error), std::string::npos) << bad.err;
  }
}

TEST(CommandLine, HelpListsDescriptionAndEveryOption) {
  for (const char* flag : {"-h", "--help"}) {
    auto p = parse({flag});
    EXPECT_FALSE(p.outcome.args);
    EXPECT_EQ(p.outcome.exitStatus, 0);
    // The text for --hcl-url includes its line break and indent, so changing the width or the
    // column of the help text fails here.
    for (const char* text :
         {"usage: kora-hcl-check", "Check Tovra host against Kora HCL", "Hostname/IP of Tovra host",
          "--hostname hostname [hostname ...]", "Username (default: root)", "Password",
          "URL to Kora HCL DB (http://path/to/hcl.db or\n                        "
          "file:///C:/path/to/hcl.db)",
          "Skip SSL/HTTPS verification to Tovra ragentd."}) {
      // Help was asked for, so it goes to standard output, while usage after an error goes to
      // standard error.
      EXPECT_NE(p.out.find(text), std::string::npos) << text;
    }
  }
}

TEST(CommandLine, RejectedLinesPrintUsageAndEndWithStatusTwo) {
  // These lines are wrong in their form, so the usage comes first and the error after it. A
  // well-formed option with a bad value gets only a short hint, as the test of --parallel and
  // --host-timeout shows.
  struct Row {
    std::vector<std::string> words;
    const char* catches;
  } rows[] = {
      {{"--foo"}, "an unknown option"},
      {{"--username"}, "a missing value"},
      {{"--hostname"}, "a host list without any name"},
      {{"--h", "x"}, "a prefix matching several options"},
      {{"stray"}, "an argument that belongs to no option"},
      {{"--noSSLVerify=yes"}, "a value given to a flag"},
  };
  for (const auto& row : rows) {
    auto p = parse(row.words);
    EXPECT_FALSE(p.outcome.args) << row.catches;
    EXPECT_EQ(p.outcome.exitStatus, 2) << row.catches;
    // rfind with start position 0 can match only at the very beginning, so this checks that the
    // usage opens the output.
    EXPECT_EQ(p.err.rfind("usage: kora-hcl-check", 0), 0u) << row.catches;
    EXPECT_NE(p.err.find("kora-hcl-check: error: "), std::string::npos) << row.catches;
  }
}

TEST(CommandLine, FromJsonTakesFilesAndRefusesWhatOnlyAHostCheckUses) {
  auto p = parse({"--from-json", "a.json", "b.json", "--json", "m.json", "--csv", "m.csv",
                  "--compare", "old.json", "--quiet", "--non-interactive"});
  ASSERT_TRUE(p.outcome.args) << p.err;
  // The list of files ends at the next word that begins with an option name, so --json is not
  // taken for a third file.
  EXPECT_EQ(p.outcome.args->from_json, (std::vector<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(p.outcome.args->json, "m.json");
  EXPECT_FALSE(p.outcome.args->hostname);

  // Being given is what counts, not the value: "--username root" repeats the default and is
  // refused all the same.
  const struct {
    std::vector<std::string> words;
    const char* refused;
  } rows[] = {
      {{"--hostname", "tovra01"}, "hostname"},
      {{"--hosts-file", "h.txt"}, "hosts-file"},
      {{"--hcl-url", "hcl.json"}, "hcl-url"},
      {{"--username", "root"}, "username"},
      {{"--password", "p"}, "password"},
      {{"--noSSLVerify"}, "noSSLVerify"},
      {{"--target-release", "8.0"}, "target-release"},
      {{"--waivers", "w.yaml"}, "waivers"},
      {{"--parallel", "4"}, "parallel"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> words = row.words;
    // --from-json comes last here, so the conflict has to be found after the whole line is read
    // and not while the earlier option is parsed.
    words.insert(words.end(), {"--from-json", "a.json"});
    p = parse(words);
    EXPECT_EQ(p.outcome.exitStatus, 2) << row.refused;
    EXPECT_NE(p.err.find(std::string("kora-hcl-check: error: argument --") + row.refused +
                         ": not allowed with argument --from-json"),
              std::string::npos)
        << p.err;
  }
}

TEST(CommandLine, KnownHostsOptionsAndThePinnedListDigest) {
  // Capital hexadecimal digits are accepted, and the value is kept as typed rather than turned
  // into lower case.
  const std::string digest(64, 'A');
  auto p = parse({"--known-hosts", "kh", "--trust-new", "--forget-host", "tovra01:8443",
                  "--fingerprint", "--hcl-sha256", digest});
  ASSERT_TRUE(p.outcome.args) << p.err;
  EXPECT_EQ(p.outcome.args->known_hosts, "kh");
  EXPECT_TRUE(p.outcome.args->trust_new);
  EXPECT_EQ(p.outcome.args->forget_host, "tovra01:8443");
  EXPECT_TRUE(p.outcome.args->fingerprint);
  EXPECT_EQ(p.outcome.args->hcl_sha256, digest);
  // "--hcl" named the list's URL before the digest option shared the prefix, and still does.
  p = parse({"--hcl", "x.json"});
  ASSERT_TRUE(p.outcome.args) << p.err;
  EXPECT_EQ(p.outcome.args->hcl_url, "x.json");

  // The digest rows sit on both sides of the only accepted length, with 63 and 65 characters, and
  // one has the right 64 but ends in g, which is no hexadecimal digit.
  const struct {
    std::vector<std::string> words;
    std::string message;
  } rows[] = {
      // one trusts a certificate on purpose, the other trusts any
      {{"--trust-new", "--noSSLVerify"},
       "argument --trust-new: not allowed with argument --noSSLVerify"},
      {{"--hcl-sha256", std::string(63, 'a')},
       "argument --hcl-sha256: invalid value: '" + std::string(63, 'a') +
           "' (64 hexadecimal digits)"},
      {{"--hcl-sha256", std::string(63, 'a') + "g"}, "(64 hexadecimal digits)"},
      {{"--hcl-sha256", std::string(65, 'a')}, "(64 hexadecimal digits)"},
      {{"--trust-new", "--from-json", "a.json"},
       "argument --trust-new: not allowed with argument --from-json"},
  };
  for (const auto& row : rows) {
    p = parse(row.words);
    EXPECT_EQ(p.outcome.exitStatus, 2) << row.message;
    EXPECT_NE(p.err.find(row.message), std::string::npos) << p.err;
  }
}

// The option parser's message formatting used to loop for ever on a word holding one of its own
// placeholders; the program is run with a time limit so a relapse fails instead of hanging.
TEST(CommandLine, WordsHoldingMessagePlaceholdersEndWithUsageAndStatusTwo) {
  // The placeholders stand in option names, in values and in stray words, because each of these
  // reaches the error message by a different kind of mistake.
  for (std::vector<std::string> words :
       std::vector<std::vector<std::string>>{{"--%original_token%"},
                                             {"--%option%x"},
                                             {"--%canonical_option%", "--%value%"},
                                             {"--username=%prefix%", "%original_token%"},
                                             {"--noSSLVerify=%original_token%"},
                                             {"--%x\x01%"}}) {
    test::ProgramRun run;
    run.args = words;
    run.timeout = std::chrono::seconds(10);
    // A child process can be stopped when its time is up; a loop inside this process would block
    // the whole test program.
    auto result = test::runProgram(test::consoleProgram(), run);
    EXPECT_FALSE(result.timedOut) << words[0];
    EXPECT_EQ(result.exitStatus, 2) << words[0];
    EXPECT_EQ(result.err.rfind("usage: kora-hcl-check", 0), 0u) << words[0];
    EXPECT_NE(result.err.find("kora-hcl-check: error: "), std::string::npos) << words[0];
  }
  auto p = parse({"--%original_token%"});
  // The word must appear in the message as it was typed, with its placeholder not filled in.
  EXPECT_NE(p.err.find("'--%original_token%'"), std::string::npos) << p.err;
}

TEST(CommandLine, UnattendedOptionsAndTheFirstOptionsKeepTheirPrefixes) {
  // --pass is given beside --password-file, and --no beside --non-interactive, so each short form
  // has to pick its old option even when the newer one is on the same line.
  auto p = parse({"--non-interactive", "--password-file", "/run/pw", "--json", "r.json", "--csv",
                  "r.csv", "--waivers", "w.yaml", "--compare", "old.json", "--output-dir",
                  "/tmp/out", "--pass", "typed", "--no"});
  ASSERT_TRUE(p.outcome.args) << p.err;
  const auto& args = *p.outcome.args;
  EXPECT_TRUE(args.non_interactive);
  EXPECT_EQ(args.password_file, "/run/pw");
  EXPECT_EQ(args.json, "r.json");
  EXPECT_EQ(args.csv, "r.csv");
  EXPECT_EQ(args.waivers, "w.yaml");
  EXPECT_EQ(args.compare, "old.json");
  EXPECT_EQ(args.output_dir, "/tmp/out");
  // "--pass" and "--no" named one option each before the new ones came.
  EXPECT_EQ(args.password, "typed");
  EXPECT_TRUE(args.no_ssl_verify);
  // "--o" named --output-dir alone before --orvel came; "--c" was ambiguous and stays so.
  auto shortOut = parse({"--o", "/tmp/o"});
  ASSERT_TRUE(shortOut.outcome.args) << shortOut.err;
  EXPECT_EQ(shortOut.outcome.args->output_dir, "/tmp/o");
  // --c could mean --csv, --compare or --cluster, and no earlier meaning decides between them, so
  // the line is refused.
  EXPECT_FALSE(parse({"--c", "x"}).outcome.args);

  auto defaults = parse({});
  ASSERT_TRUE(defaults.outcome.args);
  EXPECT_FALSE(defaults.outcome.args->non_interactive);
  EXPECT_EQ(defaults.outcome.args->output_dir, ".");
  EXPECT_FALSE(defaults.outcome.args->json);

  // One letter more is enough to settle it: --non no longer fits --noSSLVerify, whose next letter
  // is a capital S, and --password-f fits only --password-file.
  auto longer = parse({"--non", "--password-f", "x"});
  ASSERT_TRUE(longer.outcome.args) << "longer prefixes reach the new options";
  EXPECT_TRUE(longer.outcome.args->non_interactive);
  EXPECT_EQ(longer.outcome.args->password_file, "x");
}

TEST(CommandLine, ParallelVisitsAndTheHostTimeOut) {
  auto defaults = parse({});
  ASSERT_TRUE(defaults.outcome.args);
  // Without the option hosts are visited one at a time, and the time-out stays unset rather than
  // zero.
  EXPECT_EQ(defaults.outcome.args->parallel, 1u);
  EXPECT_FALSE(defaults.outcome.args->host_timeout);

  auto given = parse({"--par", "8", "--host-t", "2.5"});
  ASSERT_TRUE(given.outcome.args) << given.err;
  EXPECT_EQ(given.outcome.args->parallel, 8u);
  // Seconds may have a fraction and are stored as milliseconds, so 2.5 becomes 2500.
  EXPECT_EQ(given.outcome.args->host_timeout, std::chrono::milliseconds(2500));

  // Beside zero, negative and empty values, the rows cover text after a number (4x, 5s), values
  // above the upper limits (257, 100000), and nan and inf, which the usual number parsers accept
  // as floating-point values and which therefore need a check of their own.
  for (std::vector<std::string> words :
       std::vector<std::vector<std::string>>{{"--parallel", "0"},
                                             {"--parallel", "-2"},
                                             {"--parallel", "4x"},
                                             {"--parallel", "257"},
                                             {"--parallel", ""},
                                             {"--host-timeout", "0"},
                                             {"--host-timeout", "-1"},
                                             {"--host-timeout", "nan"},
                                             {"--host-timeout", "inf"},
                                             {"--host-timeout", "5s"},
                                             {"--host-timeout", "100000"}}) {
    auto p = parse(words);
    EXPECT_FALSE(p.outcome.args) << words[0] << " " << words[1];
    EXPECT_EQ(p.outcome.exitStatus, 2) << words[1];
    EXPECT_NE(p.err.find("kora-hcl-check: error: argument " + words[0] + ": invalid value: '" +
                         words[1] + "'"),
              std::string::npos)
        << p.err;
    // A bad value gets a hint, not the whole usage above it.
    EXPECT_TRUE(p.err.starts_with("kora-hcl-check: error: ")) << p.err;
    // Together with the check before it this fixes both ends of the message: the error comes first
    // and the hint to --help closes it.
    EXPECT_TRUE(p.err.ends_with("\nRun kora-hcl-check --help to see the options.\n")) << p.err;
  }
}

TEST(CommandLine, VersionAndTheExitStatusTable) {
  auto v = parse({"--version"});
  EXPECT_FALSE(v.outcome.args);
  EXPECT_EQ(v.outcome.exitStatus, 0);
  // The version is compared with ProgramVersion() rather than with a literal, so a new version
  // needs no change here.
  EXPECT_EQ(v.out, "kora-hcl-check " + ProgramVersion() + "\n");
  EXPECT_FALSE(ProgramVersion().empty());

  auto h = parse({"--help"});
  // The last text is a row of the exit status table with its indent and line end, so both the
  // number and its layout are fixed.
  for (const char* text :
       {"--password-file FILE", "--non-interactive", "--json FILE", "--output-dir DIR",
        "--parallel N", "--host-timeout SECONDS", "--quiet", "--hosts-file FILE", "--csv FILE",
        "--waivers FILE", "KORA_HCL_PASSWORD", "  4  the HCL could not be loaded\n"}) {
    EXPECT_NE(h.out.find(text), std::string::npos) << text;
  }
  EXPECT_FALSE(parse({}).outcome.args->quiet);
  EXPECT_TRUE(parse({"--quiet"}).outcome.args->quiet);
}

}  // namespace
}  // namespace kora
