// Every "Settings → …" a text of the program gives (the string literals of its sources and its text
// resources) leads to a place the settings window has: the first step is a pane (a row of the
// sidebar, or Spending with the way to it: the card at the top of the sidebar), and every later
// step a section, control or line of that pane, as the launched program's own settings window
// shows them. And one Brain & Search offers one way to sign out.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <set>

#include "app/settings/app_settings.h"
#include "app/settings_window/brain_pane.h"
#include "app/settings_window/settings_view.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/shell/shell_test_rig.h"
#include "core/settings/settings_pane.h"
#include "core/testing/program_texts.h"
#include "core/testing/source_folders.h"

namespace kestro {
namespace {

constexpr std::string_view kArrow = " \u2192 ";
constexpr std::string_view kSpendingWay = "the card at the top of the sidebar";

// The steps of the path that starts at `at` (just after "Settings → "): each ends where the
// sentence goes on.
std::vector<std::string> pathAt(const std::string& text, std::size_t at) {
  static const std::vector<std::string_view> ends = {".", ",", ";", ":", ")", " (", " to ", " and ",
                                                     " if ", " then ", " \u2014", " /", "\n", "\u201d"};
  std::vector<std::string> steps;
  while (true) {
    std::size_t end = text.size();
    for (std::string_view e : ends) end = std::min(end, text.find(e, at));
    const std::size_t next = text.find(kArrow, at);
    if (next != std::string::npos && next < end) {
      steps.push_back(text.substr(at, next - at));
      at = next + kArrow.size();
      continue;
    }
    steps.push_back(text.substr(at, end - at));
    return steps;
  }
}

// What a person reads in `pane`, shown or waiting to be shown (both access modes' sections).
std::vector<std::string> textsOf(const QWidget& pane) {
  std::vector<std::string> out;
  for (const QWidget* w : pane.findChildren<QWidget*>()) {
    if (const auto* box = qobject_cast<const QGroupBox*>(w)) out.push_back(box->title().toStdString());
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
      out.push_back(button->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString());
    if (const auto* label = qobject_cast<const QLabel*>(w)) out.push_back(label->text().toStdString());
    out.push_back(w->accessibleName().toStdString());
  }
  return out;
}

class SettingsPointers : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.defaults.setInteger("Kestro.onboardingVersion", 4);
    rig.defaults.setString("Kestro.llmAccessMode", "kestro_managed");
    rig.storeSession();
    delegate = rig.makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(testing::waitUntil([&] { return delegate->launchDecisionResolved(); }));
    testing::drainQueued();
    delegate->openSettings();
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    testing::drainQueued();
  }
  SettingsView& view() { return delegate->settingsWindow()->view(); }

  testing::ShellRig rig;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(SettingsPointers, EverySettingsPathOfTheProgramLeadsToAPlaceTheWindowHas) {
  std::map<std::string, std::vector<std::string>> panes;
  for (SettingsPane pane : kAllSettingsPanes) panes[std::string(title(pane))] = textsOf(*view().pane(pane));
  auto inPane = [&](const std::string& pane, const std::string& step) {
    for (const std::string& text : panes.at(pane))
      if (text.starts_with(step)) return true;
    return false;
  };

  int pointers = 0;
  for (const testing::ProgramText& t : testing::programTexts(testing::sourceFolders().root)) {
    const std::string where = t.file + ":" + std::to_string(t.line) + ": \u00ab" + t.text + "\u00bb";
    EXPECT_EQ(t.text.find("Spending pane"), std::string::npos) << where << ": no pane is named so in the sidebar";
    const std::string start = "Settings" + std::string(kArrow);
    for (std::size_t at = t.text.find(start); at != std::string::npos; at = t.text.find(start, at + 1)) {
      if (at >= 7 && t.text.compare(at - 7, 7, "System ") == 0) continue;  // another system's, refused elsewhere
      ++pointers;
      const std::vector<std::string> steps = pathAt(t.text, at + start.size());
      const std::string& pane = steps.front();
      if (!panes.contains(pane)) {
        ADD_FAILURE() << where << ": no pane \u201c" << pane << "\u201d";
        continue;
      }
      if (pane == title(SettingsPane::spending))
        EXPECT_NE(t.text.find(kSpendingWay, at), std::string::npos) << where << ": Spending has no row; say where it opens";
      for (std::size_t k = 1; k < steps.size(); ++k)
        EXPECT_TRUE(inPane(pane, steps[k])) << where << ": \u201c" << steps[k] << "\u201d is not in " << pane;
    }
  }
  EXPECT_GE(pointers, 15) << "the texts' pointers were not found";
}

TEST_F(SettingsPointers, BrainAndSearchOffersOneSignOut) {
  view().select(SettingsPane::brain);
  testing::drainQueued();
  auto* brain = static_cast<BrainPane*>(view().pane(SettingsPane::brain));
  ASSERT_TRUE(brain->managedSections()->isVisibleTo(brain)) << "the account's sections";
  ASSERT_NE(brain->accountCard(), nullptr);
  std::vector<std::string> signOuts;
  for (QPushButton* b : brain->findChildren<QPushButton*>())
    if (b->text().startsWith(QStringLiteral("Sign out")) && b->isVisibleTo(brain)) signOuts.push_back(b->text().toStdString());
  EXPECT_EQ(signOuts.size(), 1u);
  // A picture of the account's sections, for a look.
  if (const QByteArray dir = qgetenv("KESTRO_SETTINGS_SNAPSHOT_DIR"); !dir.isEmpty()) {
    QDir().mkpath(QString::fromUtf8(dir));
    brain->managedSections()->grab().save(QString::fromUtf8(dir) + QStringLiteral("/brain-signed-in.png"));
  }
}

// An address that is not one, given to "Save URL" with an account signed in: refused in a
// sentence under the buttons, and nothing stored.
TEST_F(SettingsPointers, SaveURLRefusesAnAddressThatIsNotOneInASentence) {
  view().select(SettingsPane::brain);
  testing::drainQueued();
  auto* brain = static_cast<BrainPane*>(view().pane(SettingsPane::brain));
  const std::optional<std::string> stored = rig.defaults.stringValue("Kestro.kestroAPIBaseURL");
  QPushButton* save = nullptr;
  for (QPushButton* b : brain->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Save URL") && b->isVisibleTo(brain)) save = b;
  ASSERT_NE(save, nullptr) << "no Save URL beside the signed-in account";
  // As typed: the field's edit marks it a draft.
  brain->addressField()->setText(QStringLiteral("kestro dot app"));
  emit brain->addressField()->textEdited(brain->addressField()->text());
  save->click();
  testing::drainQueued();
  ASSERT_TRUE(brain->accountStatus()->isVisibleTo(brain)) << "the refusal is not shown";
  EXPECT_EQ(brain->accountStatus()->text().toStdString(),
            "Kestro API URL: enter an address that starts with https:// (plain http:// only for a service on this "
            "computer).");
  EXPECT_EQ(brain->addressField()->text(), QStringLiteral("kestro dot app")) << "the draft stays to be corrected";
  EXPECT_EQ(rig.defaults.stringValue("Kestro.kestroAPIBaseURL"), stored);
  if (const QByteArray dir = qgetenv("KESTRO_SETTINGS_SNAPSHOT_DIR"); !dir.isEmpty()) {
    QDir().mkpath(QString::fromUtf8(dir));
    brain->managedSections()->grab().save(QString::fromUtf8(dir) + QStringLiteral("/brain-save-url-refused.png"));
  }
}

}  // namespace
}  // namespace kestro
