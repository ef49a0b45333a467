/*
 * Helpers for tools driven through external programs: they check for and run a program, list
 * firmware file kinds for messages, and parse hexadecimal text.
 */
#include "inventory/VendorToolCommand.h"

#include "support/KoraHealthUtil.h"
#include "support/Repr.h"

namespace kora {

bool vendorToolPresent(const std::string& bin) { return commandRunner()->exists(bin); }

CommandResult runVendorTool(const std::string& bin, const std::vector<std::string>& args,
                            double timeout) {
  std::vector<std::string> argv{bin};
  argv.insert(argv.end(), args.begin(), args.end());
  KoraHealthUtil::RunCmdOptions options;
  options.log_enable = false;
  options.timeout = timeout;
  return KoraHealthUtil::RunCmd(argv, options);
}

// The map iterates in key order, so the text does not depend on insertion order; the paths are
// dropped.
std::string fileKindsText(const std::map<std::string, std::string>& filenames) {
  std::vector<std::string> kinds;
  for (const auto& [kind, file] : filenames) kinds.push_back(kind);
  return repr(kinds);
}

std::optional<unsigned long long> hexNumber(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  // Leading zeros do not count towards the 16 digits that fill 64 bits: "00000000000000001F" has
  // two significant digits and gives 31. Refusing longer input here keeps stoull from throwing.
  if (first != std::string_view::npos && digits.size() - first > 16) return std::nullopt;
  return std::stoull(std::string(digits), nullptr, 16);
}

}  // namespace kora
