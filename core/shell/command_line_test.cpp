/*
 * Exercises the parser with accepted and refused command lines, then the translation between
 * requests, action names and options. Parsing is checked from a table that says for each line
 * which request results, whether help was asked for and whether it was refused.
 */
#include "core/shell/command_line.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(CommandLine, ReadsOneRequestAndRefusesWhatItDoesNotKnow) {
  struct Case {
    std::vector<std::string> arguments;
    LaunchRequest request;
    bool help;
    bool refused;
  };
  // Matching is exact, so a capital letter, a missing pair of dashes or a trailing "=" is enough
  // for refusal.
  const Case cases[] = {
      {{}, LaunchRequest::show, false, false},
      {{"--talk"}, LaunchRequest::talk, false, false},
      {{"--type"}, LaunchRequest::type, false, false},
      {{"--settings"}, LaunchRequest::settings, false, false},
      {{"--talk", "--talk"}, LaunchRequest::talk, false, false},
      {{"-h"}, LaunchRequest::show, true, false},
      {{"--help", "--type"}, LaunchRequest::type, true, false},
      // Two different requests, a misspelt option, a bare word, a desktop entry's field code.
      {{"--talk", "--type"}, LaunchRequest::talk, false, true},
      {{"--Talk"}, LaunchRequest::show, false, true},
      {{"talk"}, LaunchRequest::show, false, true},
      {{"%U"}, LaunchRequest::show, false, true},
      {{"--talk="}, LaunchRequest::show, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.error.has_value(), c.refused) << line.error.value_or("");
    // A refused line may hold what was read before the error, such as talk for "--talk --type", so
    // its request and help are not compared.
    if (c.refused) continue;
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.help, c.help);
  }
  EXPECT_EQ(parseCommandLine({"--bogus"}).error, "unknown argument: --bogus");
}

TEST(CommandLine, ActionsNameTheRequestsBothWays) {
  // show is left out because it has neither an action name nor an option to translate back.
  for (LaunchRequest request : {LaunchRequest::talk, LaunchRequest::type, LaunchRequest::settings}) {
    EXPECT_EQ(requestOfAction(actionName(request)), request);
    // The option is a string_view, which doesn't convert to std::string implicitly, so the copy is
    // spelled out.
    EXPECT_EQ(parseCommandLine({std::string(optionOf(request))}).request, request);
  }
  EXPECT_EQ(actionName(LaunchRequest::show), "");
  EXPECT_FALSE(requestOfAction(""));
  EXPECT_FALSE(requestOfAction("quit"));
}

}  // namespace
}  // namespace kestro
