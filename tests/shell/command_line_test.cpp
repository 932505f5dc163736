/*
 * Checks which command lines get a text answer and what the text says. The answer() helper passes
 * the arguments to command_line_answer with a fixed manifest; nullopt means the program should
 * start normally. The help test sets an environment variable for the whole process, so it asks for
 * the text before clearing it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"

namespace ostrel::test {
namespace {

platform::Manifest manifest() {
  platform::Manifest m;
  m.product_name = "Ostrel Directory";
  m.version = "0.1.2";
  m.bundle_id = "com.ostrel.directory";
  return m;
}

std::optional<std::string> answer(std::vector<std::string_view> args) {
  return command_line_answer(args, manifest());
}

TEST(CommandLine, OnlyVersionAndHelpAreAnsweredAndTheFirstOfThemWins) {
  EXPECT_EQ(answer({"--version"}), "Ostrel Directory 0.1.2\n");
  EXPECT_EQ(answer({"ostrel://fleet-compass/x", "--version", "--help"}),
            "Ostrel Directory 0.1.2\n");
  // With both options present the earlier one decides, so this order gives the usage text.
  EXPECT_TRUE(answer({"--help", "--version"})->starts_with("Usage: ostrel-directory "));
  // Everything else starts the program, which ignores it.
  for (const std::vector<std::string_view>& args :
       std::vector<std::vector<std::string_view>>{{},
                                                  {"ostrel://fleet-compass/carriers/80806"},
                                                  {"-h"},
                                                  {"-v"},
                                                  {"--version=1"},
                                                  {"--HELP"},
                                                  {"help"}}) {
    // The first case is an empty list, where args[0] would read past the end.
    EXPECT_EQ(answer(args), std::nullopt) << (args.empty() ? "(none)" : args[0]);
  }
}

TEST(CommandLine, HelpSaysWhatTheProgramTakesAndWhereItLogs) {
  ::setenv("XDG_STATE_HOME", "/var/state of mind", 1);
  const std::string help = *answer({"--help"});
  EXPECT_NE(help.find("\nOstrel Directory 0.1.2\n"), std::string::npos) << help;
  EXPECT_NE(help.find("ostrel:"), std::string::npos) << help;
  // The path is the state folder, the bundle id, then the product name with .log; its spaces stay
  // unescaped.
  EXPECT_NE(help.find("\nLog file: /var/state of mind/com.ostrel.directory/Ostrel Directory.log\n"),
            std::string::npos)
      << help;
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace ostrel::test
