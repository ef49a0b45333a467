#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/cli/CommandLine.h"
#include "app/cli/Console.h"

namespace kora {

/// The vendor's public compatibility list feed, used when the user leaves the URL prompt blank.
inline constexpr std::string_view kDefaultHclUrl = "http://hcl.harnel.com/service/kora/all.json";

/// Asks, in this order and only for what is still absent: the list URL, the host names (again,
/// after a message, while one of them can never be a host's; none with --orvel), the password
/// (without echo; with --orvel only for hosts given directly), the central server's password.
/// Throws EndOfInput when input ends.
void PromptInputs(RunArguments& args, Console& console);

/// Splits at every single blank, so two blanks in a row give an empty name.
std::vector<std::string> SplitHostNames(std::string_view answer);

/// Shows "<message> Press ENTER to continue ..." and waits for a line.
void PressEnterToContinue(std::string_view message, Console& console);

}  // namespace kora
