/*
 * Asks on the console for the run arguments still unset, in the order URL, host names, password,
 * and splits a one-line answer into host names.
 */
#include "app/Prompts.h"

#include <fmt/format.h>

namespace kora {

void PromptInputs(RunArguments& args, Console& console) {
  if (!args.hcl_url) {
    console.write(
        fmt::format("Enter a valid URL for the HCL (leave blank for {}): ", kDefaultHclUrl));
    std::string answer = console.readLine();
    args.hcl_url = answer.empty() ? std::string(kDefaultHclUrl) : answer;
  }
  if (!args.hostname) {
    console.write("Enter hostname [hostname ...]: ");
    args.hostname = SplitHostNames(console.readLine());
  }
  if (!args.password) {
    console.write(fmt::format("Enter password for user {}: ", args.username));
    args.password = console.readSecret();
  }
}

std::vector<std::string> SplitHostNames(std::string_view answer) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t blank = answer.find(' ', start);
    // In the last round blank is npos, so the length reaches far past the end and substr cuts it
    // there: "a b" gives "a" and "b", and an empty answer gives one empty name.
    names.emplace_back(answer.substr(start, blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return names;
}

void PressEnterToContinue(std::string_view message, Console& console) {
  console.write(fmt::format("{} Press ENTER to continue ...", message));
  console.readLine();
}

}  // namespace kora
