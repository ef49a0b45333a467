/*
 * Drives PromptInputs with scripted answers and checks which values it asks for, in what order and
 * with what wording. ScriptedConsole hands out its answers one by one and records each prompt in
 * shown and, in step with it, whether the read was secret in secretReads. Answers end up in the
 * same RunArguments fields the command line would fill, so a field set beforehand suppresses its
 * prompt. A read beyond the last answer throws EndOfInput, which also exposes a prompt too many.
 */
#include <gtest/gtest.h>

#include "app/cli/Prompts.h"
#include "fakes/ScriptedConsole.h"

namespace kora {
namespace {

TEST(Prompts, AsksForUrlHostsAndPasswordInOrder) {
  // The empty first answer accepts the default URL; the second is split into two host names.
  test::ScriptedConsole console({"", "tovra1 tovra2", "pw"});
  RunArguments args;
  PromptInputs(args, console);
  ASSERT_EQ(console.shown.size(), 3u);
  EXPECT_EQ(console.shown[0], "Enter a valid URL for the HCL (leave blank for " +
                                  std::string(kDefaultHclUrl) + "): ");
  EXPECT_EQ(console.shown[1], "Enter hostname [hostname ...]: ");
  EXPECT_EQ(console.shown[2], "Enter password for user root: ");
  EXPECT_EQ(console.secretReads, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(*args.hcl_url, kDefaultHclUrl);
  EXPECT_EQ(*args.hostname, (std::vector<std::string>{"tovra1", "tovra2"}));
  EXPECT_EQ(*args.password, "pw");
}

TEST(Prompts, AsksOnlyForWhatIsMissingAndKeepsAnswersUntrimmed) {
  test::ScriptedConsole console({" pw "});
  RunArguments args;
  args.hcl_url = "/tmp/list.json";
  args.hostname = std::vector<std::string>{"h"};
  args.username = "admin";
  PromptInputs(args, console);
  ASSERT_EQ(console.shown.size(), 1u);
  EXPECT_EQ(console.shown[0], "Enter password for user admin: ");
  // Blanks can be part of a password, so the answer is kept exactly as typed.
  EXPECT_EQ(*args.password, " pw ");
}

TEST(Prompts, ACentralServerNeedsItsOwnPasswordAndNoHostNames) {
  test::ScriptedConsole console({"central"});
  RunArguments args;
  args.hcl_url = "/tmp/list.json";
  args.orvel = "orvel.example.com";
  args.orvel_username = "reader";
  PromptInputs(args, console);
  EXPECT_EQ(
      console.shown,
      (std::vector<std::string>{"Enter password for user reader on Orvel orvel.example.com: "}));
  EXPECT_EQ(console.secretReads, (std::vector<bool>{true}));
  EXPECT_EQ(*args.orvel_password, "central");
  EXPECT_FALSE(args.hostname);
  EXPECT_FALSE(args.password);

  // Hosts given directly beside it need theirs too.
  test::ScriptedConsole both({"host", "central"});
  // Only this password is emptied; with a host name now given and no host password, two are
  // missing. The answers' order shows that the host password is asked for before the central one.
  args.orvel_password.reset();
  args.hostname = std::vector<std::string>{"h"};
  PromptInputs(args, both);
  EXPECT_EQ(*args.password, "host");
  EXPECT_EQ(*args.orvel_password, "central");
}

TEST(Prompts, HostNamesThatCanNeverBeValidAreAskedForAgain) {
  // The empty answer takes the default URL. Then "a,b  c" is refused, and so is "tovra1:99999",
  // whose port is above 65535; the fourth answer is accepted with its bracketed IPv6 address and
  // port. That makes prompts 1 to 3 the same question, and prompt 4 the password.
  test::ScriptedConsole console({"", "a,b  c", "tovra1:99999", "tovra1 [::1]:8443", "pw"});
  RunArguments args;
  PromptInputs(args, console);
  ASSERT_EQ(console.shown.size(), 5u);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(console.shown[i], "Enter hostname [hostname ...]: ");
  EXPECT_EQ(*args.hostname, (std::vector<std::string>{"tovra1", "[::1]:8443"}));
}

TEST(Prompts, EndOfInputFails) {
  // The single answer serves the URL, so the host name prompt is the one that runs out of input.
  test::ScriptedConsole console({"http://x/all.json"});
  RunArguments args;
  EXPECT_THROW(PromptInputs(args, console), EndOfInput);
}

// Each blank separates, so n blanks give n + 1 names: "a  b" has two blanks and gives "a", "" and
// "b". The empty names are kept in the result.
TEST(Prompts, HostNamesSplitAtEverySingleBlank) {
  struct Row {
    const char* answer;
    std::vector<std::string> names;
    const char* catches;
  } rows[] = {
      {"a", {"a"}, "one name"},
      {"a b", {"a", "b"}, "two names"},
      {"a  b", {"a", "", "b"}, "two blanks give an empty name between"},
      {"", {""}, "an empty answer is one empty name"},
      {" a", {"", "a"}, "a leading blank is not trimmed"},
  };
  for (const auto& row : rows) EXPECT_EQ(SplitHostNames(row.answer), row.names) << row.catches;
}

TEST(Prompts, PauseShowsMessageAndWaitsForALine) {
  // The one empty line satisfies the first pause; the second finds no input and throws instead of
  // going on.
  test::ScriptedConsole console({""});
  PressEnterToContinue("Please review error.", console);
  EXPECT_EQ(console.shown.back(), "Please review error. Press ENTER to continue ...");
  EXPECT_THROW(PressEnterToContinue("Exiting program.", console), EndOfInput);
}

}  // namespace
}  // namespace kora
