#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kora {

/// The run's arguments: filled by the command line, completed by the prompts.
struct RunArguments {
  std::optional<std::vector<std::string>> hostname;
  std::string username = "root";
  std::optional<std::string> password;
  std::optional<std::string> hcl_url;
  bool no_ssl_verify = false;
};

/// What parsing decided: arguments to run with, or an exit status (help shown, or usage error).
struct ParseOutcome {
  std::optional<RunArguments> args;
  int exitStatus = 0;
};

/// The usage line and the option list, as -h prints them.
std::string CreateParser();

/// Parses argv (program name first). Help goes to `out` with status 0; an unknown option, a
/// missing value or a stray argument prints the usage and the error to `err` with status 2.
/// Unambiguous prefixes of option names are accepted.
ParseOutcome ParseArguments(const std::vector<std::string>& argv, std::ostream& out,
                            std::ostream& err);

}  // namespace kora
