// The walkthrough window, its pages and the settings list offscreen: what each page shows in each
// state, what its buttons do, the screen rectangle probe, and pictures of every page for a person
// to look at (written to KESTRO_ONBOARDING_SNAPSHOT_DIR when it is set).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "app/onboarding/accessibility_grant_row.h"
#include "app/onboarding/keycap_view.h"
#include "app/onboarding/onboarding_look.h"
#include "app/onboarding/onboarding_test_rig.h"
#include "app/onboarding/onboarding_view.h"
#include "app/onboarding/onboarding_window_controller.h"
#include "app/onboarding/permission_step_view.h"
#include "app/onboarding/permissions_settings_section.h"
#include "app/onboarding/screen_rect_probe.h"
#include "app/onboarding/shortcut_guide.h"
#include "app/testing/widget_texts.h"
#include "core/testing/foreign_system_words.h"
#include "platform/sim/sim_key_tap.h"

namespace kestro {
namespace {

using Step = OnboardingStep;
using State = PermissionState;
using testing::OnboardingRig;

void snapshot(QWidget& widget, const std::string& name) {
  const QByteArray dir = qgetenv("KESTRO_ONBOARDING_SNAPSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromUtf8(dir));
  widget.grab().save(QString::fromUtf8(dir) + "/" + QString::fromStdString(name) + ".png");
}

using testing::showsText;

// The walkthrough's command for the assistive technologies, as a step shows it.
const QString kSwitchOnCommand =
    PermissionStepsCard::shownText("gsettings set org.gnome.desktop.interface toolkit-accessibility true");
using testing::visibleTexts;

QPushButton* button(QWidget& root, const QString& text) {
  for (QPushButton* b : root.findChildren<QPushButton*>())
    if (b->isVisibleTo(&root) && b->text() == text) return b;
  return nullptr;
}

void settle() { testing::processEventsFor(std::chrono::milliseconds(30)); }

class OnboardingViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.permissions.set(PermissionKind::microphone, State::denied, "No sound server is running.");
    rig.permissions.set(PermissionKind::speech, State::notDetermined);
    rig.permissions.set(PermissionKind::accessibility, State::denied, "Assistive technologies are switched off.");
    rig.permissions.set(PermissionKind::screenRecording, State::denied, "This is a Wayland session.");
    rig.settings.setHasKestroSessionSaved(true);
    open();
  }
  void open() {
    controller = std::make_unique<OnboardingWindowController>(
        OnboardingWindowController::Services{{rig.services, rig.scheduler, [] { return true; }}, rig.screens},
        &rig.settings, [this] { ++rig.settingsOpened; });
    controller->showWindow();
    settle();
  }
  OnboardingModel& model() { return controller->model(); }
  QWidget& window() { return controller->window(); }
  OnboardingView& view() { return controller->view(); }
  void pressRight() {
    view().rightButton()->click();
    settle();
  }
  void look(const std::string& name, std::vector<std::string>* seen) {
    snapshot(window(), name);
    for (std::string& t : visibleTexts(window())) seen->push_back(std::move(t));
  }

  OnboardingRig rig;
  std::unique_ptr<OnboardingWindowController> controller;
};

TEST_F(OnboardingViewTest, EveryPageInEachOfItsStatesNamesOnlyThisDesktop) {
  std::vector<std::string> seen;
  EXPECT_EQ(window().windowTitle(), "Welcome to Kestro");
  EXPECT_EQ(window().size(), QSize(520, 560));
  EXPECT_FALSE(view().backButton()->isVisible());
  look("01-welcome", &seen);
  EXPECT_EQ(view().rightButton()->text(), "Get started");

  // Signed in: the sign-in step moves straight on to the microphone.
  pressRight();
  EXPECT_EQ(model().step(), Step::microphone);
  EXPECT_TRUE(showsText(window(), "Open Sound Settings"));
  EXPECT_TRUE(showsText(window(), "Connect a microphone or headset."));
  EXPECT_TRUE(showsText(window(), "No sound server is running."));
  EXPECT_EQ(view().rightButton()->text(), "Skip for now");
  EXPECT_FALSE(view().rightButton()->property("takesReturn").toBool());
  look("03-microphone-missing", &seen);
  button(window(), "Open Sound Settings")->click();
  settle();
  EXPECT_EQ(rig.workspace.openedPanels().size(), 1u);
  EXPECT_TRUE(showsText(window(), "Kestro is watching for it"));
  look("03-microphone-handed-off", &seen);
  rig.permissions.set(PermissionKind::microphone, State::granted);
  rig.scheduler.advance(1.0);
  settle();
  EXPECT_TRUE(showsText(window(), "Granted"));
  EXPECT_FALSE(model().handedOffToSystemSettings());
  EXPECT_EQ(view().rightButton()->text(), "Continue");
  EXPECT_TRUE(view().rightButton()->property("takesReturn").toBool());
  look("03-microphone-granted", &seen);

  pressRight();
  EXPECT_TRUE(showsText(window(), "Allow speech recognition"));
  look("04-speech-missing", &seen);
  rig.permissions.set(PermissionKind::speech, State::granted);
  rig.scheduler.advance(1.0);
  settle();
  look("04-speech-granted", &seen);

  // Kestro asks nothing for accessibility: the page says at once what is off and how the user
  // switches it on, and checking again keeps the window where it is.
  pressRight();
  EXPECT_FALSE(showsText(window(), "Allow accessibility"));
  EXPECT_FALSE(showsText(window(), "Open Accessibility Settings"));
  EXPECT_TRUE(showsText(window(), kSwitchOnCommand.toStdString()));
  EXPECT_TRUE(button(window(), PermissionStepsCard::kCopyTitle));
  EXPECT_TRUE(showsText(window(), "Assistive technologies are switched off."));
  look("05-accessibility-missing", &seen);
  button(window(), "Check again")->click();
  settle();
  EXPECT_FALSE(model().handedOffToSystemSettings());
  EXPECT_FALSE(showsText(window(), "Kestro is watching for it"));
  rig.permissions.set(PermissionKind::accessibility, State::granted);
  rig.scheduler.advance(1.0);
  settle();
  EXPECT_TRUE(showsText(window(), "Kestro can see and press things for you now."));
  look("05-accessibility-granted", &seen);

  pressRight();
  EXPECT_TRUE(showsText(window(), "Check again"));
  EXPECT_TRUE(showsText(window(), "Kestro sees the screen only in an X11 session."));
  EXPECT_TRUE(showsText(window(), "This is a Wayland session."));
  look("06-screen-missing", &seen);
  rig.permissions.set(PermissionKind::screenRecording, State::granted);
  rig.scheduler.advance(1.0);
  settle();
  EXPECT_TRUE(model().screenRecordingNeedsRelaunch());
  look("06-screen-granted", &seen);

  pressRight();
  EXPECT_TRUE(showsText(window(), "Allow location"));
  look("07-location-missing", &seen);
  rig.location.authorizationAnswer = LocationSharingControl::Authorization::deniedOrRestricted;
  button(window(), "Allow location")->click();
  rig.scheduler.advance(1.0);
  settle();
  EXPECT_TRUE(rig.settings.shareLocationEnabled());
  EXPECT_TRUE(showsText(window(), "Open Kestro Settings"));
  EXPECT_TRUE(showsText(window(), "Under Integrations, switch on \"Share my location\"."));
  look("07-location-denied", &seen);

  pressRight();  // Skip for now
  ASSERT_EQ(model().step(), Step::wakeGesture);
  EXPECT_TRUE(showsText(window(), "Waiting for you"));
  EXPECT_EQ(view().rightButton()->text(), "Skip");
  auto caps = view().page()->findChildren<KeycapView*>();
  ASSERT_EQ(caps.size(), 2);
  EXPECT_TRUE(caps[0]->isActive());
  EXPECT_TRUE(showsText(window(), "Double-tap the Alt key from anywhere."));
  look("08-wake-waiting", &seen);
  model().noteGesture(WakeGesture::optionDouble);
  settle();
  EXPECT_TRUE(showsText(window(), "That's the one! Next: how you actually talk to it."));
  EXPECT_EQ(view().rightButton()->text(), "Continue");
  caps = view().page()->findChildren<KeycapView*>();
  ASSERT_EQ(caps.size(), 2);
  EXPECT_TRUE(caps[0]->isSuccess());
  look("08-wake-done", &seen);
  rig.scheduler.advance(1.1);
  settle();

  ASSERT_EQ(model().step(), Step::sayHello);
  EXPECT_TRUE(showsText(window(), "Hold to talk"));
  EXPECT_TRUE(showsText(window(), "Think of it like a walkie-talkie"));
  look("09-hello-not-live", &seen);
  model().liveHelloAccessCheck = [] { return true; };
  rig.permissions.set(PermissionKind::speech, State::denied);  // any change rebuilds the page
  rig.scheduler.advance(1.0);
  settle();
  EXPECT_TRUE(showsText(window(), "Say hello \u2014 for real"));
  EXPECT_TRUE(showsText(window(), "This one's real: go ahead and say hello."));
  look("09-hello-live", &seen);
  model().noteLiveReplySpoken();
  settle();
  EXPECT_TRUE(showsText(window(), "That was your first conversation. Keep chatting, or continue."));
  look("09-hello-answered", &seen);

  pressRight();
  ASSERT_EQ(view().page()->findChildren<KeycapView*>().size(), 1);
  look("10-interrupt-waiting", &seen);
  pressRight();  // Skip
  ASSERT_EQ(model().step(), Step::typeGesture);
  look("11-type-waiting", &seen);
  pressRight();

  ASSERT_EQ(model().step(), Step::drawDemo);
  std::vector<Rect> rings;
  std::function<void()> finishDraw;
  model().runDrawDemo = [&](Rect rect, std::function<void()> completion) {
    rings.push_back(rect);
    finishDraw = std::move(completion);
  };
  QPushButton* showMe = button(window(), "Show me");
  ASSERT_TRUE(showMe);
  EXPECT_TRUE(testing::waitUntil([&] { return showMe->isEnabled(); }));
  look("12-draw-ready", &seen);
  showMe->click();
  settle();
  ASSERT_EQ(rings.size(), 1u);
  ASSERT_TRUE(view().drawTargetProbe());
  EXPECT_EQ(rings[0], *view().drawTargetProbe()->topLeftScreenRect());
  EXPECT_TRUE(showsText(window(), "Watch the swarm\u2026"));
  look("12-draw-running", &seen);
  finishDraw();
  rig.scheduler.runDue();
  settle();
  EXPECT_TRUE(showsText(window(), "That swarm is how Kestro points things out anywhere on your screen."));
  EXPECT_TRUE(showsText(window(), "Show me again"));
  look("12-draw-shown", &seen);

  pressRight();
  model().runSettingsTour = [](std::function<void()> completion) { completion(); };
  look("13-tour", &seen);
  button(window(), "Show me")->click();
  rig.scheduler.runDue();
  settle();
  EXPECT_TRUE(showsText(window(), "That glowing ring is how Kestro points things out for you, too."));
  look("13-tour-shown", &seen);

  pressRight();
  look("14-first-asks", &seen);
  EXPECT_EQ(view().page()->findChildren<QLabel*>(QStringLiteral("prompt")).size(), 3);

  pressRight();
  ASSERT_EQ(model().step(), Step::done);
  EXPECT_TRUE(showsText(window(), "Finish and restart Kestro"));
  EXPECT_EQ(view().rightButton()->text(), "Finish");
  look("15-done-with-restart", &seen);

  for (const std::string& text : seen) EXPECT_FALSE(testing::foreignSystemWord(text)) << text;

  int closes = 0;
  QObject::connect(controller.get(), &OnboardingWindowController::windowClosed, [&] { ++closes; });
  pressRight();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(window().isVisible());
  EXPECT_EQ(rig.defaults.integerValue("Kestro.onboardingVersion"), 4);
}

// A Wayland desktop hears no bare modifier: the practice pages wait for the talk and type
// shortcuts instead, which the user binds to Kestro's commands where the desktop has no shortcuts
// portal; where it has one, its keys. Without a tray, the first page, the tour and the closing
// page say how to reach Kestro.
TEST_F(OnboardingViewTest, WhereNoGestureIsHeardThePracticePagesWaitForTheShortcuts) {
  DesktopReach gnome;
  gnome.gesturesHeard = false;
  gnome.family = DesktopFamily::gnome;
  gnome.trayHost = false;
  model().setDesktopReach(gnome);
  settle();
  ASSERT_EQ(model().step(), Step::welcome);
  EXPECT_TRUE(showsText(window(), "This desktop has no tray for Kestro's icon. To bring Kestro back, open it from "
                                  "Activities (press the Super key, then type Kestro)."));
  EXPECT_TRUE(showsText(window(), "you'll learn Kestro by doing: your talk and type shortcuts,"));
  snapshot(window(), "wayland-welcome-without-a-tray");
  while (model().step() != Step::wakeGesture) model().next();
  settle();
  EXPECT_TRUE(showsText(window(), "Give Kestro a shortcut"));
  EXPECT_TRUE(showsText(window(), "Waiting for you"));
  EXPECT_FALSE(showsText(window(), "Double-tap the Alt key from anywhere."));
  EXPECT_TRUE(view().page()->findChildren<KeycapView*>().isEmpty());
  auto commands = view().page()->findChildren<StepCommandText*>();
  ASSERT_EQ(commands.size(), 1);
  EXPECT_EQ(commands[0]->command(), "kestro --talk");
  EXPECT_TRUE(showsText(window(), PermissionStepsCard::shownText(
                                      "Open GNOME's Settings, under Keyboard \u2192 View and Customize Shortcuts \u2192 "
                                      "Custom Shortcuts, and press Add Shortcut.")
                                      .toStdString()));
  QPushButton* copy = button(window(), PermissionStepsCard::kCopyTitle);
  ASSERT_TRUE(copy);
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kestro --talk");
  snapshot(window(), "wayland-wake-own-shortcut");
  // The user's shortcut runs `kestro --talk`, which the monitor turns into the start it observes.
  model().noteGesture(WakeGesture::optionDouble);
  settle();
  EXPECT_TRUE(showsText(window(), "That's the one! Next: how you actually talk to it."));
  model().next();
  while (model().step() != Step::typeGesture) model().next();
  settle();
  commands = view().page()->findChildren<StepCommandText*>();
  ASSERT_EQ(commands.size(), 1);
  EXPECT_EQ(commands[0]->command(), "kestro --type");
  snapshot(window(), "wayland-type-own-shortcut");

  // The desktop's portal answered after all (KDE): its keys, on the caps, at once.
  DesktopReach kde = gnome;
  kde.family = DesktopFamily::kde;
  kde.shortcutsBound = true;
  kde.talkTrigger = "Ctrl+Alt+K";
  kde.typeTrigger = "Ctrl+Alt+Shift+K";
  model().setDesktopReach(kde);
  settle();
  EXPECT_TRUE(showsText(window(), "In a meeting? Press Ctrl+Alt+Shift+K and a text field opens"));
  EXPECT_TRUE(view().page()->findChildren<StepCommandText*>().isEmpty());
  QStringList keys;
  for (KeycapView* cap : view().page()->findChildren<KeycapView*>()) keys << cap->key();
  EXPECT_EQ(keys, (QStringList{"Ctrl", "Alt", "Shift", "K"}));
  model().noteGesture(WakeGesture::controlDouble);
  settle();
  EXPECT_TRUE(showsText(window(), "Perfect. Ctrl+Alt+Shift+K toggles typing"));
  snapshot(window(), "wayland-type-portal-shortcut");

  while (model().step() != Step::settingsTour) model().next();
  settle();
  EXPECT_TRUE(showsText(window(), "Kestro lives in your application menu"));
  EXPECT_FALSE(button(window(), "Show me"));
  while (model().step() != Step::done) model().next();
  settle();
  EXPECT_TRUE(showsText(window(), "hold Ctrl+Alt+K"));
  EXPECT_FALSE(showsText(window(), "Alt Alt"));
  EXPECT_TRUE(showsText(window(), "open it from the application launcher (search for Kestro)"));
  snapshot(window(), "wayland-done");
}

// Settings → General's wake shortcut where no gesture is heard: the desktop's own keys, or the
// steps that bind both commands, each ready to copy.
TEST(ShortcutGuide, NamesTheDesktopsKeysOrTheStepsThatBindBothCommands) {
  testing::ensureCoreApplication();
  DesktopReach sway;
  sway.gesturesHeard = false;
  sway.family = DesktopFamily::wlroots;
  ShortcutGuide own(sway);
  own.resize(480, own.sizeHint().height());
  QStringList commands;
  for (StepCommandText* command : own.findChildren<StepCommandText*>()) commands << command->command();
  EXPECT_EQ(commands, (QStringList{"bindsym $mod+k exec kestro --talk", "bindsym $mod+Shift+k exec kestro --type"}));
  EXPECT_TRUE(showsText(own, "Kestro can't hear a double-tap of Alt or Ctrl"));
  snapshot(own, "settings-wake-shortcut-sway");

  DesktopReach kde = sway;
  kde.family = DesktopFamily::kde;
  kde.shortcutsBound = true;
  kde.talkTrigger = "Meta+K";
  kde.typeTrigger = "Meta+Shift+K";
  ShortcutGuide bound(kde);
  EXPECT_TRUE(bound.findChildren<StepCommandText*>().isEmpty());
  EXPECT_TRUE(showsText(bound, "Press Meta+K to talk and Meta+Shift+K to type."));
  snapshot(bound, "settings-wake-shortcut-portal");
}

TEST_F(OnboardingViewTest, TheSignInPageWithoutASessionAndTheLevelByStep) {
  rig.settings.setHasKestroSessionSaved(false);
  EXPECT_TRUE(controller->isOnTop());
  pressRight();
  EXPECT_EQ(model().step(), Step::signIn);
  EXPECT_TRUE(showsText(window(), "If this looks wrong, quit Kestro and open it again"));
  EXPECT_EQ(view().rightButton()->text(), "Skip for now");
  EXPECT_TRUE(view().rightButton()->property("takesReturn").toBool());
  snapshot(window(), "02-signed-in-no-session");
  pressRight();
  EXPECT_FALSE(controller->isOnTop());
  for (int i = 0; i < 5; ++i) pressRight();
  EXPECT_EQ(model().step(), Step::wakeGesture);
  EXPECT_TRUE(controller->isOnTop());
  // The window manager's close reaches the model once; a practice step goes back to welcome.
  int closes = 0;
  QObject::connect(controller.get(), &OnboardingWindowController::windowClosed, [&] { ++closes; });
  window().close();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(model().step(), Step::welcome);
  EXPECT_FALSE(model().isPolling());
}

// No location service on this computer (Linux): the walkthrough's location page and the settings
// list show location grey with the one sentence why, offer nothing to fix, and the walkthrough
// moves on with Return like past a granted permission.
TEST_F(OnboardingViewTest, LocationThisComputerCannotGiveIsGreyWithItsReasonAndHoldsNothing) {
  rig.location.authorizationAnswer = LocationSharingControl::Authorization::unavailable;
  rig.scheduler.advance(1.0);
  settle();
  const std::string why = PermissionTexts::unavailableText(PermissionKind::location);
  EXPECT_NE(why.find("Not available on this computer"), std::string::npos);
  while (model().step() != Step::location) model().next();
  settle();
  EXPECT_EQ(model().permissionState(PermissionKind::location), State::unavailable);
  EXPECT_TRUE(showsText(window(), why));
  EXPECT_FALSE(showsText(window(), "Allow location"));
  EXPECT_FALSE(showsText(window(), "Open Kestro Settings"));
  EXPECT_EQ(view().page()->findChildren<QPushButton*>().size(), 0);
  auto* icon = view().page()->findChild<OnboardingLook::SymbolView*>();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->colour(), OnboardingLook::secondary());
  EXPECT_EQ(view().rightButton()->text(), "Continue");
  EXPECT_TRUE(view().rightButton()->property("takesReturn").toBool());
  snapshot(window(), "07-location-unavailable");
  for (const std::string& text : visibleTexts(window())) EXPECT_FALSE(testing::foreignSystemWord(text)) << text;
  pressRight();
  EXPECT_EQ(model().step(), Step::wakeGesture);

  PermissionsSettingsSection section(rig.services, &rig.settings, rig.scheduler);
  section.resize(520, 560);
  section.show();
  settle();
  EXPECT_EQ(section.store().state(PermissionKind::location), State::unavailable);
  QWidget* row = section.findChild<QWidget*>(QStringLiteral("location"));
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->findChild<QPushButton*>());
  EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("description"))->text().toStdString(), why);
  auto* mark = row->findChild<OnboardingLook::SymbolView*>(QStringLiteral("mark"));
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->name(), "minus.circle.fill");
  EXPECT_EQ(mark->colour(), OnboardingLook::secondary());
  snapshot(section, "20-settings-permissions-location-unavailable");

  // Where a location service exists, location is an ordinary missing permission again.
  rig.location.authorizationAnswer = LocationSharingControl::Authorization::notDetermined;
  rig.scheduler.advance(1.5);
  settle();
  QPushButton* allow = nullptr;
  for (QWidget* r : section.findChildren<QWidget*>(QStringLiteral("location")))
    if (r->isVisibleTo(&section)) allow = r->findChild<QPushButton*>(QStringLiteral("action"));
  ASSERT_TRUE(allow);
  EXPECT_EQ(allow->text(), "Allow location");
}

// The practice page's waiting spinner and breathing caps move only while the window can be
// seen: a window minimised, or closed and kept, costs no frames.
TEST_F(OnboardingViewTest, ThePracticePagesAnimationsStopWhileTheWindowCannotBeSeen) {
  for (int i = 0; i < 10 && model().step() != Step::wakeGesture; ++i) pressRight();
  ASSERT_EQ(model().step(), Step::wakeGesture);
  const QList<OnboardingLook::Spinner*> spinners = window().findChildren<OnboardingLook::Spinner*>();
  std::vector<KeycapView*> caps;
  for (KeycapView* cap : window().findChildren<KeycapView*>())
    if (cap->isActive() && !cap->isSuccess()) caps.push_back(cap);
  ASSERT_FALSE(spinners.empty());
  ASSERT_FALSE(caps.empty());
  auto moving = [&] {
    for (OnboardingLook::Spinner* s : spinners)
      if (!s->isSpinning()) return false;
    for (KeycapView* c : caps)
      if (!c->isBreathing()) return false;
    return true;
  };
  auto still = [&] {
    for (OnboardingLook::Spinner* s : spinners)
      if (s->isSpinning()) return false;
    for (KeycapView* c : caps)
      if (c->isBreathing()) return false;
    return true;
  };
  EXPECT_TRUE(testing::waitUntil(moving));
  window().showMinimized();
  EXPECT_TRUE(testing::waitUntil(still)) << "minimised";
  window().showNormal();
  EXPECT_TRUE(testing::waitUntil(moving));
  window().hide();
  EXPECT_TRUE(testing::waitUntil(still)) << "hidden";
}

// A cap names its key as a PC keyboard prints it, on the cap itself. While it breathes it is
// repainted only when its breath reaches another of its drawn steps, never on every frame of the
// animation clock: one repaint for each step of a breath up and one for each step down.
TEST_F(OnboardingViewTest, ABreathingCapNamesItsKeyAndRepaintsOnlyWhenItsStepChanges) {
  for (int i = 0; i < 10 && model().step() != Step::wakeGesture; ++i) pressRight();
  ASSERT_EQ(model().step(), Step::wakeGesture);
  const QList<KeycapView*> caps = view().page()->findChildren<KeycapView*>();
  ASSERT_EQ(caps.size(), 2);
  EXPECT_EQ(caps[0]->key(), "Alt");
  EXPECT_EQ(caps[0]->accessibleName(), "Alt");
  ASSERT_TRUE(testing::waitUntil([&] { return caps[0]->isBreathing(); }));

  // The name is drawn on the cap: text-coloured pixels inside the cap's square.
  const QImage cap = caps[0]->grab().toImage();
  const QColor text = caps[0]->palette().color(QPalette::WindowText);
  int inked = 0;
  for (int y = cap.height() / 3; y < 2 * cap.height() / 3; ++y)
    for (int x = cap.width() / 4; x < 3 * cap.width() / 4; ++x) {
      const QColor c = cap.pixelColor(x, y);
      if (std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) + std::abs(c.blue() - text.blue()) < 60)
        ++inked;
    }
  EXPECT_GT(inked, 20) << "no name on the cap";

  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  caps[0]->installEventFilter(&counter);
  QElapsedTimer clock;
  clock.start();
  testing::processEventsFor(std::chrono::milliseconds(2800));  // two breaths
  const double breaths = clock.elapsed() / 1400.0;
  caps[0]->removeEventFilter(&counter);
  EXPECT_GT(counter.paints, 0) << "the cap did not move";
  EXPECT_LE(counter.paints, static_cast<int>(std::ceil(breaths)) * 2 * (KeycapView::kBreathSteps - 1) + 4)
      << "repainted on frames that showed nothing new";
}

TEST(OnboardingWindowPlacement, AsideOnlyOnWideWorkAreasAndAlwaysVerticallyCentred) {
  struct Case {
    QRect area;
    bool aside;
    QPoint expected;
  };
  const QSize frame(520, 584);
  for (const Case& c : {Case{QRect(0, 0, 1440, 900), true, QPoint(24, 158)},
                        Case{QRect(0, 0, 1440, 900), false, QPoint(460, 158)},
                        Case{QRect(0, 0, 1288, 800), true, QPoint(24, 108)},
                        Case{QRect(0, 0, 1280, 800), true, QPoint(380, 108)},
                        Case{QRect(100, 30, 1440, 870), true, QPoint(124, 173)}})
    EXPECT_EQ(OnboardingWindowController::placement(c.area, frame, c.aside), c.expected);
}

TEST(ScreenRectProbe, MeasuresFromThePrimaryDisplaysTopLeft) {
  testing::ensureCoreApplication();
  // The primary display sits below another one on the window system.
  platform::SimScreens screens({platform::SimScreens::screen(Rect{0, 0, 1440, 900}, 1, 1, true),
                                platform::SimScreens::screen(Rect{0, -900, 1440, 900}, 1, 2)});
  auto primary = screens.screens();
  primary[0].pixelOrigin = Point{0, 900};
  primary[1].pixelOrigin = Point{0, 0};
  screens.setScreens(primary);
  QWidget window;
  auto* probe = new ScreenRectProbe(screens, &window);
  probe->setGeometry(0, 0, 120, 40);
  EXPECT_FALSE(probe->topLeftScreenRect());  // not in a shown window
  window.setGeometry(10, 100, 200, 1000);
  window.show();
  ASSERT_TRUE(testing::waitUntil([&] { return window.mapToGlobal(QPoint(0, 0)).y() == 100; }));
  EXPECT_EQ(probe->topLeftScreenRect(), (Rect{10, -800, 120, 40}));
  probe->move(0, 850);  // root y 950
  EXPECT_EQ(probe->topLeftScreenRect(), (Rect{10, 50, 120, 40}));
  probe->resize(0, 40);
  EXPECT_FALSE(probe->topLeftScreenRect());
}

// On a desktop that shows Kestro only its own windows, the list goes on with the desktop's own
// services: whether each is offered, whether consent was given, and how to give it; a consent
// given at the desktop's prompt shows without a permission changing.
TEST(PermissionsSettingsSection, TheDesktopsOwnServicesFollowThePermissions) {
  OnboardingRig rig;
  std::vector<platform::DesktopServiceReading> readings = {
      {"Pressing keys, clicking and typing in other applications",
       "the remote-desktop portal (org.freedesktop.portal.RemoteDesktop)", true,
       "Not asked yet: the desktop asks in its own dialog the first time Kestro acts on another application.",
       "Allow it in the desktop's dialog."},
      {"Seeing the screen (screenshots, what you ask it to look at, the highlights)", "", false,
       "This desktop offers none: neither the screenshot portal nor a screen cast.", ""}};
  rig.services.desktopServices = [&] { return readings; };
  PermissionsSettingsSection section(rig.services, &rig.settings, rig.scheduler);
  section.resize(520, 760);
  section.show();
  settle();
  EXPECT_TRUE(showsText(section, "On this desktop"));
  EXPECT_TRUE(showsText(section, "Through the remote-desktop portal (org.freedesktop.portal.RemoteDesktop)."));
  EXPECT_TRUE(showsText(section, "This desktop offers none: neither the screenshot portal nor a screen cast."));
  const auto rows = section.findChildren<QWidget*>(QStringLiteral("desktopService"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->findChild<OnboardingLook::SymbolView*>(QStringLiteral("mark"))->name(), "checkmark.circle.fill");
  EXPECT_EQ(rows[1]->findChild<OnboardingLook::SymbolView*>(QStringLiteral("mark"))->name(), "minus.circle.fill");
  section.resize(520, std::max(760, section.heightForWidth(520)));
  settle();
  snapshot(section, "20-settings-permissions-desktop-services");

  readings[0].consent = "Given.";
  EXPECT_TRUE(testing::waitUntil([&] { return showsText(section, "Given."); }, std::chrono::seconds(5)));
}

TEST(PermissionsSettingsSection, RowsFollowTheStoreAndOfferTheWalkthroughsButtons) {
  OnboardingRig rig;
  rig.permissions.set(PermissionKind::microphone, State::denied);
  rig.permissions.set(PermissionKind::accessibility, State::denied, "The accessibility bus isn't answering.");
  rig.permissions.set(PermissionKind::screenRecording, State::denied, "This session has no X11 display.");
  PermissionsSettingsSection section(rig.services, &rig.settings, rig.scheduler);
  section.resize(520, 560);
  section.show();
  settle();
  auto rowButton = [&](PermissionKind kind) -> QPushButton* {
    // Replaced rows linger hidden until the event loop deletes them.
    for (QWidget* row : section.findChildren<QWidget*>(QString::fromUtf8(rawValue(kind).data())))
      if (row->isVisibleTo(&section)) return row->findChild<QPushButton*>(QStringLiteral("action"));
    return nullptr;
  };
  EXPECT_TRUE(showsText(section, "Control your computer (Accessibility)"));
  EXPECT_TRUE(showsText(section, "Without this, Kestro can't hear you at all."));
  EXPECT_FALSE(rowButton(PermissionKind::speech));
  // As tall as it asks for, as in the settings pane's scroller.
  section.resize(520, std::max(560, section.heightForWidth(520)));
  settle();
  snapshot(section, "20-settings-permissions");

  // Kestro asks nothing for accessibility: checking again is all there is to press, under the
  // walkthrough's own steps that say how to switch it on.
  ASSERT_TRUE(rowButton(PermissionKind::accessibility));
  EXPECT_EQ(rowButton(PermissionKind::accessibility)->text(), "Check again");
  EXPECT_TRUE(showsText(section, kSwitchOnCommand.toStdString()));
  EXPECT_TRUE(button(section, PermissionStepsCard::kCopyTitle));
  EXPECT_TRUE(showsText(section, "Come back here"));

  // Refused before: the settings program opens without a new request.
  EXPECT_EQ(rowButton(PermissionKind::microphone)->text(), "Open Sound Settings");
  rowButton(PermissionKind::microphone)->click();
  settle();
  ASSERT_EQ(rig.workspace.openedPanels().size(), 1u);
  EXPECT_EQ(rig.workspace.openedPanels()[0].arguments, std::vector<std::string>{"sound"});
  EXPECT_EQ(rowButton(PermissionKind::screenRecording)->text(), "Check again");

  rowButton(PermissionKind::location)->click();
  EXPECT_TRUE(rig.settings.shareLocationEnabled());
  settle();
  // The desktop's reason shows under a missing permission, in the walkthrough's words.
  EXPECT_TRUE(showsText(section, "The accessibility bus isn't answering."));

  for (const std::string& text : visibleTexts(section)) EXPECT_FALSE(testing::foreignSystemWord(text)) << text;

  // Hidden (its window closed or minimised, its pane left), the list asks nothing and holds no
  // peer, from the moment it is hidden (before the event loop could run a pass that came due);
  // shown again it asks at once.
  EXPECT_TRUE(section.store().isPolling());
  EXPECT_EQ(rig.permissions.holds(), 1);
  section.hide();
  const int passesWhenHidden = section.store().passes();
  rig.scheduler.advance(1.5);  // a pass due before the event loop has run again
  EXPECT_EQ(section.store().passes(), passesWhenHidden) << "a hidden list polled";
  settle();
  EXPECT_FALSE(section.store().isPolling());
  EXPECT_EQ(rig.permissions.holds(), 0);
  const int passes = section.store().passes();
  const int refreshes = rig.permissions.refreshes();
  rig.scheduler.advance(15.0);
  EXPECT_EQ(section.store().passes(), passes);
  EXPECT_EQ(rig.permissions.refreshes(), refreshes);
  section.show();
  settle();
  EXPECT_EQ(section.store().passes(), passes + 1);
  EXPECT_EQ(rig.permissions.holds(), 1);
  section.setWindowState(Qt::WindowMinimized);
  rig.scheduler.advance(1.5);
  EXPECT_EQ(section.store().passes(), passes + 1) << "a minimised list polled";
  settle();
  EXPECT_FALSE(section.store().isPolling());
  section.setWindowState(Qt::WindowNoState);
  settle();
  EXPECT_TRUE(section.store().isPolling());

  // Fixed elsewhere: green within a poll, with nothing clicked.
  int published = 0;
  QObject::connect(&section.store(), &PermissionStatusStore::statesChanged, [&] { ++published; });
  rig.scheduler.advance(3.0);
  EXPECT_EQ(published, 0);
  rig.permissions.set(PermissionKind::microphone, State::granted);
  rig.scheduler.advance(1.5);
  settle();
  EXPECT_EQ(published, 1);
  EXPECT_FALSE(rowButton(PermissionKind::microphone));
  EXPECT_TRUE(showsText(section, "Kestro can hear you during a session."));
}

// The command of the accessibility steps never breaks inside a word, whatever the width it gets.
TEST(PermissionStepsCard, ACommandNeverBreaksInsideAWord) {
  testing::ensureCoreApplication();
  const std::vector<PermissionStep> steps =
      PermissionFlow::callToAction(PermissionKind::accessibility, false, false, std::nullopt,
                                   AccessibilityStatus::switchedOff)
          .steps;
  for (int width : {220, 260, 300, 340, 380, 420, 460, 520}) {
    SCOPED_TRACE(width);
    PermissionStepsCard card(steps);
    card.setFixedWidth(width);
    card.resize(width, card.heightForWidth(width));  // as tall as it asks for, as in a page
    card.show();
    settle();
    bool sawCommand = false;
    for (StepCommandText* command : card.findChildren<StepCommandText*>(QStringLiteral("command"))) {
      // The lines as the command's own view laid them out at the width it was given.
      QStringList lines;
      for (QTextBlock block = command->document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i)
          lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
      }
      if (!command->toPlainText().contains(QStringLiteral("toolkit"))) continue;
      sawCommand = true;
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [](const QString& l) { return l.contains(QString::fromUtf8("toolkit\u2011accessibility")); }))
          << lines.join(QStringLiteral(" | ")).toStdString();
      // At the widths the walkthrough, the settings list and the tap-to-wake row give the steps,
      // every line shows whole: the view is as tall as its lines and as wide as its longest word.
      if (width >= 340) {
        EXPECT_GE(command->height(), static_cast<int>(command->document()->size().height()));
        EXPECT_GE(command->viewport()->width(), static_cast<int>(command->document()->idealWidth()));
      }
    }
    EXPECT_TRUE(sawCommand);
    if (width == 260) snapshot(card, "22-steps-narrow");
  }
}

// A step's command can be copied as it is to be run: its Copy button puts it on the clipboard,
// and a selection of it copies with plain hyphens, though it shows hyphens that never break a
// line. (The walkthrough's page, the settings list and the tap-to-wake row show this card.)
TEST(PermissionStepsCard, ACommandIsCopiedByItsButtonAndFromASelection) {
  testing::ensureCoreApplication();
  const std::string command = "gsettings set org.gnome.desktop.interface toolkit-accessibility true";
  struct Case {
    AccessibilityStatus status;
    std::string command;
  };
  for (const Case& c : {Case{AccessibilityStatus::switchedOff, command},
                        Case{AccessibilityStatus::notAnswering, "sudo apt install at-spi2-core"}}) {
    SCOPED_TRACE(c.command);
    // Inside a page's column, as the walkthrough, the settings list and the tap-to-wake row hold it.
    QWidget page;
    page.setFixedWidth(360);
    auto* column = new QVBoxLayout(&page);
    auto* cardInPage = new PermissionStepsCard(
        PermissionFlow::callToAction(PermissionKind::accessibility, false, false, std::nullopt, c.status).steps);
    column->addWidget(cardInPage);
    column->addStretch(1);
    PermissionStepsCard& card = *cardInPage;
    page.resize(360, 400);
    page.show();
    settle();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("something else"));
    auto* copy = card.findChild<QPushButton*>(QStringLiteral("copy"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), PermissionStepsCard::kCopyTitle);
    copy->click();
    EXPECT_EQ(clipboard->text().toStdString(), c.command);
    EXPECT_EQ(copy->text(), PermissionStepsCard::kCopiedTitle);
    settle();
    EXPECT_GE(copy->width(), copy->sizeHint().width()) << "the button's new word is cut";
    EXPECT_GE(copy->height(), copy->sizeHint().height()) << "the button's word is cut";
    auto* shown = card.findChild<StepCommandText*>(QStringLiteral("command"));
    ASSERT_TRUE(shown);
    EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())) << "the command's lines are cut";
    EXPECT_GE(shown->width(), shown->minimumSizeHint().width()) << "the command's longest word is cut";

    // Selected and copied as a person does (all of it, then the copy keys).
    clipboard->setText(QStringLiteral("something else"));
    auto* field = card.findChild<StepCommandText*>(QStringLiteral("command"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text().toStdString(), c.command);
    EXPECT_EQ(field->toPlainText(), PermissionStepsCard::shownText(c.command));
    // Part of it: a part of the command, hyphens and all.
    QTextCursor cursor = field->textCursor();
    const int from = field->toPlainText().indexOf(QChar(0x2011)) - 2;
    if (from >= 0) {
      cursor.setPosition(from);
      cursor.setPosition(from + 5, QTextCursor::KeepAnchor);
      field->setTextCursor(cursor);
      field->copy();
      EXPECT_EQ(clipboard->text().toStdString(), c.command.substr(static_cast<std::size_t>(from), 5));
    }
  }
}

// The tap-to-wake row says what the permission list says: green only while accessibility is on;
// without the keyboard's watch, that tap-to-wake needs it, with the X11 step; with only the
// assistive technologies off, that reason and that tap-to-wake works without them. It reads
// while it is on screen, not while hidden.
TEST(AccessibilityGrantRow, SaysWhatTheListSaysWithWhatTapToWakeNeeds) {
  testing::ensureCoreApplication();
  ManualScheduler scheduler;
  platform::SimKeyTapService keys;
  platform::SimPermissions permissions;
  keys.setTrusted(false);
  permissions.set(PermissionKind::accessibility, State::denied, "This is a Wayland session.");
  AccessibilityGrantRow row(keys, permissions, scheduler);
  row.resize(480, 160);
  row.show();
  settle();
  EXPECT_TRUE(showsText(row, AccessibilityGrantRow::kRequiredText));
  EXPECT_TRUE(showsText(row, "the simulated desktop is untrusted"));
  EXPECT_TRUE(showsText(row, "pick an Xorg session"));
  for (const std::string& text : visibleTexts(row)) EXPECT_FALSE(testing::foreignSystemWord(text)) << text;
  snapshot(row, "21-tap-to-wake-row-missing");
  const int missingHeight = row.sizeHint().height();

  // The keyboard is watched but the assistive technologies are off: not "granted".
  keys.setTrusted(true);
  permissions.set(PermissionKind::accessibility, State::denied, "Assistive technologies are switched off.");
  scheduler.advance(1.0);
  settle();
  EXPECT_FALSE(row.trusted());
  EXPECT_FALSE(showsText(row, AccessibilityGrantRow::kGrantedText));
  EXPECT_FALSE(showsText(row, AccessibilityGrantRow::kRequiredText));
  EXPECT_TRUE(showsText(row, "Assistive technologies are switched off."));
  EXPECT_TRUE(showsText(row, "Tap-to-wake works without them"));
  EXPECT_FALSE(showsText(row, "pick an Xorg session"));
  // How to switch them on, here and not on another list.
  EXPECT_TRUE(showsText(row, kSwitchOnCommand.toStdString()));
  EXPECT_TRUE(button(row, PermissionStepsCard::kCopyTitle));
  EXPECT_FALSE(showsText(row, "says what to do"));
  row.resize(480, row.sizeHint().height());
  snapshot(row, "21-tap-to-wake-row-accessibility-off");
  // The bus does not answer: its own steps take the place of the switch's.
  permissions.edit().accessibilityBlock = platform::AccessibilityBlock::noRegistry;
  permissions.set(PermissionKind::accessibility, State::denied, "The accessibility bus isn't answering.");
  scheduler.advance(1.0);
  settle();
  EXPECT_TRUE(showsText(row, "sudo apt install at"));
  EXPECT_FALSE(showsText(row, kSwitchOnCommand.toStdString()));

  // Hidden, it reads nothing; shown again, at once.
  row.hide();
  settle();
  permissions.set(PermissionKind::accessibility, State::granted);
  const int reads = permissions.reads();
  scheduler.advance(5.0);
  EXPECT_EQ(permissions.reads(), reads);
  row.show();
  settle();
  EXPECT_TRUE(row.trusted());
  EXPECT_TRUE(showsText(row, AccessibilityGrantRow::kGrantedText));
  // Granted, the row is its one line high, not the height of the face it no longer shows.
  EXPECT_LT(row.sizeHint().height() * 3, missingHeight);
  snapshot(row, "21-tap-to-wake-row-granted");
}

}  // namespace
}  // namespace kestro
