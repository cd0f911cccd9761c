/*
 * Checks the sentences, commands and keycaps that the ReachWords functions make out of a
 * DesktopReach. Three small builders supply the situations the wording turns on: gestures heard,
 * shortcuts bound by the desktop, and commands the user has to bind. The tests pass these plain
 * values in and compare whole strings where the wording is fixed, or look for fragments where only
 * a part matters.
 */
#include "core/shell/desktop_reach.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using ReachWords::PracticeGesture;

// The default member values already describe this case: gestures heard, a tray present, no
// shortcuts bound.
DesktopReach x11() { return {}; }
// No gestures, but the desktop has bound the shortcuts. Two empty strings stand for a desktop that
// bound them without saying which keys it chose.
DesktopReach portal(std::string talk = "Ctrl+Alt+K", std::string type = "Ctrl+Alt+Shift+K") {
  DesktopReach reach;
  reach.gesturesHeard = false;
  reach.family = DesktopFamily::kde;
  reach.shortcutsBound = true;
  reach.talkTrigger = std::move(talk);
  reach.typeTrigger = std::move(type);
  return reach;
}
// Neither gestures nor bound shortcuts, so needsOwnShortcuts() is true. The tray is off as well,
// which is the situation withoutTray() and noTrayLine() speak to.
DesktopReach ownShortcuts(DesktopFamily family, std::string program = "kestro") {
  DesktopReach reach;
  reach.gesturesHeard = false;
  reach.family = family;
  reach.trayHost = false;
  reach.program = std::move(program);
  return reach;
}

TEST(DesktopReach, TheCommandsToBindAreExactAndQuotedWhereAShellNeedsIt) {
  EXPECT_EQ(ownShortcuts(DesktopFamily::gnome).talkCommand(), "kestro --talk");
  EXPECT_EQ(ownShortcuts(DesktopFamily::gnome).typeCommand(), "kestro --type");
  EXPECT_EQ(ownShortcuts(DesktopFamily::gnome, "/opt/kestro/bin/kestro").talkCommand(), "/opt/kestro/bin/kestro --talk");
  // The space forces quotes, and they go around the path alone: with --type inside them a shell
  // would look for a program of that whole name.
  EXPECT_EQ(ownShortcuts(DesktopFamily::gnome, "/home/ann/My Apps/kestro").typeCommand(),
            "'/home/ann/My Apps/kestro' --type");
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // added and the quoting opened again: it's becomes 'it'\''s'. The doubled backslash here is only
  // C++ escaping.
  EXPECT_EQ(ownShortcuts(DesktopFamily::gnome, "/tmp/it's/kestro").talkCommand(), "'/tmp/it'\\''s/kestro' --talk");
  EXPECT_TRUE(ownShortcuts(DesktopFamily::gnome).needsOwnShortcuts());
  EXPECT_FALSE(portal().needsOwnShortcuts());
  EXPECT_FALSE(x11().needsOwnShortcuts());
}

// The gestures where Kestro hears them, the desktop's keys where it binds them, else the commands
// and where that desktop sets its shortcuts.
TEST(DesktopReach, SaysHowToTalkAndTypeInTheDesktopsWords) {
  EXPECT_EQ(ReachWords::talkAndType(x11()), "Double-tap Alt to talk and double-tap Ctrl to type.");
  EXPECT_EQ(ReachWords::talkAndType(portal()), "Press Ctrl+Alt+K to talk and Ctrl+Alt+Shift+K to type.");
  // With no keys known the sentence falls back to the shortcuts' names instead of leaving a gap
  // after "Press".
  EXPECT_EQ(ReachWords::talkAndType(portal("", "")),
            "Press the desktop's \u201cTalk to Kestro\u201d shortcut to talk and the desktop's \u201cType to "
            "Kestro\u201d shortcut to type.");
  struct Case {
    DesktopFamily family;
    const char* where;
    const char* launcher;
  };
  // Each row holds the fragments expected for one family. The wlroots row expects a file path,
  // since the shortcuts are lines in a configuration file there.
  const Case cases[] = {
      {DesktopFamily::gnome, "GNOME's Settings, under Keyboard \u2192 View and Customize Shortcuts \u2192 Custom Shortcuts",
       "Activities (press the Super key, then type Kestro)"},
      {DesktopFamily::kde, "KDE's System Settings, under Shortcuts \u2192 Add New \u2192 Command or Script",
       "the application launcher (search for Kestro)"},
      {DesktopFamily::wlroots, "~/.config/sway/config", "your application launcher"},
      {DesktopFamily::other, "your desktop's keyboard settings", "your desktop's application menu"},
  };
  for (const Case& c : cases) {
    const DesktopReach reach = ownShortcuts(c.family);
    SCOPED_TRACE(c.where);
    const std::string said = ReachWords::talkAndType(reach);
    EXPECT_NE(said.find("\u201ckestro --talk\u201d and \u201ckestro --type\u201d"), std::string::npos) << said;
    EXPECT_NE(said.find(c.where), std::string::npos) << said;
    const std::string back = ReachWords::withoutTray(reach);
    EXPECT_NE(back.find(c.launcher), std::string::npos) << back;
    // The tray-less text must hold the whole talkAndType() sentence word for word, so the two
    // cannot drift apart.
    EXPECT_NE(back.find(said), std::string::npos) << back;
    // The line on standard error points at nothing the session cannot see.
    const std::string line = ReachWords::noTrayLine(reach);
    EXPECT_EQ(line.find("double-tap"), std::string::npos) << line;
    EXPECT_NE(line.find(c.launcher), std::string::npos) << line;
  }
}

TEST(DesktopReach, TheTrayNamesTheGesturesOrTheShortcuts) {
  EXPECT_EQ(ReachWords::trayTooltip(x11()), "Kestro \u2014 double-tap Alt to start, hold Alt to talk, triple-tap to end");
  EXPECT_EQ(ReachWords::typeMenuTitle(x11()), "Type to Kestro (double-tap Ctrl)");
  EXPECT_EQ(ReachWords::trayTooltip(portal()),
            "Kestro \u2014 press Ctrl+Alt+K twice to start, hold it to talk, Ctrl+Alt+Shift+K to type");
  EXPECT_EQ(ReachWords::typeMenuTitle(portal()), "Type to Kestro (Ctrl+Alt+Shift+K)");
  // Without known keys the parentheses go too, rather than staying behind empty.
  EXPECT_EQ(ReachWords::typeMenuTitle(ownShortcuts(DesktopFamily::wlroots)), "Type to Kestro");
  EXPECT_EQ(ReachWords::trayTooltip(ownShortcuts(DesktopFamily::wlroots)).find("double-tap"), std::string::npos);
}

TEST(DesktopReach, ThePracticePagesShowTheDesktopsKeysOrTheCommandToBind) {
  const auto wake = ReachWords::practicePage(portal(), PracticeGesture::wake);
  // The trigger is split at its plus signs, one keycap for each part: "Ctrl+Alt+K" gives three.
  EXPECT_EQ(wake.keys, (std::vector<std::string>{"Ctrl", "Alt", "K"}));
  EXPECT_NE(wake.body.find("Press Ctrl+Alt+K twice"), std::string::npos) << wake.body;
  EXPECT_TRUE(wake.steps.empty());
  EXPECT_EQ(ReachWords::practicePage(portal(), PracticeGesture::type).keys,
            (std::vector<std::string>{"Ctrl", "Alt", "Shift", "K"}));
  // An empty trigger must give no keycaps at all, not a single blank one.
  EXPECT_TRUE(ReachWords::practicePage(portal("", ""), PracticeGesture::interrupt).keys.empty());

  struct Case {
    PracticeGesture gesture;
    const char* command;
  };
  // Wake and interrupt are both done with the talk shortcut, so they expect the same command; the
  // type page alone differs.
  for (const Case& c : {Case{PracticeGesture::wake, "kestro --talk"}, Case{PracticeGesture::interrupt, "kestro --talk"},
                        Case{PracticeGesture::type, "kestro --type"}}) {
    const auto page = ReachWords::practicePage(ownShortcuts(DesktopFamily::gnome), c.gesture);
    EXPECT_TRUE(page.keys.empty());
    // Fatal on purpose: the checks below index steps[0] and steps[1]. The first says where the
    // setting lives, the second carries the text to paste.
    ASSERT_EQ(page.steps.size(), 2u);
    EXPECT_NE(page.steps[0].text.find(ReachWords::whereShortcutsAreSet(DesktopFamily::gnome)), std::string::npos);
    EXPECT_EQ(page.steps[1].command, c.command);
    EXPECT_EQ(page.body.find("Alt to talk"), std::string::npos) << page.body;
    EXPECT_FALSE(page.title.empty());
    EXPECT_FALSE(page.success.empty());
  }
  EXPECT_TRUE(ReachWords::practicePage(portal(), PracticeGesture::wake).steps.empty());
}

// Each desktop's own place for its shortcuts, and on sway the lines to paste.
TEST(DesktopReach, TheBindingStepsAreTheDesktopsOwn) {
  // Keeps just the text to paste, in order. Steps that are only words have an empty command and
  // drop out, so their wording and number can change without failing these checks.
  auto commands = [](const std::vector<ReachWords::ReachStep>& steps) {
    std::vector<std::string> out;
    for (const auto& step : steps)
      if (!step.command.empty()) out.push_back(step.command);
    return out;
  };
  EXPECT_EQ(commands(ReachWords::bindingSteps(ownShortcuts(DesktopFamily::kde), true, true)),
            (std::vector<std::string>{"kestro --talk", "kestro --type"}));
  // Here the text to paste is a complete configuration line, key included, with the program's own
  // path inside it.
  EXPECT_EQ(commands(ReachWords::bindingSteps(ownShortcuts(DesktopFamily::wlroots, "/opt/k/kestro"), true, true)),
            (std::vector<std::string>{"bindsym $mod+k exec /opt/k/kestro --talk",
                                      "bindsym $mod+Shift+k exec /opt/k/kestro --type"}));
  // With talk false, no step may mention the talk command.
  EXPECT_EQ(commands(ReachWords::bindingSteps(ownShortcuts(DesktopFamily::other), false, true)),
            std::vector<std::string>{"kestro --type"});
  const auto kde = ReachWords::bindingSteps(ownShortcuts(DesktopFamily::kde), true, false);
  EXPECT_EQ(kde.front().text, "Open KDE's System Settings, under Shortcuts \u2192 Add New \u2192 Command or Script.");
}

}  // namespace
}  // namespace kestro
