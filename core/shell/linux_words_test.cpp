// Every text Kestro shows, speaks or hands the language model to relay is written for a Linux
// desktop: the string literals of the program's sources (app/, core/, platform/; tests and test
// support left out) and the text resources never name another system's keys or places (the list
// in core/testing/foreign_system_words.h), a notch or an island among them. The few literals that must are allowed below, each
// with its reason; an allowance nothing needs any more fails too, so the list stays honest.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/testing/foreign_system_words.h"
#include "core/testing/program_texts.h"
#include "core/testing/source_folders.h"
#include "core/testing/string_literals.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::foreignSystemWord;
using testing::StringLiteral;
using testing::stringLiterals;

struct Allowance {
  const char* file;      // relative to the source tree
  const char* fragment;  // a literal holding this is allowed
  const char* reason;
};

const Allowance kAllowed[] = {
    {"core/tools/apple_script_catalog.cpp", "tell application \"Finder\"",
     "the macOS script of an application action: never run or shown on Linux"},
    {"core/tools/apple_script_catalog.cpp", "& thePath & \" in Finder.\"",
     "the macOS script of an application action: never run or shown on Linux"},
    {"app/automation/human_typing_engine.cpp", "menu bar item",
     "an application's own menu bar, which Linux applications have too"},
    {"core/voice/hud_voice_command.cpp", "hide the notch", "words a person may say to put the panel away"},
    {"core/voice/hud_voice_command.cpp", "hide notch", "words a person may say to put the panel away"},
    {"core/shell/desktop_reach.cpp", "KDE's System Settings",
     "KDE Plasma's own settings program is called System Settings, where its shortcuts are set"},
};

// A text that names another system, and where.
struct Finding {
  std::string file;
  int line;
  std::string word;
  std::string text;
};

std::vector<Finding> findings(const fs::path& root) {
  std::vector<Finding> found;
  for (const testing::ProgramText& t : testing::programTexts(root))
    if (auto word = foreignSystemWord(t.text)) found.push_back({t.file, t.line, *word, t.text});
  return found;
}

TEST(LinuxWords, NoTextOfTheProgramNamesAnotherSystemsKeysOrPlaces) {
  const fs::path root = testing::sourceFolders().root;
  ASSERT_TRUE(fs::is_directory(root / "app") && fs::is_directory(root / "resources")) << root;
  std::set<std::size_t> used;
  for (const Finding& f : findings(root)) {
    bool allowed = false;
    for (std::size_t k = 0; k < std::size(kAllowed); ++k) {
      if (f.file == kAllowed[k].file && f.text.find(kAllowed[k].fragment) != std::string::npos) {
        used.insert(k);
        allowed = true;
      }
    }
    if (!allowed) ADD_FAILURE() << f.file << ":" << f.line << ": \u201c" << f.word << "\u201d in \u00ab" << f.text << "\u00bb";
  }
  for (std::size_t k = 0; k < std::size(kAllowed); ++k)
    EXPECT_TRUE(used.contains(k)) << "nothing needs the allowance of \u00ab" << kAllowed[k].fragment << "\u00bb in "
                                  << kAllowed[k].file << " any more";
}

TEST(LinuxWords, TheWordsAreFoundWhereverATextHoldsThem) {
  const struct {
    const char* text;
    std::optional<std::string> word;
  } cases[] = {
      {"double-tap Option to start", "Option"},
      {"Double-tap the Option key from anywhere.", "Option key"},
      {"Type to Kestro (\u2303\u2303)", "\u2303"},
      {"press \u2325 twice", "\u2325"},
      {"\u2318Q", "\u2318"},
      {"Kestro lives in your Menu Bar", "menu bar"},
      {"the menu-bar tour", "menu-bar"},
      {"Key saved in Keychain \u2713", "Keychain"},
      {"while your Mac is idle", "Mac"},
      {"this Mac\u2019s keyring", "Mac"},
      {"macOS wouldn't change this", "macOS"},
      {"open System Settings \u2192 General", "System Settings"},
      {"Revealed it in Finder.", "Finder"},
      {"Search with Spotlight", "Spotlight"},
      {"a Touch ID prompt", "Touch ID"},
      {"The cloud appears under the notch", "notch"},
      {"Show the floating Island", "island"},
      // Longer words that merely hold one, and the Linux words.
      {"Kestro.islandAnimationLevel, notches", std::nullopt},
      // Longer words that merely hold one, and the Linux words.
      {"Machine and macro, Options, Macintosh", std::nullopt},
      {"double-tap Alt to start, hold Alt to talk; Ctrl, Super", std::nullopt},
      {"Kestro lives in your tray; Key saved in the keyring", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(foreignSystemWord(c.text), c.word) << c.text;
}

TEST(LinuxWords, LiteralsAreReadAsTheCompilerReadsThem) {
  const std::string source =
      "#include \"app/Mac.h\"\n"
      "// \"in a comment\"\n"
      "/* \"in a\n block\" */ auto a = \"one \" \"joined\\u2014text\";\n"
      "auto b = QStringLiteral(\"Key \\u2713\\n\");\n"
      "char c = '\"'; int d = 1'000'000; auto e = u8\"wide\";\n"
      "auto f = R\"x(raw \"quoted\"\n)\" text)x\";\n"
      "auto g = \"a\" /* between */ \"b\"; auto h = \"\\x41\\101\\\\\";\n";
  const std::vector<StringLiteral> expected = {
      {4, "one joined\u2014text"}, {5, "Key \u2713\n"}, {6, "wide"}, {7, "raw \"quoted\"\n)\" text"},
      {9, "ab"},                   {9, "AA\\"}};
  EXPECT_EQ(stringLiterals(source), expected);
}

}  // namespace
}  // namespace kestro
