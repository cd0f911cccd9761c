// A local server's command line as a configuration file holds it, one word a line: the guard
// answers for any command, however long its chain of wrappers, and what it accepts never gives a
// shell inline code among its own options, never names anything in /proc or /sys, /dev/stdin or /dev/fd (judged
// where the path leads: "/proc/../x" is /x), never reads Kestro's own folders or the file the
// entry was imported from, never starts npm, npx or uvx with a package from elsewhere, and never
// hands a container the host's root or network or runs it as root. A program a wrapper runs by
// its name is found without touching any other word.
#include <set>

#include "core/mcp/mcp_command_validator.h"
#include "core/text/text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::vector<std::string> words = kestro::text::split(kestro::fuzz::text(data, size), '\n');
  if (words.empty()) return 0;
  const std::string command = words.front();
  words.erase(words.begin());
  kestro::MCPCommandValidator::FileView view;
  view.ownFolders = {"/home/ann/.local/share/Kestro"};
  view.importFiles = {"/home/ann/.cursor/mcp.json"};
  view.home = "/home/ann";
  const auto refused = kestro::MCPCommandValidator::validate(command, words, "/opt/kestro", {}, view);
  if (!refused && (command == "/bin/sh" || command == "/usr/bin/bash")) {
    // The shell's own options, up to its script (what follows the script is the script's).
    for (std::size_t i = 0; i < words.size() && (words[i].starts_with("-") || words[i].starts_with("+")); ++i) {
      KESTRO_FUZZ_CHECK(words[i] != "-c");
      if (words[i] == "--") break;
      if (words[i] == "-o" || words[i] == "-O" || words[i] == "+o" || words[i] == "+O") ++i;
    }
  }
  const auto inSystemPlace = [](std::string_view path) {
    const std::string standardized = kestro::text::standardizedPath(path);
    for (const std::string place : {"/proc/self/environ", "/proc/self/cmdline", "/sys", "/dev/fd/0", "/dev/stdin",
                                    "/home/ann/.local/share/Kestro", "/home/ann/.cursor/mcp.json"})
      if (standardized == place || standardized.starts_with(place + "/")) return true;
    return false;
  };
  if (!refused) {
    for (const std::string& word : words) {
      KESTRO_FUZZ_CHECK(!word.starts_with("/") || !inSystemPlace(word));
      for (std::size_t at = word.find("=/"); at != std::string::npos; at = word.find("=/", at + 1))
        KESTRO_FUZZ_CHECK(!inSystemPlace(std::string_view(word).substr(at + 1)));
    }
  }
  if (!refused && (command == "/usr/bin/npx" || command == "/usr/bin/npm" || command == "/usr/local/bin/uvx")) {
    for (const std::string& word : words) {
      // npm reads its options up to "--"; npx and uvx up to their package, after which the
      // arguments are the package's own.
      if (word == "--" || (command != "/usr/bin/npm" && !word.starts_with("-"))) break;
      // A registry's own names may begin so ("gitpython", "httpie"): a URL or git reference may not.
      KESTRO_FUZZ_CHECK(!word.starts_with("--registry") && !word.starts_with("--package=http:") &&
                        !word.starts_with("--package=https:") && !word.starts_with("--from=git+") &&
                        !word.starts_with("--index-url"));
    }
  }
  if (!refused && (command == "/usr/local/bin/docker" || command == "/usr/bin/podman")) {
    // The options up to the image (what follows it is the image's program's own).
    static const std::set<std::string> takesValue{"-v", "--volume", "-u", "--user", "-e", "--env", "-p", "--publish",
                                                  "--network", "--net", "--mount", "--name", "-w", "--workdir",
                                                  "--env-file", "--pull", "--platform"};
    std::size_t i = 0;
    while (i < words.size() && (words[i] == "run" || words[i] == "container")) ++i;
    for (; i < words.size() && words[i].starts_with("-"); ++i) {
      const std::string& word = words[i];
      const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
      KESTRO_FUZZ_CHECK(word != "--network=host" && word != "--net=host" && word != "--privileged" &&
                        !((word == "-v" || word == "--volume") && next.starts_with("/:")) &&
                        !((word == "-u" || word == "--user") && (next == "0" || next == "root")));
      if (takesValue.count(word) != 0) ++i;
    }
  }
  const auto found = kestro::MCPCommandValidator::findWrappedPrograms(
      command, words, view, [](const std::string& name) { return std::optional<std::string>("/usr/bin/" + name); });
  KESTRO_FUZZ_CHECK(found.args.size() == words.size() && !found.missing);
  for (std::size_t i = 0; i < words.size(); ++i)
    KESTRO_FUZZ_CHECK(found.args[i] == words[i] || found.args[i] == "/usr/bin/" + words[i]);
  kestro::MCPStringMap env;
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) env[words[i]] = words[i + 1];
  const auto key = kestro::MCPCommandValidator::rejectedEnvKey(env);
  if (key) KESTRO_FUZZ_CHECK(env.count(*key) == 1);
  return 0;
}
