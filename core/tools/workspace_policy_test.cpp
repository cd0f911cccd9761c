/*
 * Checks the workspace rules mostly with tables that pair an input with its exact result; a loop
 * over each table compares them and prints the input on failure. The functions under test work on
 * text alone, so the paths and programs named here need not exist. Two further tests fix the
 * wording of the refusals and the values of the limits.
 */
#include "core/tools/workspace_policy.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace WorkspacePolicy;
using Args = std::vector<std::string>;

TEST(WorkspacePolicy, ProjectSlug) {
  struct Case {
    std::string name;
    std::optional<std::string> slug;
  };
  // Neighbouring dropped characters share one dash: the accented e and the space before "Menu"
  // give "caf-menu". The last case is 65 characters long before the cut to 64, and trailing dashes
  // are trimmed earlier, so its dash stays.
  const std::vector<Case> cases = {
      {"My Cool App!", "my-cool-app"},
      {"  Hello__World  ", "hello__world"},
      {"Caf\u00E9 Menu", "caf-menu"},
      {"a--b", "a-b"},
      {"-start", "start"},
      {"\u00C9t\u00E9", "t"},
      {"!!!", std::nullopt},
      {"", std::nullopt},
      {"\u65E5\u672C", std::nullopt},
      {std::string(100, 'A'), std::string(64, 'a')},
      {std::string(63, 'a') + " b", std::string(63, 'a') + "-"},  // cut after the trim
  };
  for (const auto& c : cases) EXPECT_EQ(projectSlug(c.name), c.slug) << c.name;
}

TEST(WorkspacePolicy, ResolveJailed) {
  const std::string root = "/home/ann/Projects/demo";
  struct Case {
    std::string path;
    std::optional<std::string> resolved;
  };
  // Paths are normalised before they are compared, so "../demo/x" may leave the root and come
  // back, while "../demo2/x" is refused because the root is matched with its closing slash. The
  // NUL case passes a length, since a string built from the bare literal would stop at the NUL.
  const std::vector<Case> cases = {
      {"src/main.js", "/home/ann/Projects/demo/src/main.js"},
      {" ./src//a/../b.js ", "/home/ann/Projects/demo/src/b.js"},
      {".", root},
      {"src/..", root},
      {"../demo2/x", std::nullopt},
      {"../demo/x", "/home/ann/Projects/demo/x"},
      {"a/../../x", std::nullopt},
      {"..", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"~/x", std::nullopt},
      {"a\nb", std::nullopt},
      {"a\rb", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveJailed(c.path, root), c.resolved) << c.path;
  // The root is normalised too, so a trailing slash or a "." in it changes nothing.
  EXPECT_EQ(resolveJailed("x", "/home/ann/Projects/demo/"), "/home/ann/Projects/demo/x");
  EXPECT_EQ(resolveJailed("a/../../demo/x", "/home/ann/./Projects/demo"),
            "/home/ann/Projects/demo/x");
}

TEST(WorkspacePolicy, ParseCommand) {
  struct Case {
    std::string command;
    ParsedCommand expected;
  };
  // Metacharacters are looked for first, so "echo $HOME" reports the $ and not the program; quotes
  // are paired next, and the program name is checked last. Quotes may open in mid-word, so
  // --name="a b" stays one argument. An empty pair yields an empty argument, except in first
  // place, where it means no command.
  const std::vector<Case> cases = {
      {"npm run build", Args{"npm", "run", "build"}},
      {"  git   status  ", Args{"git", "status"}},
      {"python3 -c 'print(1)'", Args{"python3", "-c", "print(1)"}},
      {"node --name=\"a b\"", Args{"node", "--name=a b"}},
      {"git commit -m \"it's \\done\"", Args{"git", "commit", "-m", "it's \\done"}},
      {"git commit -m \"\"", Args{"git", "commit", "-m", ""}},
      {"npx\tcreate-app ''", Args{"npx", "create-app", ""}},
      {"node a.js && rm x", CommandRejection::shellOperator("&")},
      {"git commit -m \"a;b\"", CommandRejection::shellOperator(";")},
      {"echo $HOME", CommandRejection::shellOperator("$")},
      {"node `x`", CommandRejection::shellOperator("`")},
      {"node a > b", CommandRejection::shellOperator(">")},
      {"node a\nrm b", CommandRejection::shellOperator("\n")},
      {"ls -la", CommandRejection::binaryNotAllowed("ls")},
      {"/usr/bin/git status", CommandRejection::binaryNotAllowed("/usr/bin/git")},
      {"Node a.js", CommandRejection::binaryNotAllowed("Node")},
      {"python a.py", CommandRejection::binaryNotAllowed("python")},
      {"git commit -m \"unclosed", CommandRejection::unbalancedQuote()},
      {"git 'a\"", CommandRejection::unbalancedQuote()},
      {"", CommandRejection::emptyCommand()},
      {"   ", CommandRejection::emptyCommand()},
      {"\"\" run", CommandRejection::emptyCommand()},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCommand(c.command), c.expected) << c.command;
}

TEST(WorkspacePolicy, RejectionMessages) {
  EXPECT_EQ(CommandRejection::shellOperator("&").message(),
            "workspace_exec runs ONE program at a time with no shell \u2014 '&' (pipes, &&, ;, "
            "redirection, substitution) is not supported. Run each command as its own "
            "workspace_exec call.");
  // The names follow the ascending order of the set, not the order in which allowedBinaries()
  // lists them.
  EXPECT_EQ(CommandRejection::binaryNotAllowed("ls").message(),
            "workspace_exec can only launch: curl, git, node, npm, npx, python3. 'ls' is not in "
            "that list. File reads/writes go through workspace_read_file / workspace_write_file "
            "instead.");
  EXPECT_EQ(CommandRejection::emptyCommand().message(),
            "workspace_exec needs a non-empty 'command'.");
  EXPECT_EQ(CommandRejection::unbalancedQuote().message(),
            "workspace_exec couldn't parse the command: unbalanced quote. Quote arguments with "
            "matching single or double quotes.");
}

TEST(WorkspacePolicy, ClampTimeout) {
  struct Case {
    std::optional<std::string_view> text;
    std::int64_t seconds;
  };
  // Readable numbers are clamped, so the smallest 64-bit value gives 1. A number too large for 64
  // bits fails to parse and gives 60, not 300. In "12.5" reading stops at the dot, and leftover
  // text means the default.
  const Case cases[] = {
      {std::nullopt, 60}, {"", 60},
      {"  ", 60},         {"abc", 60},
      {"12.5", 60},       {"1e3", 60},
      {"+", 60},          {"-", 60},
      {"+-5", 60},        {"99999999999999999999", 60},
      {" 120 ", 120},     {"301", 300},
      {"1000", 300},      {"0", 1},
      {"-5", 1},          {"+90", 90},
      {"90", 90},         {"-9223372036854775808", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clampTimeout(c.text), c.seconds) << c.text.value_or("(nothing)");
}

TEST(WorkspacePolicy, Limits) {
  EXPECT_EQ(maxSlugLength, 64u);
  EXPECT_EQ(defaultExecTimeoutSeconds, 60);
  EXPECT_EQ(maxExecTimeoutSeconds, 300);
  EXPECT_EQ(outputCharacterBudget, 12000u);
  EXPECT_EQ(maxListingEntries, 200u);
  // Sets compare without regard to the order written here, so only adding, removing or renaming a
  // program fails this.
  EXPECT_EQ(allowedBinaries(),
            (std::set<std::string>{"node", "npm", "npx", "python3", "git", "curl"}));
}

}  // namespace
}  // namespace kestro
