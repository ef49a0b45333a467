/*
 * Asks on the console for whatever the run's arguments still lack: the list's URL, the hosts, then
 * the passwords. Answers are stored straight into the arguments, and one that is already present
 * is not asked for.
 */
#include "app/cli/Prompts.h"

#include <fmt/format.h>

#include "app/visits/HostVisit.h"
#include "support/Errors.h"
#include "support/Log.h"
#include "support/SecretMemory.h"

namespace kora {

void PromptInputs(RunArguments& args, Console& console) {
  if (!args.hcl_url) {
    console.write(
        fmt::format("Enter a valid URL for the HCL (leave blank for {}): ", kDefaultHclUrl));
    std::string answer = console.readLine();
    args.hcl_url = answer.empty() ? std::string(kDefaultHclUrl) : answer;
  }
  // A name that can never be a host's is asked for again rather than found after the list.
  while (!args.hostname && !args.orvel) {
    console.write("Enter hostname [hostname ...]: ");
    std::vector<std::string> names = SplitHostNames(console.readLine());
    try {
      for (const std::string& name : names) ParseHostAddress(name);
      // Reached only when every name parses, so one bad name discards the whole answer and the
      // loop asks again.
      args.hostname = std::move(names);
    } catch (const KoraError& e) {
      logger().error("{}", e.what());
    }
  }
  // Hosts found through a central server need its password only.
  if (!args.password && args.hostname) {
    console.write(fmt::format("Enter password for user {}: ", args.username));
    args.password = console.readSecret();
    GuardHeldSecrets();
  }
  if (args.orvel && !args.orvel_password) {
    console.write(
        fmt::format("Enter password for user {} on Orvel {}: ", args.orvel_username, *args.orvel));
    args.orvel_password = console.readSecret();
    GuardHeldSecrets();
  }
}

// Splits at each single space and keeps empty pieces: "a  b" with two spaces gives "a", "" and
// "b", and an empty answer gives one empty name.
std::vector<std::string> SplitHostNames(std::string_view answer) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t blank = answer.find(' ', start);
    // After the last space `blank` is npos, and the oversized count is cut to the end of the
    // answer.
    names.emplace_back(answer.substr(start, blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return names;
}

void PressEnterToContinue(std::string_view message, Console& console) {
  console.write(fmt::format("{} Press ENTER to continue ...", message));
  // The answer is dropped, but EndOfInput passes on to the caller when the input has ended.
  console.readLine();
}

}  // namespace kora
