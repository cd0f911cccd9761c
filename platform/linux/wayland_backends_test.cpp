// The Wayland backends against a real compositor: the private Wayland desktop
// (app/testing/with_wayland_session.sh) with a Wayland-native window of another process (the
// fixture application on Qt's wayland platform), which reports what it receives.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <qcoro/qcorotask.h>
#include <xkbcommon/xkbcommon.h>

#include "app/testing/event_loop.h"
#include "app/testing/fixture_app.h"
#include "app/testing/wayland_desktop.h"
#include "app/testing/wayland_session.h"
#include "core/text/text.h"
#include "platform/accessibility.h"
#include "platform/display_state.h"
#include "platform/input_events.h"
#include "platform/idle.h"
#include "platform/input_monitor.h"
#include "platform/linux/desktop_backends.h"
#include "platform/linux/remote_desktop.h"
#include "platform/linux/remote_desktop_backends.h"
#include "platform/linux/virtual_keymap.h"
#include "platform/pointer.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"
#include "platform/workspace.h"

namespace kestro::platform {
namespace {

using testing::FixtureApp;
using testing::waitUntil;

// Every key of the keymap types its own keysym when XKB reads the keymap as a client does, and
// the modifiers' keys set their modifiers.
TEST(VirtualKeymap, EveryKeyTypesItsKeysymAndTheModifiersHold) {
  VirtualKeymap keymap;
  const std::vector<std::uint32_t> wanted = {keysymForCodePoint(U'h'), keysymForCodePoint(U'é'),
                                             keysymForCodePoint(U'👍'), keysymForCodePoint(U'🏽'),
                                             keysymForCodePoint(U'你')};
  std::vector<std::uint32_t> codes;
  for (std::uint32_t sym : wanted) {
    const auto key = keymap.keyFor(sym);
    EXPECT_TRUE(key.keymapChanged);
    codes.push_back(key.code);
  }
  EXPECT_FALSE(keymap.keyFor(wanted.front()).keymapChanged) << "a key made once is kept";

  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  ASSERT_NE(context, nullptr);
  const std::string text = keymap.text();
  xkb_keymap* compiled = xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_NE(compiled, nullptr) << text;
  xkb_state* state = xkb_state_new(compiled);
  const char* expected[] = {"h", "é", "👍", "🏽", "你"};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    char utf8[16] = {};
    xkb_state_key_get_utf8(state, codes[i] + 8, utf8, sizeof utf8);
    EXPECT_STREQ(utf8, expected[i]);
  }
  const auto control = keymap.keyFor(0xffe3 /* Control_L */);
  EXPECT_FALSE(control.keymapChanged);
  xkb_state_update_key(state, control.code + 8, XKB_KEY_DOWN);
  EXPECT_EQ(xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_DEPRESSED), 1);
  xkb_state_unref(state);
  xkb_keymap_unref(compiled);
  xkb_context_unref(context);
}

// A keymap never grows past what X11 clients can read: full, it starts again from its standing
// keys, which keep their codes.
TEST(VirtualKeymap, AFullKeymapStartsAgainFromItsStandingKeys) {
  VirtualKeymap keymap;
  const auto backspace = keymap.keyFor(0xff08);
  EXPECT_FALSE(backspace.keymapChanged);
  for (char32_t cp = 0x4e00; keymap.size() < VirtualKeymap::maxKeys; ++cp) keymap.keyFor(keysymForCodePoint(cp));
  const auto next = keymap.keyFor(keysymForCodePoint(U'😀'));
  EXPECT_TRUE(next.keymapChanged);
  EXPECT_LT(next.code, VirtualKeymap::maxKeys);
  EXPECT_EQ(keymap.keyFor(0xff08).code, backspace.code);
}

// A Wayland-native window of another process, where a test knows its place: sway says where it
// is; on mutter, which says nothing of the kind, it fills the screen.
// Settings' list of the desktop's services: per service whether it is offered, the consent and
// how to give it, as each desktop family's choice and the user's answers make it.
TEST(DesktopServices, EachServiceSaysWhetherItIsOfferedAndHowToGiveConsent) {
  using F = DesktopServiceFacts;
  struct Case {
    const char* label;
    F facts;
    std::vector<std::pair<bool, std::string>> offeredAndConsent;  // keys, screen, front, away
  };
  F sway;
  sway.input = F::Input::wlroots;
  sway.screen = F::Screen::portalScreenshot;
  sway.screenshotsAskNobody = true;
  sway.idle = F::Idle::kdeIdle;
  sway.windowList = sway.accessibilityBus = true;
  F gnome;
  gnome.input = F::Input::portal;
  gnome.screen = F::Screen::portalScreenshot;
  gnome.idle = F::Idle::mutter;
  gnome.accessibilityBus = true;
  F refused = gnome;
  refused.remoteDesktop = F::Consent::refused;
  refused.screenshots = F::Consent::given;
  F kept = gnome;
  kept.remoteDesktop = F::Consent::kept;
  F bare;
  bare.input = F::Input::mutter;
  bare.screen = F::Screen::stream;
  bare.idle = F::Idle::mutter;
  F nothing;
  const std::string notAskedKeys =
      "Not asked yet: the desktop asks in its own dialog the first time Kestro acts on another application.";
  const std::string notAskedScreen =
      "Not asked yet: the desktop asks in its own dialog the first time Kestro looks at the screen.";
  const std::string lent = "Not needed: mutter lends it to its session's programs.";
  for (const Case& c : {
           Case{"sway", sway,
                {{true, "Not needed: the compositor lends them to its own programs."},
                 {true, "Not needed: this desktop's portal takes screenshots without asking."},
                 {true, "Not needed."},
                 {true, "Not needed."}}},
           Case{"GNOME", gnome, {{true, notAskedKeys}, {true, notAskedScreen}, {true, "Not needed."}, {true, "Not needed."}}},
           Case{"GNOME, keys refused, screenshots allowed", refused,
                {{true, "Declined at the desktop's prompt."}, {true, "Given."}, {true, "Not needed."}, {true, "Not needed."}}},
           Case{"GNOME, consent kept",
                kept,
                {{true, "Given earlier: the desktop keeps it, and Kestro goes on without asking."},
                 {true, notAskedScreen},
                 {true, "Not needed."},
                 {true, "Not needed."}}},
           Case{"bare mutter", bare,
                {{true, lent}, {true, lent},
                 {false, "This desktop tells Kestro nothing of other applications' windows."},
                 {true, "Not needed."}}},
           Case{"nothing", nothing,
                {{false,
                  "This desktop offers none: neither the remote-desktop portal nor the virtual keyboard and pointer "
                  "protocols."},
                 {false, "This desktop offers none: neither the screenshot portal nor a screen cast."},
                 {false, "This desktop tells Kestro nothing of other applications' windows."},
                 {false, "This desktop tells Kestro no idle time: the morning drafts are not planned overnight."}}},
       }) {
    const auto readings = composeDesktopServices(c.facts);
    ASSERT_EQ(readings.size(), c.offeredAndConsent.size()) << c.label;
    for (std::size_t i = 0; i < readings.size(); ++i) {
      EXPECT_EQ(readings[i].offered, c.offeredAndConsent[i].first) << c.label << " " << readings[i].what;
      EXPECT_EQ(readings[i].consent, c.offeredAndConsent[i].second) << c.label << " " << readings[i].what;
    }
  }
  // What the user does about a consent the desktop asks for, and only there.
  EXPECT_NE(composeDesktopServices(gnome)[0].how.find("Allow it in the desktop's dialog"), std::string::npos);
  EXPECT_TRUE(composeDesktopServices(sway)[0].how.empty());
  EXPECT_EQ(composeDesktopServices(sway)[2].service,
            "the accessibility bus's focus and activation events, and the compositor's window list "
            "(zwlr_foreign_toplevel_manager_v1)");
}

struct NativeWindow {
  FixtureApp fixture;
  QRect inside;  // the window's inside on the desktop, in global points

  bool start() {
    fixture.setPlatform(QStringLiteral("wayland"));
    const bool sway = testing::waylandCompositor() == "sway";
    if (!sway) fixture.fullScreen();
    if (!fixture.start()) return false;
    if (!sway) return waitUntil([&] { return fixture.widget("window").width() > 600; });
    return waitUntil([&] { return place(); });
  }
  // A widget's middle on the desktop (the fixture reports it relative to its window, which sway
  // may still be moving as its bar and title come).
  Point centre(const QString& widget) {
    place();
    return testing::centreOf(fixture.widget(widget).translated(inside.topLeft()));
  }
  QString lines() { return fixture.lines().join("\n"); }

 private:
  bool place() {
    if (testing::waylandCompositor() != "sway") return true;
    const auto rect = testing::swayWindowRect(fixture.pid());
    if (!rect || rect->width() <= 0) return false;
    inside = *rect;
    return true;
  }
};

// sway: the virtual keyboard and pointer. mutter: its own remote desktop, whose layout has no key
// for the accented letters and the emoji, which go into the field over the accessibility bus.
TEST(WaylandDesktopInput, KeysTextClicksAndTheWheelReachANativeWindow) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  testing::ensureWaylandDesktopApplication();
  NativeWindow window;
  ASSERT_TRUE(window.start()) << window.fixture.error().toStdString();
  auto screens = makeSystemScreens();
  auto input = makeSystemInputEvents(screens.get());
  auto pointer = makeSystemPointer(screens.get());
  const auto ready = testing::runTask(input->ready());
  ASSERT_FALSE(ready) << *ready;
  EXPECT_TRUE(pointer->canMove());
  EXPECT_FALSE(pointer->isAvailable()) << "no Wayland client reads where the pointer is";

  // A click at the field's place gives it the focus (made again while the new window is not yet
  // taking input).
  Point field;
  ASSERT_TRUE(testing::askUntil(
      [&] {
        field = window.centre("message");
        input->postButton(0, true, 1, field) && input->postButton(0, false, 1, field);
      },
      [&] { return window.fixture.lines().contains("focus message"); }))
      << window.lines().toStdString();
  ASSERT_TRUE(pointer->postMove(field));
  EXPECT_EQ(pointer->position(), field);

  const std::string text = "héllo wörld — 你好 👍🏽";
  std::size_t from = 0;
  for (std::size_t end : text::characterEnds(text)) {
    const std::string character = text.substr(from, end - from);
    from = end;
    ASSERT_TRUE(input->postText(character)) << character;
  }
  EXPECT_TRUE(window.fixture.waitForLine(QString::fromStdString("text " + text))) << window.lines().toStdString();

  // A chord: Control+A selects the field's text, and Backspace erases it.
  ASSERT_TRUE(input->postKey('a', true, ControlModifier) && input->postKey('a', false, ControlModifier));
  ASSERT_TRUE(input->postKey(0xff08, true, 0) && input->postKey(0xff08, false, 0));
  EXPECT_TRUE(window.fixture.waitForLine("key Ctrl+A")) << window.lines().toStdString();
  EXPECT_TRUE(window.fixture.waitForLine("text ")) << window.lines().toStdString();

  // A right click and the wheel on the canvas, where they were aimed.
  const Point canvas = window.centre("canvas");
  ASSERT_TRUE(input->postButton(1, true, 1, canvas) && input->postButton(1, false, 1, canvas));
  EXPECT_TRUE(window.fixture.waitForLine("canvas press right", true)) << window.lines().toStdString();
  ASSERT_TRUE(input->postScroll(-1, 0));
  EXPECT_TRUE(window.fixture.waitForLine("canvas wheel 0 -120")) << window.lines().toStdString();
}

// A picture of the fixture's canvas (red on its left half, blue on its right), once the window's
// first frames have reached the screen; what came instead when none did.
std::optional<QImage> pictureOfTheCanvas(ScreenCapture& capture, const QRect& canvas, std::string& failure) {
  const Rect region{double(canvas.x()), double(canvas.y()), double(canvas.width()), double(canvas.height())};
  std::optional<QImage> picture;
  const bool shown = waitUntil([&] {
    picture = capture.grab(region, false, false);
    if (!picture) return false;
    const QColor left = picture->pixelColor(picture->width() / 4, picture->height() / 2);
    const QColor right = picture->pixelColor(picture->width() * 3 / 4, picture->height() / 2);
    return left.red() > 200 && left.blue() < 60 && right.blue() > 200 && right.red() < 60;
  });
  if (shown) return picture;
  failure = picture ? "the picture does not show the canvas" : capture.unavailableReason().value_or("no picture");
  return std::nullopt;
}

// sway: the Screenshot portal (xdg-desktop-portal-wlr, without a dialog). mutter: its own screen
// cast over PipeWire. The fixture's canvas is red on its left half and blue on its right.
TEST(WaylandDesktopCapture, APictureOfTheScreenShowsTheNativeWindow) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  testing::ensureWaylandDesktopApplication();
  NativeWindow window;
  ASSERT_TRUE(window.start()) << window.fixture.error().toStdString();
  auto screens = makeSystemScreens();
  auto capture = makeSystemScreenCapture(screens.get());
  const auto ready = testing::runTask(capture->ready());
  ASSERT_FALSE(ready) << *ready;
  const QRect canvas = window.fixture.widget("canvas").translated(window.inside.topLeft());
  std::string failure;
  const auto picture = pictureOfTheCanvas(*capture, canvas, failure);
  ASSERT_TRUE(picture) << failure;
  EXPECT_EQ(picture->width(), canvas.width());
  EXPECT_EQ(picture->height(), canvas.height());
}

// The idle time rises while nobody types, and falls after a key Kestro posts.
TEST(WaylandDesktopIdle, TheIdleTimeRisesAndFallsAfterAKey) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  testing::ensureWaylandDesktopApplication();
  auto screens = makeSystemScreens();
  auto idle = makeSystemIdle();
  ASSERT_FALSE(idle->unavailableReason()) << *idle->unavailableReason();
  auto input = makeSystemInputEvents(screens.get());
  const auto ready = testing::runTask(input->ready());
  ASSERT_FALSE(ready) << *ready;
  double first = 0;
  ASSERT_TRUE(waitUntil([&] { return (first = idle->secondsSinceLastInput()) >= 1.5; }, std::chrono::seconds(30)));
  EXPECT_TRUE(waitUntil([&] { return idle->secondsSinceLastInput() >= first + 1; }, std::chrono::seconds(30)));
  ASSERT_TRUE(input->postKey(0xffe1 /* Shift_L */, true, 0) && input->postKey(0xffe1, false, 0));
  EXPECT_TRUE(waitUntil([&] { return idle->secondsSinceLastInput() < 1; }, std::chrono::seconds(20)));
}

// The real portal on GNOME's compositor (xdg-desktop-portal with its GNOME backend, which shows
// the dialog on mutter's behalf): the remote desktop's first start asks in the desktop's dialog,
// answered here through the accessibility bus as a user would click it; a click and keys then
// land in the window in front, and the session's screen cast shows it.
TEST(GnomeRemoteDesktopPortal, TheDesktopsDialogAsksAndTheKeysLand) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  if (!QFileInfo::exists(QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome")))
    GTEST_SKIP() << "the portal's GNOME backend (xdg-desktop-portal-gnome) is not installed";
  testing::ensureWaylandDesktopApplication();
  NativeWindow window;
  ASSERT_TRUE(window.start()) << window.fixture.error().toStdString();
  auto screens = makeSystemScreens();
  auto accessibility = makeSystemAccessibility(screens.get());
  auto shared = std::make_shared<RemoteDesktopSession>(RemoteDesktopSession::Transport::portal,
                                                       QDBusConnection::sessionBus());
  RemoteDesktopSession& session = *shared;
  std::optional<RemoteDesktopSession::State> outcome;
  QCoro::connect(session.ensureStarted(std::chrono::seconds(90)), &session,
                 [&](RemoteDesktopSession::State state) { outcome = state; });

  // The dialog is a window of the portal's GNOME backend. It leaves "Allow remote interaction"
  // off (the screen alone would be shared): that is ticked, then "Share" pressed. GTK names a
  // button by its mnemonic and its label ("_Share Share").
  auto backendPid = [] {
    return qint64(QDBusConnection::sessionBus().interface()->servicePid(
        QStringLiteral("org.freedesktop.impl.portal.desktop.gnome")).value());
  };
  std::function<AXElementRef(const AXElementRef&, const std::string&, const std::string&, int)> find =
      [&](const AXElementRef& element, const std::string& role, const std::string& title, int depth) -> AXElementRef {
    if (!element || depth > 25) return nullptr;
    const auto read = [&](AXAttribute attribute) {
      const auto value = accessibility->attribute(element, attribute).value;
      return value && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : std::string();
    };
    if (read(AXAttribute::Role) == role && read(AXAttribute::Title).find(title) != std::string::npos) return element;
    const auto children = accessibility->attribute(element, AXAttribute::Children).value;
    if (children && std::holds_alternative<std::vector<AXElementRef>>(*children))
      for (const auto& child : std::get<std::vector<AXElementRef>>(*children))
        if (auto found = find(child, role, title, depth + 1)) return found;
    return nullptr;
  };
  AXElementRef dialog, share, interaction;
  ASSERT_TRUE(waitUntil([&] {
    if (outcome) return true;
    const qint64 pid = backendPid();
    if (pid <= 0 || !(dialog = accessibility->applicationElement(pid))) return false;
    share = find(dialog, "AXButton", "Share", 0);
    interaction = find(dialog, "AXCheckBox", "Allow remote interaction", 0);
    return share && interaction;
  }, std::chrono::seconds(60))) << "the desktop's dialog never showed";
  ASSERT_FALSE(outcome) << "the session ended without asking: " << session.failure().value_or("");
  EXPECT_FALSE(accessibility->performAction(interaction, "AXPress"));
  EXPECT_FALSE(accessibility->performAction(share, "AXPress"));
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
  ASSERT_EQ(*outcome, RemoteDesktopSession::State::started) << session.failure().value_or("");
  ASSERT_TRUE(session.stream());
  const Point field = window.centre("message");
  ASSERT_TRUE(testing::askUntil(
      [&] {
        session.motionAbsolute(field);
        session.button(0x110 /* BTN_LEFT */, true);
        session.button(0x110, false);
      },
      [&] { return window.fixture.lines().contains("focus message"); }))
      << window.lines().toStdString();
  for (std::uint32_t sym : {std::uint32_t('h'), std::uint32_t('i')})
    ASSERT_TRUE(session.keysym(sym, true) && session.keysym(sym, false));
  EXPECT_TRUE(window.fixture.waitForLine("text hi")) << window.lines().toStdString();

  // The session's screen cast, read through the portal's own PipeWire connection, shows the
  // window's canvas.
  auto capture = makeStreamScreenCapture(shared);
  std::string failure;
  EXPECT_TRUE(pictureOfTheCanvas(*capture, window.fixture.widget("canvas"), failure)) << failure;
}

// GNOME's displays powered down and up again, as its power settings do after the idle delay (the
// display configuration's PowerSaveMode): the screens are dark and sleep, then wake.
TEST(GnomeDisplayPower, TheScreensSleepAndWakeWithThePowerSaving) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  testing::ensureWaylandDesktopApplication();
  auto setPowerSaveMode = [](int mode) {
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.DisplayConfig"), QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.gnome.Mutter.DisplayConfig") << QStringLiteral("PowerSaveMode")
        << QVariant::fromValue(QDBusVariant(mode));
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  };
  auto display = makeSystemDisplayState();
  int slept = 0, woke = 0;
  QObject::connect(display.get(), &DisplayState::screensDidSleep, [&] { ++slept; });
  QObject::connect(display.get(), &DisplayState::screensDidWake, [&] { ++woke; });
  EXPECT_FALSE(display->isDark());

  ASSERT_TRUE(setPowerSaveMode(3));
  EXPECT_TRUE(waitUntil([&] { return slept == 1; }));
  EXPECT_TRUE(display->isDark());
  ASSERT_TRUE(setPowerSaveMode(0));
  EXPECT_TRUE(waitUntil([&] { return woke == 1; }));
  EXPECT_FALSE(display->isDark());
  EXPECT_EQ(slept, 1);
}

TEST(WaylandDesktopWorkspace, TheFrontmostApplicationIsTheFocusedWindow) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  testing::ensureWaylandDesktopApplication();
  auto workspace = makeSystemWorkspace();
  std::vector<std::optional<RunningApplication>> activations;
  QObject::connect(workspace.get(), &Workspace::applicationActivated,
                   [&](const std::optional<RunningApplication>& app) { activations.push_back(app); });
  const auto frontIs = [&](qint64 pid) {
    const auto front = workspace->frontmostApplication();
    return front && front->pid == pid;
  };
  // The window that came last has the focus. The second is started once the first is in front:
  // started together, they may be mapped in either order on a loaded machine.
  FixtureApp first, second;
  first.setPlatform(QStringLiteral("wayland"));
  second.setPlatform(QStringLiteral("wayland"));
  ASSERT_TRUE(first.start()) << first.error().toStdString();
  ASSERT_TRUE(waitUntil([&] { return frontIs(first.pid()); }));
  ASSERT_TRUE(second.start()) << second.error().toStdString();
  EXPECT_TRUE(waitUntil([&] { return frontIs(second.pid()); }));
  if (testing::waylandCompositor() != "sway") return;
  ASSERT_TRUE(testing::swayFocus(first.pid()));
  EXPECT_TRUE(waitUntil([&] { return frontIs(first.pid()); }));
  const auto front = workspace->frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->name, "kestro-fixture-app");
  EXPECT_TRUE(waitUntil([&] { return !activations.empty() && activations.back() && activations.back()->pid == first.pid(); }));
}

}  // namespace
}  // namespace kestro::platform
