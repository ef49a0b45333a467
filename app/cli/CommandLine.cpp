/*
 * Turns the words of the command line into a RunArguments, or into a printed message and an exit
 * status. ParseArguments drives it: each word first passes through keepFirstMeaning, which spells
 * out old abbreviations, then parseWords hands the words to Boost.Program_options, and the
 * resulting map is checked for conflicting options, copied field by field and has its values
 * validated. A command line the library rejects is parsed a second time by errorMessage to get a
 * printable reason. The help texts are plain constants, separate from the table the parser uses,
 * so an option has to be added or renamed in both places.
 */
#include "app/cli/CommandLine.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/program_options.hpp>
#include <cctype>
#include <charconv>
#include <optional>
#include <ostream>
#include <span>

namespace kora {

namespace po = boost::program_options;

namespace {

constexpr const char* kProgram = "kora-hcl-check";
constexpr const char* kDescription = "Check Tovra host against Kora HCL";

// Ends with a newline because ReportUsageError writes the program name and the error straight
// after it. CreateParser puts the same text at the top of the help.
constexpr const char* kUsage =
    "usage: kora-hcl-check [-h] [--version] [--hostname hostname [hostname ...]]\n"
    "                      [--hosts-file FILE]\n"
    "                      [--username USERNAME] [--password PASSWORD]\n"
    "                      [--password-file FILE] [--hcl-url HCL_URL]\n"
    "                      [--noSSLVerify] [--non-interactive] [--json FILE]\n"
    "                      [--output-dir DIR] [--parallel N]\n"
    "                      [--host-timeout SECONDS] [--quiet]\n"
    "                      [--target-release NAME] [--csv FILE]\n"
    "                      [--plan-csv FILE]\n"
    "                      [--waivers FILE] [--compare PREVIOUS.json]\n"
    "                      [--from-json RESULTS.json [RESULTS.json ...]]\n"
    "                      [--qualify-for {lor,pex,any}]\n"
    "                      [--known-hosts FILE] [--trust-new]\n"
    "                      [--forget-host NAME] [--fingerprint]\n"
    "                      [--hcl-sha256 HEX] [--prometheus FILE]\n"
    "                      [--junit FILE] [--lookup [QUERY ...]]\n"
    "                      [--orvel ADDRESS[:PORT]] [--orvel-username USERNAME]\n"
    "                      [--orvel-password-file FILE] [--cluster PATTERN]\n"
    "                      [--datacenter PATTERN]\n";

// Written by hand, not generated from optionTable, so a default or limit stated here has to be
// kept equal to the one the code applies.
constexpr const char* kOptionList =
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --version             show the program's version and exit\n"
    "  --hostname hostname [hostname ...]\n"
    "                        Hostname/IP of Tovra host\n"
    "  --hosts-file FILE     Also check the hosts FILE names, one a line (name,\n"
    "                        name:port or [v6 address]:port; blank lines and\n"
    "                        '#' comments ignored), after those of --hostname; a\n"
    "                        host named twice is checked once\n"
    "  --username USERNAME   Username (default: root)\n"
    "  --password PASSWORD   Password\n"
    "  --password-file FILE  Read the password from the first line of FILE; the\n"
    "                        file must not be readable by group or others\n"
    "  --hcl-url HCL_URL     URL to Kora HCL DB (http://path/to/hcl.db or\n"
    "                        file:///C:/path/to/hcl.db)\n"
    "  --noSSLVerify         Skip SSL/HTTPS verification to Tovra ragentd.\n"
    "  --non-interactive     Never prompt or pause: a missing HCL URL, hostname or\n"
    "                        password is an error, and the exit status tells the\n"
    "                        result\n"
    "  --json FILE           Also write the results as JSON to FILE (relative to\n"
    "                        the output directory)\n"
    "  --output-dir DIR      Directory for the report and the JSON (default: the\n"
    "                        working directory)\n"
    "  --parallel N          Visit up to N hosts at once (default: 1, one after\n"
    "                        another); the report and the log are the same\n"
    "                        either way\n"
    "  --host-timeout SECONDS\n"
    "                        Give up on a host that has not answered everything\n"
    "                        within SECONDS; it gets an error tab (default: no\n"
    "                        limit beyond each request's own)\n"
    "  --quiet               Log only warnings, errors, the progress lines and the\n"
    "                        closing summary\n"
    "  --target-release NAME\n"
    "                        Also check every host at the release it is about to\n"
    "                        run, as the HCL names it (\"Tovra 8.0 U2\" or \"8.0\n"
    "                        U2\"), and plan the driver and firmware changes for it\n"
    "  --csv FILE            Also write the results as CSV to FILE (relative to the\n"
    "                        output directory): one row per host and storage\n"
    "                        controller\n"
    "  --plan-csv FILE       With --target-release, also write everything to\n"
    "                        download for the planned changes as CSV to FILE\n"
    "                        (relative to the output directory)\n"
    "  --waivers FILE        Accepted exceptions (YAML): a controller a waiver\n"
    "                        names counts as qualified until the waiver expires\n"
    "  --compare PREVIOUS.json\n"
    "                        Tell what changed since the run that wrote the JSON\n"
    "                        results PREVIOUS.json (verdicts, hosts failing or\n"
    "                        checked, controllers, driver and firmware versions)\n"
    "  --from-json RESULTS.json [RESULTS.json ...]\n"
    "                        Make one report (and --json, --csv, --prometheus,\n"
    "                        --junit) of the JSON results earlier runs wrote,\n"
    "                        contacting no host and loading no HCL; a host in\n"
    "                        several files comes from the newest run. Never\n"
    "                        prompts; the exit status tells the result as with\n"
    "                        --non-interactive. Not with the options that choose\n"
    "                        hosts, HCL, password, waivers or target release\n"
    "  --qualify-for {lor,pex,any}\n"
    "                        Which cluster kind makes a host count as qualified\n"
    "                        in the overview, the totals, the results and the exit\n"
    "                        status: lor, a Kora LOR cluster; pex, a Kora PEX\n"
    "                        cluster (releases 8.0 and later); any, at least one\n"
    "                        of the kinds its release allows (default: any)\n"
    "  --known-hosts FILE    The hosts whose certificates are trusted by their\n"
    "                        SHA-256 fingerprints (default:\n"
    "                        $XDG_CONFIG_HOME/kora-hcl-check/known_hosts). A host\n"
    "                        it names must present that certificate, whatever\n"
    "                        --noSSLVerify says; a changed one is refused before\n"
    "                        anything is sent to it\n"
    "  --trust-new           Record the certificate of a host the known hosts\n"
    "                        file lacks, and trust it (not with --noSSLVerify)\n"
    "  --forget-host NAME    Remove the host's line from the known hosts file\n"
    "                        first; without hosts to check, only that\n"
    "  --fingerprint         Print each host's certificate fingerprint as a known\n"
    "                        hosts line, without logging in or loading the HCL\n"
    "  --hcl-sha256 HEX      Use only an HCL whose SHA-256 is HEX (64 hexadecimal\n"
    "                        digits); another is refused as a failed download\n"
    "  --prometheus FILE     Also write the results as Prometheus metrics to FILE\n"
    "                        (relative to the output directory), for the node\n"
    "                        exporter's textfile collector\n"
    "  --junit FILE          Also write the results as JUnit XML to FILE (relative\n"
    "                        to the output directory): one test case per host\n"
    "  --lookup [QUERY ...]  Look QUERY up in the HCL from --hcl-url, contacting\n"
    "                        no host: PCI ids (vvvv:dddd or vvvv:dddd:ssss:ssss)\n"
    "                        or words of a model name; prints each entry's\n"
    "                        releases and certified driver and firmware pairs\n"
    "                        (only --target-release's with it; --json also\n"
    "                        writes them). Without QUERY, describes the HCL.\n"
    "                        Exit status 0 when something matched, 1 when\n"
    "                        nothing did, 4 when the HCL could not be loaded\n"
    "  --orvel ADDRESS[:PORT]\n"
    "                        Also check the hosts of the Orvel central server's\n"
    "                        clusters, through one login to it (after the HCL is\n"
    "                        loaded); a host it holds disconnected or not\n"
    "                        responding is reported as not checked\n"
    "  --orvel-username USERNAME\n"
    "                        The central server's user (default: administrator)\n"
    "  --orvel-password-file FILE\n"
    "                        Read the central server's password from the first\n"
    "                        line of FILE, as --password-file\n"
    "  --cluster PATTERN     With --orvel, check only the clusters whose name or\n"
    "                        datacenter/name matches the shell pattern (may be\n"
    "                        given more than once; default: every cluster)\n"
    "  --datacenter PATTERN  With --orvel, check only the clusters of the\n"
    "                        datacenters the shell pattern matches (may be given\n"
    "                        more than once)\n";

// Statuses 0 to 5 are the values of ExitStatus in app/RunSequence.h and change together with it.
// The other two follow the shell convention of 128 plus the signal number: SIGINT is 2, giving
// 130, and SIGTERM is 15, giving 143.
constexpr const char* kEpilogue =
    "The password comes from --password, else --password-file, else the\n"
    "environment variable KORA_HCL_PASSWORD, else it is asked for. The central\n"
    "server's comes from --orvel-password-file, else KORA_ORVEL_PASSWORD, else\n"
    "it is asked for.\n"
    "\n"
    "exit status with --non-interactive:\n"
    "  0  every host checked and qualified (for a Kora LOR or a Kora PEX\n"
    "     cluster; --qualify-for says which counts)\n"
    "  1  every host checked, some not qualified\n"
    "  2  bad command line\n"
    "  3  some host could not be checked\n"
    "  4  the HCL could not be loaded\n"
    "  5  the report or the JSON, CSV, Prometheus or JUnit results could not\n"
    "     be written\n"
    "With --target-release, 0 and 1 tell whether every host is ready for the\n"
    "target release as it is.\n"
    "Without --non-interactive the status is 0 unless the command line is\n"
    "rejected (2). A host that does not answer at all fails only itself with\n"
    "--non-interactive; without it, it ends the run.\n"
    "\n"
    "Ctrl-C or SIGTERM while the hosts are visited writes the report of the\n"
    "hosts checked so far and ends with status 130 or 143; a second Ctrl-C ends\n"
    "at once.\n";

// The last option of each set the program once had, in the table's order: a prefix that named one
// option alone among a set still does, though later options share it ("--no" is --noSSLVerify,
// "--pass" is --password, "--o" is --output-dir).
constexpr std::string_view kOptionSetEnds[] = {"noSSLVerify", "lookup"};

// The order of the entries carries meaning: keepFirstMeaning cuts the table into sets at the names
// in kOptionSetEnds. A new option belongs after "lookup"; placed earlier it would join an old set
// and could make a prefix ambiguous that used to name one option. The descriptions here are not
// what --help prints, which is kOptionList. The options made with bool_switch default to false and
// so are in the parsed map even when not given.
po::options_description optionTable() {
  po::options_description options;
  options.add_options()("help,h", "show this help message and exit")(
      "hostname", po::value<std::vector<std::string>>()->multitoken()->value_name("hostname"),
      "Hostname/IP of Tovra host")("username", po::value<std::string>()->value_name("USERNAME"),
                                   "Username (default: root)")(
      "password", po::value<std::string>()->value_name("PASSWORD"), "Password")(
      "hcl-url", po::value<std::string>()->value_name("HCL_URL"),
      "URL to Kora HCL DB (http://path/to/hcl.db or file:///C:/path/to/hcl.db)")(
      "noSSLVerify", po::bool_switch(), "Skip SSL/HTTPS verification to Tovra ragentd.")(
      "version", "show the program's version and exit")(
      "password-file", po::value<std::string>()->value_name("FILE"), "Password file")(
      "non-interactive", po::bool_switch(), "Never prompt or pause")(
      "json", po::value<std::string>()->value_name("FILE"), "Results as JSON")(
      "output-dir", po::value<std::string>()->value_name("DIR"), "Output directory")(
      "parallel", po::value<std::string>()->value_name("N"), "Hosts visited at once")(
      "host-timeout", po::value<std::string>()->value_name("SECONDS"), "Time allowed per host")(
      "quiet", po::bool_switch(), "Less output")(
      "hosts-file", po::value<std::string>()->value_name("FILE"), "Hosts file")(
      "target-release", po::value<std::string>()->value_name("NAME"), "Release to plan for")(

      "csv", po::value<std::string>()->value_name("FILE"), "Results as CSV")(
      "plan-csv", po::value<std::string>()->value_name("FILE"), "Shopping list as CSV")(
      "waivers", po::value<std::string>()->value_name("FILE"), "Waivers file")(
      "compare", po::value<std::string>()->value_name("PREVIOUS.json"), "Previous results")(
      "from-json", po::value<std::vector<std::string>>()->multitoken()->value_name("RESULTS.json"),
      "Results to merge")("qualify-for", po::value<std::string>()->value_name("KIND"),
                          "Cluster kind that counts")(
      "known-hosts", po::value<std::string>()->value_name("FILE"), "Known hosts file")(
      "trust-new", po::bool_switch(), "Trust new hosts")(
      "forget-host", po::value<std::string>()->value_name("NAME"), "Host to forget")(
      "fingerprint", po::bool_switch(), "Print fingerprints")(
      "hcl-sha256", po::value<std::string>()->value_name("HEX"), "Pinned HCL digest")(
      "prometheus", po::value<std::string>()->value_name("FILE"), "Results as metrics")(
      "junit", po::value<std::string>()->value_name("FILE"), "Results as JUnit XML")(
      "lookup",
      po::value<std::vector<std::string>>()->multitoken()->zero_tokens()->value_name("QUERY"),
      "Look up the HCL")("orvel", po::value<std::string>()->value_name("ADDRESS"),
                         "Central server")(
      "orvel-username", po::value<std::string>()->value_name("USERNAME"), "Central server user")(
      "orvel-password-file", po::value<std::string>()->value_name("FILE"),
      "Central server password file")(
      "cluster", po::value<std::vector<std::string>>()->composing()->value_name("PATTERN"),
      "Clusters to check")(
      "datacenter", po::value<std::vector<std::string>>()->composing()->value_name("PATTERN"),
      "Datacenters to check");
  return options;
}

// Spells out a "--prefix" (or "--prefix=value") that named one option alone among a set the
// program once had.
std::string keepFirstMeaning(const std::string& word) {
  // Words without the two dashes, such as values and "-h", pass through as they are.
  if (word.rfind("--", 0) != 0) return word;
  // The first '=' ends the name, so a value may itself hold one: "--pass=a=b" gives the name
  // "pass" and becomes "--password=a=b". Without any '=' the length below is a huge number, which
  // substr cuts to the end of the word.
  const size_t equals = word.find('=');
  const std::string_view name = std::string_view(word).substr(2, equals - 2);
  // A bare "--" or a word like "--=x" names nothing; an empty name would count as a prefix of each
  // option.
  if (name.empty()) return word;
  // Built on the first call and kept, since this runs once per word. The names are copied out of
  // the table, which is gone when the lambda returns, and the pointer kept in match stays valid
  // because the vector never changes afterwards.
  static const std::vector<std::string> names = [] {
    const po::options_description table = optionTable();
    std::vector<std::string> all;
    for (const auto& option : table.options()) all.push_back(option->long_name());
    return all;
  }();
  std::size_t matches = 0;
  const std::string* match = nullptr;
  // Runs on from one set to the next and is not reset, and neither is matches, so the second round
  // judges the prefix against both sets together.
  std::size_t setEnd = 0;
  for (std::string_view end : kOptionSetEnds) {
    // Each set holds the one before it, so only the options it adds are looked at.
    for (; setEnd < names.size(); ++setEnd) {
      const std::string& option = names[setEnd];
      // A full name is left alone even when it begins a longer one, as "password" begins
      // "password-file". This is checked set by set, so an option added later must not have a full
      // name that is a prefix of an option in an earlier set: it would be rewritten to that option
      // before its own entry is reached.
      if (option == name) return word;
      if (std::string_view(option).substr(0, name.size()) == name) {
        ++matches;
        match = &option;
      }
      // The end option belongs to its set, so the index steps past it before stopping. An end name
      // that is not in the table would let this loop run through all the remaining options as one
      // set.
      if (option == end) {
        ++setEnd;
        break;
      }
    }
    // The word goes on unchanged, and the library then reports it as ambiguous. "--j" ends here,
    // because json and junit are both in the second set.
    if (matches > 1) return word;  // ambiguous in this set already
    // Exactly one option fits, so it is spelled out and the "=value" part, if there is one, is put
    // back. "--pass=x" matches only password in the first set and returns "--password=x" before
    // password-file is looked at.
    if (matches == 1)
      return "--" + *match + (equals == std::string::npos ? "" : word.substr(equals));
  }
  // No option up to "lookup" starts with the name. It may be a newer option, as with "--cl" for
  // cluster, or unknown; the library's own guessing decides.
  return word;
}

// A repeated option is not an error: its last occurrence wins, as users of other command-line
// tools expect, so the earlier ones are dropped before they reach the store.
// Patterns add up instead: each --cluster and --datacenter counts.
void keepLastOccurrences(po::parsed_options& parsed) {
  // Boost throws when a single-valued option or a switch occurs twice, and joins the values of a
  // repeated list option. Dropping the earlier occurrences first avoids both: "--hostname a
  // --hostname b" checks only b.
  auto& options = parsed.options;
  std::vector<po::option> kept;
  // Walks from the back, so the first occurrence met of an option is the last one typed. The
  // library has already replaced abbreviations with full names in string_key, so a short and a
  // long spelling count as the same option.
  for (auto it = options.rbegin(); it != options.rend(); ++it) {
    const bool repeatable = it->string_key == "cluster" || it->string_key == "datacenter";
    bool seen = !repeatable && std::any_of(kept.begin(), kept.end(), [&](const po::option& o) {
      return o.string_key == it->string_key;
    });
    if (!seen) kept.push_back(*it);
  }
  // The survivors were gathered back to front and are turned round again to keep the typed order.
  // "--username a --cluster x --username b --cluster y" ends as cluster x, username b, cluster y.
  options.assign(kept.rbegin(), kept.rend());
}

// Throws po::error for words the table does not accept. The empty positional description is what
// makes a stray word an error; without it the library would drop the word silently. Both
// ParseArguments and errorMessage come through here, so the text of a message is made under the
// same rules as the parse that failed.
po::variables_map parseWords(const std::vector<std::string>& words) {
  po::variables_map vm;
  // The parsed options point into the table, so it lives as long as they do.
  const po::options_description options = optionTable();
  // The unix style includes guessing, which is what accepts unambiguous prefixes.
  po::parsed_options parsed = po::command_line_parser(words)
                                  .options(options)
                                  .positional(po::positional_options_description())
                                  .style(po::command_line_style::unix_style)
                                  .run();
  keepLastOccurrences(parsed);
  po::store(parsed, vm);
  po::notify(vm);
  return vm;
}

// The library fills its message placeholders ("%option%", ...) until none is left, so a word
// that itself contains one never ends. The words are formatted with every '%' followed by a
// mark no placeholder starts with, and the mark is taken out of the finished message.
constexpr char kPercentMark = '\x01';

// Parses the words again, this time marked, purely to obtain the library's message. Called after
// parseWords has already thrown for the same words unmarked.
std::string errorMessage(const std::vector<std::string>& words) {
  std::vector<std::string> marked;
  for (const auto& word : words) {
    std::string out;
    for (char c : word) {
      out += c;
      // The mark goes after the '%', so "%option%" in a word becomes '%', mark, "option", '%',
      // mark, and no longer contains the text of a placeholder.
      if (c == '%') out += kPercentMark;
    }
    marked.push_back(std::move(out));
  }
  // Stands when the marked words happen to parse without an error, so the user still gets a
  // message.
  std::string message = "invalid command line";
  try {
    parseWords(marked);
  } catch (const po::error& e) {
    message = e.what();
  }
  std::string out;
  // Takes out one mark after each '%' and nothing else. A mark character the user typed elsewhere
  // stays, and one typed right after a '%' was doubled by the marking and comes out single again.
  for (std::size_t i = 0; i < message.size(); ++i) {
    out += message[i];
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == kPercentMark) ++i;
  }
  return out;
}

// Serves both as the limit in parseParallel and as the number shown in the error message of
// ParseArguments; the help text does not state it.
constexpr unsigned kMaxParallel = 256;

// A whole number of hosts from 1 to kMaxParallel; nullopt for anything else.
std::optional<unsigned> parseParallel(const std::string& text) {
  unsigned value = 0;
  // from_chars accepts neither leading spaces nor a '+' sign, and an unsigned target refuses '-'.
  // It stops quietly at the first character that does not fit, so "8x" parses as 8 and is turned
  // away only because end is not the end of the text. Empty text and numbers too large for the
  // type set ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxParallel)
    return std::nullopt;
  return value;
}

// Seconds, possibly with a fraction, more than zero and at most a day; nullopt for anything else.
std::optional<std::chrono::milliseconds> parseSeconds(const std::string& text) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The range test is written as a negation so that "nan", which from_chars reads as a number,
  // fails it: comparisons with NaN are false. "inf" fails the upper bound. An exponent is allowed,
  // so "1e3" means 1000 seconds.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !(seconds > 0 && seconds <= 86400))
    return std::nullopt;
  // Fractions of a millisecond are cut off, so "1.5" gives 1500 ms while "0.0004" gives 0. The
  // line below raises that to 1 ms, which keeps an accepted limit from becoming a zero one.
  auto ms = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  return std::max(ms, std::chrono::milliseconds(1));
}

// What a merged report cannot use: it checks no host, loads no list and judges with the waivers
// each run recorded.
// A lookup contacts no host and reads no results.
constexpr const char* kNotWithLookup[] = {
    "hostname", "hosts-file",  "from-json",   "compare", "waivers", "csv",       "prometheus",
    "junit",    "fingerprint", "forget-host", "orvel",   "cluster", "datacenter"};

// The names must be spelled as in optionTable: ParseArguments looks them up in the parsed map, and
// a name not found there counts as not given, so a misspelt entry would refuse nothing. Options
// absent from the list are accepted together with --from-json.
constexpr const char* kNotWithFromJson[] = {
    "hostname",   "hosts-file",  "username",  "password",     "password-file",
    "hcl-url",    "noSSLVerify", "parallel",  "host-timeout", "target-release",
    "waivers",    "known-hosts", "trust-new", "forget-host",  "fingerprint",
    "hcl-sha256", "orvel",       "cluster",   "datacenter"};

// 64 hexadecimal digits, as sha256sum prints a digest.
bool validSha256(const std::string& text) {
  // Upper and lower case digits both pass. The parameter is an unsigned char because isxdigit is
  // undefined for negative values, which a plain char above 127 can have.
  return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                          [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

std::string CreateParser() {
  return std::string(kUsage) + "\n" + kDescription + "\n\n" + kOptionList + "\n" + kEpilogue;
}

std::string ProgramVersion() { return KORA_VERSION; }

// ParseArguments does not fill placements, so the answer can turn from false to true once
// something else does; ask after that point.
bool KeepsCheckedRecords(const RunArguments& args) {
  // A cluster's drift and its own record are made from its hosts' records.
  return args.json || args.csv || args.junit || args.compare || !args.placements.empty();
}

// For options that are unknown, malformed or do not go together: the usage shows what may be
// combined. The returned 2 equals kBadCommandLine, and callers put it straight into their
// ParseOutcome.
int ReportUsageError(std::ostream& err, std::string_view message) {
  err << kUsage << kProgram << ": error: " << message << "\n";
  return 2;
}

// For an option that is allowed but has an unusable value. The long usage would bury the message,
// so a pointer to --help is written in its place. Returns the same status as ReportUsageError.
int ReportValueError(std::ostream& err, std::string_view message) {
  err << kProgram << ": error: " << message << "\n"
      << "Run " << kProgram << " --help to see the options.\n";
  return 2;
}

// The outcome holds either arguments with status 0, or no arguments and the status to end with;
// for --help and --version that status is also 0, so callers must look at the arguments and not at
// the status to know whether to go on. Checks stop at the first problem, and one message is
// printed.
ParseOutcome ParseArguments(const std::vector<std::string>& argv, std::ostream& out,
                            std::ostream& err) {
  po::variables_map vm;
  std::vector<std::string> rest;
  // Starts at 1 to skip the program name; an empty argv simply gives no words.
  for (size_t i = 1; i < argv.size(); ++i) rest.push_back(keepFirstMeaning(argv[i]));
  try {
    // Parsing comes before the look at --help, so an unknown option next to --help is still an
    // error.
    vm = parseWords(rest);
  } catch (const po::error&) {
    // The exception is caught without a name and its text is not asked for: with a placeholder in
    // a word, building that text would never end. errorMessage gets it from marked words.
    return {std::nullopt, ReportUsageError(err, errorMessage(rest))};
  }
  if (vm.count("help")) {
    out << CreateParser();
    return {std::nullopt, 0};
  }
  if (vm.count("version")) {
    out << kProgram << " " << ProgramVersion() << "\n";
    return {std::nullopt, 0};
  }
  // An option that makes a run of another kind refuses those that serve only the usual one.
  const std::pair<const char*, std::span<const char* const>> exclusive[] = {
      {"lookup", kNotWithLookup}, {"from-json", kNotWithFromJson}};
  // Lookup comes first, so giving both kinds is reported as --from-json not allowed with --lookup.
  for (const auto& [kind, refused] : exclusive) {
    if (!vm.count(kind)) continue;
    for (const char* option : refused) {
      // A switch is in the map whether given or not; it counts only when set.
      const bool given = vm.count(option) && !vm[option].defaulted();
      if (given)
        return {std::nullopt,
                ReportUsageError(err, fmt::format("argument --{}: not allowed with argument --{}",
                                                  option, kind))};
    }
  }
  // Fields of options that were not given keep the values RunArguments starts with, which is why
  // each copy of an option without a default is guarded by count.
  RunArguments args;
  if (vm.count("from-json")) args.from_json = vm["from-json"].as<std::vector<std::string>>();
  if (vm.count("hostname")) args.hostname = vm["hostname"].as<std::vector<std::string>>();
  if (vm.count("hosts-file")) args.hosts_file = vm["hosts-file"].as<std::string>();
  if (vm.count("username")) args.username = vm["username"].as<std::string>();
  if (vm.count("password")) args.password = vm["password"].as<std::string>();
  if (vm.count("hcl-url")) args.hcl_url = vm["hcl-url"].as<std::string>();
  // Read without a count check because a switch has the default false and is present in the map in
  // any case; the same holds for the other switches below.
  args.no_ssl_verify = vm["noSSLVerify"].as<bool>();
  if (vm.count("password-file")) args.password_file = vm["password-file"].as<std::string>();
  args.non_interactive = vm["non-interactive"].as<bool>();
  args.quiet = vm["quiet"].as<bool>();
  if (vm.count("json")) args.json = vm["json"].as<std::string>();
  if (vm.count("target-release")) args.target_release = vm["target-release"].as<std::string>();
  if (vm.count("csv")) args.csv = vm["csv"].as<std::string>();
  if (vm.count("plan-csv")) args.plan_csv = vm["plan-csv"].as<std::string>();
  if (vm.count("prometheus")) args.prometheus = vm["prometheus"].as<std::string>();
  if (vm.count("junit")) args.junit = vm["junit"].as<std::string>();
  if (vm.count("lookup")) {
    args.lookup = true;
    const auto& words = vm["lookup"].as<std::vector<std::string>>();
    // The words are joined with single spaces, so an unquoted model name of several words forms
    // one query. With --lookup alone the list is empty and only args.lookup is set, which asks for
    // the description of the list.
    if (!words.empty()) args.lookup_query = fmt::format("{}", fmt::join(words, " "));
  }
  if (vm.count("waivers")) args.waivers = vm["waivers"].as<std::string>();
  if (vm.count("compare")) args.compare = vm["compare"].as<std::string>();
  if (vm.count("output-dir")) args.output_dir = vm["output-dir"].as<std::string>();
  if (vm.count("qualify-for")) {
    const std::string& text = vm["qualify-for"].as<std::string>();
    // The accepted spellings are decided by QualifyForOfKey, while the message below names them by
    // hand; a new kind has to be added in both, and in the usage.
    const std::optional<QualifyFor> qualifyFor = QualifyForOfKey(text);
    if (!qualifyFor)
      return {std::nullopt, ReportValueError(err, fmt::format("argument --qualify-for: invalid "
                                                              "choice: '{}' (choose from 'lor', "
                                                              "'pex', 'any')",
                                                              text))};
    args.qualify_for = *qualifyFor;
  }
  if (vm.count("known-hosts")) args.known_hosts = vm["known-hosts"].as<std::string>();
  args.trust_new = vm["trust-new"].as<bool>();
  if (vm.count("forget-host")) args.forget_host = vm["forget-host"].as<std::string>();
  args.fingerprint = vm["fingerprint"].as<bool>();
  // Trusting a new host by its certificate and trusting any certificate do not go together.
  if (args.trust_new && args.no_ssl_verify) {
    return {std::nullopt,
            ReportUsageError(err, "argument --trust-new: not allowed with argument --noSSLVerify")};
  }
  if (vm.count("hcl-sha256")) {
    args.hcl_sha256 = vm["hcl-sha256"].as<std::string>();
    // The text is kept as typed, including the case of its letters, so a comparison with a
    // computed digest has to allow for both cases.
    if (!validSha256(*args.hcl_sha256)) {
      return {std::nullopt, ReportValueError(err, fmt::format("argument --hcl-sha256: invalid "
                                                              "value: '{}' (64 hexadecimal digits)",
                                                              *args.hcl_sha256))};
    }
  }
  if (vm.count("orvel")) args.orvel = vm["orvel"].as<std::string>();
  if (vm.count("orvel-username")) args.orvel_username = vm["orvel-username"].as<std::string>();
  if (vm.count("orvel-password-file"))
    args.orvel_password_file = vm["orvel-password-file"].as<std::string>();
  if (vm.count("cluster")) args.clusters = vm["cluster"].as<std::vector<std::string>>();
  if (vm.count("datacenter")) args.datacenters = vm["datacenter"].as<std::vector<std::string>>();
  // Must run after args.orvel is set above. It also covers the other run kinds: --lookup and
  // --from-json refuse --orvel itself but do not list --orvel-username or --orvel-password-file,
  // so these two are turned away here.
  for (const char* option : {"orvel-username", "orvel-password-file", "cluster", "datacenter"}) {
    if (vm.count(option) && !args.orvel)
      return {std::nullopt,
              ReportUsageError(err, fmt::format("argument --{}: only with --orvel", option))};
  }
  // According to the help, --fingerprint works without logging in, while the hosts of the central
  // server are found through a login.
  if (args.fingerprint && args.orvel)
    return {std::nullopt,
            ReportUsageError(err, "argument --fingerprint: not allowed with argument --orvel")};
  if (vm.count("parallel")) {
    const std::string& text = vm["parallel"].as<std::string>();
    std::optional<unsigned> parallel = parseParallel(text);
    if (!parallel) {
      return {std::nullopt,
              ReportValueError(err, fmt::format("argument --parallel: invalid value: '{}' (a whole "
                                                "number from 1 to {})",
                                                text, kMaxParallel))};
    }
    args.parallel = *parallel;
  }
  if (vm.count("host-timeout")) {
    const std::string& text = vm["host-timeout"].as<std::string>();
    // The result is stored before it is checked, since an empty host_timeout is the sign of a bad
    // value here. That does not clash with an empty one meaning no limit, because the bad case
    // returns without passing args on.
    args.host_timeout = parseSeconds(text);
    if (!args.host_timeout) {
      return {std::nullopt, ReportValueError(err, fmt::format("argument --host-timeout: invalid "
                                                              "value: '{}' (seconds, more than 0)",
                                                              text))};
    }
  }
  return {std::move(args), 0};
}

}  // namespace kora
