#include "app/CommandLine.h"

#include <algorithm>
#include <boost/program_options.hpp>
#include <ostream>

namespace kora {

namespace po = boost::program_options;

namespace {

// Used for the version line and the error prefix. The usage text spells the name out itself, so a
// rename has to touch both.
constexpr const char* kProgram = "kora-hcl-check";
constexpr const char* kDescription = "Check Tovra host against Kora HCL";

constexpr const char* kUsage =
    "usage: kora-hcl-check [-h] [--hostname hostname [hostname ...]]\n"
    "                      [--username USERNAME] [--password PASSWORD]\n"
    "                      [--hcl-url HCL_URL] [--noSSLVerify]\n";

constexpr const char* kOptionList =
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --hostname hostname [hostname ...]\n"
    "                        Hostname/IP of Tovra host\n"
    "  --username USERNAME   Username (default: root)\n"
    "  --password PASSWORD   Password\n"
    "  --hcl-url HCL_URL     URL to Kora HCL DB (http://path/to/hcl.db or\n"
    "                        file:///C:/path/to/hcl.db)\n"
    "  --noSSLVerify         Skip SSL/HTTPS verification to Tovra ragentd.\n";

po::options_description optionTable() {
  po::options_description options;
  options.add_options()("help,h", "show this help message and exit")(
      "hostname", po::value<std::vector<std::string>>()->multitoken()->value_name("hostname"),
      "Hostname/IP of Tovra host")("username", po::value<std::string>()->value_name("USERNAME"),
                                   "Username (default: root)")(
      "password", po::value<std::string>()->value_name("PASSWORD"), "Password")(
      "hcl-url", po::value<std::string>()->value_name("HCL_URL"),
      "URL to Kora HCL DB (http://path/to/hcl.db or file:///C:/path/to/hcl.db)")(
      "noSSLVerify", po::bool_switch(), "Skip SSL/HTTPS verification to Tovra ragentd.");
  return options;
}

// A repeated option is not an error: its last occurrence wins, as users of other command-line
// tools expect, so the earlier ones are dropped before they reach the store.
void keepLastOccurrences(po::parsed_options& parsed) {
  // Walking from the back meets the last occurrence of each key first, so a key already in kept
  // marks an earlier one to drop. An occurrence goes with all its values: "--hostname a b
  // --hostname c" leaves only c.
  auto& options = parsed.options;
  std::vector<po::option> kept;
  for (auto it = options.rbegin(); it != options.rend(); ++it) {
    bool seen = std::any_of(kept.begin(), kept.end(),
                            [&](const po::option& o) { return o.string_key == it->string_key; });
    if (!seen) kept.push_back(*it);
  }
  // kept was filled backwards, so it is reversed again to restore the order of the command line.
  // For json=a, csv=b, json=c it holds json=c, csv=b, and the result is csv=b, json=c.
  options.assign(kept.rbegin(), kept.rend());
}

// Throws po::error for words that do not fit the table. The positional description is empty on
// purpose: it allows no positional words, so a stray one is an error, whereas without a
// description it would be passed over in silence.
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

// Parses the words a second time only to obtain the library's message. A word "%option%" goes in
// with a mark after both percent signs, so the library no longer sees a placeholder in it, and the
// last loop turns it back into what the user typed.
std::string errorMessage(const std::vector<std::string>& words) {
  std::vector<std::string> marked;
  for (const auto& word : words) {
    std::string out;
    for (char c : word) {
      out += c;
      if (c == '%') out += kPercentMark;
    }
    marked.push_back(std::move(out));
  }
  // Stays as the message if the marked words should parse without an error.
  std::string message = "invalid command line";
  try {
    parseWords(marked);
  } catch (const po::error& e) {
    message = e.what();
  }
  std::string out;
  for (std::size_t i = 0; i < message.size(); ++i) {
    out += message[i];
    // Only the one mark directly after a '%' is skipped. A \x01 the user typed there was pushed
    // behind the added one and so survives.
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == kPercentMark) ++i;
  }
  return out;
}

}  // namespace

std::string CreateParser() {
  return std::string(kUsage) + "\n" + kDescription + "\n\n" + kOptionList;
}

ParseOutcome ParseArguments(const std::vector<std::string>& argv, std::ostream& out,
                            std::ostream& err) {
  po::variables_map vm;
  std::vector<std::string> rest(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
  try {
    vm = parseWords(rest);
  } catch (const po::error&) {
    err << kUsage << kProgram << ": error: " << errorMessage(rest) << "\n";
    return {std::nullopt, 2};
  }
  if (vm.count("help")) {
    out << CreateParser();
    return {std::nullopt, 0};
  }
  RunArguments args;
  if (vm.count("hostname")) args.hostname = vm["hostname"].as<std::vector<std::string>>();
  if (vm.count("username")) args.username = vm["username"].as<std::string>();
  if (vm.count("password")) args.password = vm["password"].as<std::string>();
  if (vm.count("hcl-url")) args.hcl_url = vm["hcl-url"].as<std::string>();
  args.no_ssl_verify = vm["noSSLVerify"].as<bool>();
  return {std::move(args), 0};
}

}  // namespace kora
