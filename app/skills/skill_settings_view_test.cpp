/*
 * Runs the real view and catalog over skill files in a temporary home, with an opener that records
 * URLs in place of opening them. The tests write files, show the view, click buttons found by
 * object name, and compare the labels, the rows and the files on disk. Showing the view matters,
 * since that is what makes the model read the folders. The last test does without the fixture,
 * because it needs a catalog with no built-in skills.
 */
#include "app/skills/skill_settings_view.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of the statement, so the content is on disk before
// the view can look for it.
void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The settings stand between the two "---" lines; keywords is one comma-separated line, which the
// view shows again after "Triggers on: ".
std::string skillFile(const std::string& id, const std::string& name, const std::string& keywords) {
  return "---\nid: " + id + "\nname: " + name + "\nkeywords: " + keywords + "\n---\n\nBody.\n";
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SkillSettingsViewTest : public ::testing::Test {
 protected:
  // Runs after the members are constructed, so the catalog and the view exist before these files
  // do. The show() in each test brings them into the lists.
  void SetUp() override {
    // The lower-case "budgets" is deliberate: by byte value it would sort after "Pitch decks", so
    // the expected order holds only when letter case is ignored. The order by name also differs
    // from the order by file name.
    write(bundledDir() / "budget.md", skillFile("budget", "budgets", "budget, money"));
    write(bundledDir() / "deck.md", skillFile("deck", "Pitch decks", "deck"));
    write(bundledDir() / "workout.md", skillFile("workout", "Apple-picking workouts", "workout"));
  }

  fs::path bundledDir() const { return home.path() / "bundle" / "Skills"; }
  fs::path userDir() const { return home.path() / "Skills"; }

  // findChildren() returns siblings in the order they were added to their parent, which is the
  // order render() adds the rows, so the result can be compared with the order on screen.
  std::vector<QString> rowNames(const char* section) {
    std::vector<QString> names;
    auto* box = view.findChild<QGroupBox*>(section);
    for (auto* row : box->findChildren<QWidget*>(QStringLiteral("skillRow"))) {
      names.push_back(row->findChild<QLabel*>(QStringLiteral("skillName"))->text());
    }
    return names;
  }

  // Null when no row carries the id; when several do, the first one.
  QWidget* userRow(const QString& id) {
    for (auto* row : view.findChild<QGroupBox*>("yourSkillsSection")->findChildren<QWidget*>("skillRow")) {
      if (row->property("skillId").toString() == id) return row;
    }
    return nullptr;
  }

  // click() emits its signal synchronously, so the action and the redraw are over when this
  // returns and a test can check at once.
  void press(const char* button) { view.findChild<QPushButton*>(button)->click(); }
  QLabel* label(const char* name) { return view.findChild<QLabel*>(name); }

  // The application object must exist before the view member is made.
  bool appReady = (testing::ensureCoreApplication(), true);
  // Members are built in this order and destroyed in reverse. The catalog needs the home's path,
  // and the view needs both the catalog and the list its opener writes to, so the view must stay
  // last.
  testing::TempHome home;
  SkillCatalog catalog{bundledDir()};
  std::vector<QUrl> opened;
  SkillSettingsView view{catalog, [this](const QUrl& url) { opened.push_back(url); }};
};

TEST_F(SkillSettingsViewTest, EmptyFolderShowsNoneYetAndAllBuiltIns) {
  view.show();
  // isHidden() reports the label's own flag, so it does not depend on whether the window is really
  // on screen.
  EXPECT_FALSE(label("noneYetLabel")->isHidden());
  EXPECT_EQ(label("noneYetLabel")->text(), "None yet. Create one and it applies from your very next ask.");
  EXPECT_EQ(view.findChild<QPushButton*>("newSkillButton")->text(), "New skill\u2026");
  EXPECT_EQ(view.findChild<QPushButton*>("openFolderButton")->text(), "Open skills folder");
  EXPECT_TRUE(label("createErrorLabel")->isHidden());
  EXPECT_EQ(label("hintLabel")->text(),
            "Each skill is a markdown file: a few `keywords` that should trigger it, then bullet-point "
            "guidance. Edit the file in any text editor and save \u2014 changes are picked up automatically.");
  EXPECT_EQ(view.findChild<QGroupBox*>("builtInSection")->title(), "Built-in skills (3)");
  // Built-in skills by name, whatever the letter case.
  EXPECT_EQ(rowNames("builtInSection"),
            (std::vector<QString>{"Apple-picking workouts", "budgets", "Pitch decks"}));
}

TEST_F(SkillSettingsViewTest, NewSkillCreatesNumberedTemplatesAndOpensEach) {
  view.show();
  // Each press finds the names of the earlier presses taken: the first file has no number and the
  // second starts at 2.
  press("newSkillButton");
  press("newSkillButton");
  press("newSkillButton");
  for (const char* name : {"my-skill.md", "my-skill-2.md", "my-skill-3.md"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(userDir() / name));
    EXPECT_EQ(readAll(userDir() / name), SkillSettingsModel::templateText().toStdString());
  }
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString((userDir() / "my-skill.md").string())),
                                       QUrl::fromLocalFile(QString::fromStdString((userDir() / "my-skill-2.md").string())),
                                       QUrl::fromLocalFile(QString::fromStdString((userDir() / "my-skill-3.md").string()))}));
  EXPECT_EQ(rowNames("yourSkillsSection"), (std::vector<QString>{"My skill", "My skill", "My skill"}));
  EXPECT_TRUE(label("noneYetLabel")->isHidden());
  // The files are copies of one template, so all three carry the same id. User skills that share
  // an id are all listed, not merged.
  EXPECT_EQ(view.model().userSkills().at(2).id, "my-skill");
  // Four keywords, some of several words, are below the limit of six, so no "…" follows.
  EXPECT_EQ(SkillSettingsModel::triggersText(view.model().userSkills().at(0)),
            "Triggers on: replace, these, with words or phrases, that should trigger this skill");
}

TEST_F(SkillSettingsViewTest, ErrorShowsWhenEveryNameIsTaken) {
  write(userDir() / "my-skill.md", "x");
  // Together with the unnumbered file this fills all 99 names: one plus the 98 from 2 to 99.
  for (int n = 2; n <= 99; ++n) write(userDir() / ("my-skill-" + std::to_string(n) + ".md"), "x");
  view.show();
  press("newSkillButton");
  EXPECT_FALSE(label("createErrorLabel")->isHidden());
  EXPECT_EQ(label("createErrorLabel")->text(),
            "Couldn't create the skill file: Too many unnamed skill files \u2014 rename some in the skills "
            "folder first.");
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(fs::exists(userDir() / "my-skill-100.md"));
}

TEST_F(SkillSettingsViewTest, FolderErrorsAndWhatClearsThem) {
  // A plain file at the folder's path makes creating the folder fail, for both buttons. Only the
  // start of each message is compared, as the rest is worded by the system.
  write(userDir(), "a file in the way");
  view.show();
  press("openFolderButton");
  EXPECT_TRUE(label("createErrorLabel")->text().startsWith("Couldn't create the skills folder: "));
  press("newSkillButton");
  EXPECT_TRUE(label("createErrorLabel")->text().startsWith("Couldn't create the skill file: "));
  EXPECT_TRUE(opened.empty());

  // With the obstacle gone the folder can be created, so the next two presses succeed.
  fs::remove(userDir());
  press("openFolderButton");  // a successful opening leaves the error as it was
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_FALSE(label("createErrorLabel")->isHidden());
  press("newSkillButton");    // a successful creation clears it
  EXPECT_TRUE(label("createErrorLabel")->isHidden());
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(SkillSettingsViewTest, CustomAndOverridesBadges) {
  // The file name differs from the id, which shows that a replacement is matched by id. Eight
  // keywords are cut to six and "…"; the next file has exactly six and gets none.
  write(userDir() / "a-deck.md", skillFile("deck", "My decks", "a, b, c, d, e, f, g, h"));
  write(userDir() / "b-mine.md", skillFile("mine", "Mine", "a, b, c, d, e, f"));
  view.show();

  QWidget* override = userRow("deck");
  // An ASSERT, not an EXPECT, because the lines below dereference the row.
  ASSERT_NE(override, nullptr);
  ASSERT_NE(override->findChild<QLabel*>("customBadge"), nullptr);
  EXPECT_EQ(override->findChild<QLabel*>("customBadge")->text(), "Custom");
  ASSERT_NE(override->findChild<QLabel*>("overridesNote"), nullptr);
  EXPECT_EQ(override->findChild<QLabel*>("overridesNote")->text(), "Overrides built-in");
  EXPECT_EQ(override->findChild<QLabel*>("skillTriggers")->text(), "Triggers on: a, b, c, d, e, f, \u2026");

  QWidget* own = userRow("mine");
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->findChild<QLabel*>("customBadge"), nullptr);
  EXPECT_EQ(own->findChild<QLabel*>("overridesNote"), nullptr);
  EXPECT_EQ(own->findChild<QLabel*>("skillTriggers")->text(), "Triggers on: a, b, c, d, e, f");

  // The replaced built-in leaves its list; built-in rows carry no badge.
  EXPECT_EQ(view.findChild<QGroupBox*>("builtInSection")->title(), "Built-in skills (2)");
  EXPECT_EQ(rowNames("builtInSection"), (std::vector<QString>{"Apple-picking workouts", "budgets"}));
  EXPECT_EQ(view.findChild<QGroupBox*>("builtInSection")->findChild<QLabel*>("customBadge"), nullptr);
  // User skills stay in file-name order.
  EXPECT_EQ(rowNames("yourSkillsSection"), (std::vector<QString>{"My decks", "Mine"}));
}

TEST_F(SkillSettingsViewTest, RefreshesWhenShownAgain) {
  view.show();
  EXPECT_TRUE(rowNames("yourSkillsSection").empty());
  // Written while the view is already showing; hiding and showing it again brings the show event
  // that reloads the lists.
  write(userDir() / "later.md", skillFile("later", "Later", "x"));
  view.hide();
  view.show();
  EXPECT_EQ(rowNames("yourSkillsSection"), (std::vector<QString>{"Later"}));
}

// Where no skill ships, nothing speaks of built-in ones: no empty list, nothing a custom skill
// replaces.
TEST(SkillSettingsViewWithoutBuiltIns, SaysNothingOfBuiltInSkills) {
  // There is no fixture here to do it, and a widget cannot be made before the application object.
  testing::ensureCoreApplication();
  testing::TempHome home;
  // This folder is never created, so the catalog has no built-in skills to offer.
  SkillCatalog catalog{home.path() / "bundle" / "Skills"};
  SkillSettingsView view{catalog, [](const QUrl&) {}};
  view.show();
  EXPECT_TRUE(view.findChild<QGroupBox*>("builtInSection")->isHidden());
  const QString intro = view.findChild<QLabel*>("introLabel")->text();
  EXPECT_FALSE(intro.contains(QStringLiteral("built-in"))) << intro.toStdString();
  EXPECT_TRUE(intro.endsWith(QStringLiteral("how YOU want a kind of task done."))) << intro.toStdString();
}

}  // namespace
}  // namespace kestro
