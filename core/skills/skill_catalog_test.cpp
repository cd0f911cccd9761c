/*
 * Tests the skill catalog against real files in temporary folders. The first tests feed text
 * straight to the parser; the later ones write skill files, build a catalog over the folders and
 * compare the ids or bodies it returns. Order matters inside the folder tests, since each step
 * changes the files and then checks what the same catalog object makes of them, its cache
 * included.
 */
#include "core/skills/skill_catalog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kestro {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with its contents when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X characters in place, so it needs a writable string and not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "kestro-skills-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code keeps the destructor from throwing when the removal fails.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates missing parent folders first, so nested paths work. The stream is a temporary, closed at
// the end of its statement, so the content is on file before the catalog reads it. Binary mode
// leaves line ends alone.
void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string skillFile(const std::string& id, const std::string& name, const std::string& keywords,
                      const std::string& body) {
  return "---\nid: " + id + "\nname: " + name + "\nkeywords: " + keywords + "\n---\n\n" + body + "\n";
}

std::vector<std::string> ids(const std::vector<Skill>& skills) {
  std::vector<std::string> out;
  for (const auto& skill : skills) out.push_back(skill.id);
  return out;
}

TEST(SkillCatalog, ParsesTheFileFormat) {
  // Covers several rules at once: "ID" is lower-cased to "id", the line without a colon and the
  // blank line are skipped, and the space and tab after "Excel" are trimmed.
  const auto skill = SkillCatalog::parse(
      "---\nID: budget\nname: \"Budget\"\nkeywords: Pitch Deck, , slides\ndomains: Finance\nno colon here\n"
      "\napps:Numbers,Excel \t\nkeywords: Budget, spreadsheet\n---\n\n  # Budgets\n\n- Start with income.\n\n");
  ASSERT_TRUE(skill);
  EXPECT_EQ(skill->id, "budget");
  EXPECT_EQ(skill->name, "\"Budget\"");  // quotes stay
  EXPECT_EQ(skill->keywords, (std::vector<std::string>{"budget", "spreadsheet"}));  // the later line wins
  EXPECT_EQ(skill->domains, (std::vector<std::string>{"finance"}));
  EXPECT_EQ(skill->apps, (std::vector<std::string>{"numbers", "excel"}));
  // The body loses its outer blank lines and the two spaces before "#", while the blank line
  // inside it stays.
  EXPECT_EQ(skill->body, "# Budgets\n\n- Start with income.");

  EXPECT_EQ(SkillCatalog::csv(std::string("Pitch Deck, , slides")), (std::vector<std::string>{"pitch deck", "slides"}));
  EXPECT_TRUE(SkillCatalog::csv(std::nullopt).empty());
}

TEST(SkillCatalog, CarriageReturnsParseLikeLineFeeds) {
  const std::string lf = skillFile("deck", "Pitch decks", "deck, slides", "- One idea per slide.\n- Ten slides.");
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Checked first because two empty results would also compare equal below. The comparison then
  // covers every field through the defaulted operator of Skill.
  ASSERT_TRUE(SkillCatalog::parse(lf));
  EXPECT_EQ(SkillCatalog::parse(crlf), SkillCatalog::parse(lf));
}

TEST(SkillCatalog, RejectsInvalidFiles) {
  // Each text is paired with whether it must parse.
  const std::pair<const char*, bool> cases[] = {
      {"id: x\n---\nbody", false},              // no opening line
      {"---\nid: x\n---", false},               // closing line without a line break after it
      {"---\nname: x\n---\nbody", false},       // no id
      {"---\nid:   \n---\nbody", false},        // empty id
      {"---\n\n---\nbody", false},              // no key at all
      {"---\n: x\nid: ok\n---\n", true},         // a line with an empty key is ignored
      {"---\nid: x\n---\n", true},               // an empty body is fine
  };
  for (const auto& [text, valid] : cases) {
    // Names the failing text in the test output, since all cases share one expectation.
    SCOPED_TRACE(text);
    EXPECT_EQ(SkillCatalog::parse(text).has_value(), valid);
  }
  // An absent name falls back to the id, but a name line with nothing after the colon counts as
  // given and stays empty.
  const auto noName = SkillCatalog::parse("---\nid: fitness\n---\nbody");
  ASSERT_TRUE(noName);
  EXPECT_EQ(noName->name, "fitness");
  const auto emptyName = SkillCatalog::parse("---\nid: fitness\nname:\n---\nbody");
  ASSERT_TRUE(emptyName);
  EXPECT_EQ(emptyName->name, "");
}

TEST(SkillCatalog, UserSkillsOverrideBundledOnes) {
  TempDir bundledDir, userDir;
  write(bundledDir.path() / "b-deck.md", skillFile("deck", "Pitch decks", "deck", "Built-in deck."));
  write(bundledDir.path() / "a-budget.md", skillFile("budget", "Budgets", "budget", "Built-in budget."));
  write(bundledDir.path() / "notes.txt", skillFile("txt", "Ignored", "x", "Not markdown."));
  SkillCatalog catalog(bundledDir.path(), userDir.path());
  // File names decide the order, not the order of writing: "a-budget.md" comes before "b-deck.md".
  // The .txt file is passed over although its content is a valid skill.
  EXPECT_EQ(ids(catalog.bundled()), (std::vector<std::string>{"budget", "deck"}));
  EXPECT_EQ(ids(catalog.all()), (std::vector<std::string>{"budget", "deck"}));

  // Only the first two of these five files yield skills: the upper-case extension is accepted,
  // while the hidden file, the one without front matter and the one in a subfolder are not.
  write(userDir.path() / "mine.md", skillFile("deck", "My decks", "deck", "Mine."));
  write(userDir.path() / "Another.MD", skillFile("workout", "Workouts", "workout", "Lift."));
  write(userDir.path() / ".hidden.md", skillFile("hidden", "Hidden", "x", "Never."));
  write(userDir.path() / "broken.md", "no front matter");
  write(userDir.path() / "sub" / "nested.md", skillFile("nested", "Nested", "x", "Never."));
  EXPECT_EQ(ids(catalog.userSkills()), (std::vector<std::string>{"workout", "deck"}));  // "A" < "m"
  const auto all = catalog.all();
  // The built-in "deck" is dropped and the user's takes its own place at the end, so "budget" is
  // the only built-in left.
  EXPECT_EQ(ids(all), (std::vector<std::string>{"budget", "workout", "deck"}));
  EXPECT_EQ(all.back().body, "Mine.");

  // The built-in returns when the user file goes away.
  fs::remove(userDir.path() / "mine.md");
  EXPECT_EQ(ids(catalog.all()), (std::vector<std::string>{"budget", "deck", "workout"}));
}

TEST(SkillCatalog, ReparsesOnlyWhenTheFingerprintChanges) {
  TempDir bundledDir, userDir;
  SkillCatalog catalog(bundledDir.path(), userDir.path());
  const fs::path file = userDir.path() / "habit.md";
  write(file, skillFile("habit", "Habits", "habit", "First version."));
  ASSERT_EQ(catalog.userSkills().at(0).body, "First version.");

  // Same names and modification times: served from the cache, the new content is not read.
  const auto stamp = fs::last_write_time(file);
  write(file, skillFile("habit", "Habits", "habit", "Second version."));
  // Putting the old time back hides the rewrite, because neither size nor content is part of the
  // fingerprint.
  fs::last_write_time(file, stamp);
  EXPECT_EQ(catalog.userSkills().at(0).body, "First version.");

  // A new modification time makes the next call read the folder again.
  fs::last_write_time(file, stamp + std::chrono::seconds(5));
  EXPECT_EQ(catalog.userSkills().at(0).body, "Second version.");

  // So does a new file.
  write(userDir.path() / "a.md", skillFile("a", "A", "a", "A."));
  // The new name alone changes the fingerprint, and "a.md" sorts before "habit.md".
  EXPECT_EQ(ids(catalog.userSkills()), (std::vector<std::string>{"a", "habit"}));
}

TEST(SkillCatalog, MissingFoldersGiveNoSkills) {
  TempDir root;
  // Neither folder is ever created, so both listings fail to open and come back empty.
  SkillCatalog catalog(root.path() / "nope", root.path() / "none");
  EXPECT_TRUE(catalog.bundled().empty());
  EXPECT_TRUE(catalog.userSkills().empty());
  EXPECT_TRUE(catalog.all().empty());
}

TEST(SkillCatalog, DefaultUserFolderIsInTheSupportFolder) {
  TempDir home;
  const char* previous = std::getenv("KESTRO_HOME");
  // Copied into a string because the pointer from getenv may no longer be valid after setenv.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("KESTRO_HOME", home.path().c_str(), 1);
  // No user folder is passed, so the catalog looks up the support folder at each call and sees the
  // variable set above.
  SkillCatalog catalog(home.path() / "bundled");
  EXPECT_EQ(catalog.userSkillsDirectory(), home.path() / "Skills");
  write(home.path() / "Skills" / "x.md", skillFile("x", "X", "x", "X."));
  EXPECT_EQ(ids(catalog.userSkills()), (std::vector<std::string>{"x"}));
  // The environment is shared by the whole process, so the old state is put back for later tests.
  // A variable that was not set is removed, not left empty.
  if (saved) {
    ::setenv("KESTRO_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("KESTRO_HOME");
  }
}

}  // namespace
}  // namespace kestro
