// The Wayland backends against a real compositor: the private Wayland desktop
// (app/testing/with_wayland_session.sh) with a Wayland-native window of another process (the
// fixture application on Qt's wayland platform), which reports what it receives.

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include "app/testing/event_loop.h"
#include "app/testing/fixture_app.h"
#include "app/testing/wayland_desktop.h"
#include "app/testing/wayland_session.h"
#include "platform/input_events.h"
#include "platform/input_monitor.h"
#include "platform/linux/virtual_keymap.h"
#include "platform/pointer.h"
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

struct NativeWindow {
  FixtureApp fixture;
  QRect inside;  // the window's inside on the desktop, in global points

  bool start() {
    fixture.onWayland();
    if (!fixture.start()) return false;
    if (testing::waylandCompositor() != "sway") return false;
    return waitUntil([&] {
      const auto rect = testing::swayWindowRect(fixture.pid());
      if (rect && rect->width() > 0) inside = *rect;
      return rect && rect->width() > 0;
    });
  }
  // A widget's middle on the desktop (the fixture reports it relative to its window, which sway
  // may still be moving as its bar and title come).
  Point centre(const QString& widget) {
    if (const auto rect = testing::swayWindowRect(fixture.pid())) inside = *rect;
    const QRect r = fixture.widget(widget).translated(inside.topLeft());
    return testing::centreOf(r);
  }
};

TEST(WaylandDesktopInput, KeysTextClicksAndTheWheelReachANativeWindow) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  if (testing::waylandCompositor() != "sway") GTEST_SKIP() << "the virtual keyboard and pointer are wlroots'";
  testing::ensureWaylandDesktopApplication();
  NativeWindow window;
  ASSERT_TRUE(window.start()) << window.fixture.error().toStdString();
  auto screens = makeSystemScreens();
  auto input = makeSystemInputEvents(screens.get());
  auto pointer = makeSystemPointer(screens.get());
  ASSERT_FALSE(input->unavailableReason()) << *input->unavailableReason();
  EXPECT_TRUE(pointer->canMove());
  EXPECT_FALSE(pointer->isAvailable()) << "no Wayland client reads where the pointer is";

  // A click at the field's place gives it the focus (made again while the new window is not
  // yet taking input).
  Point field;
  ASSERT_TRUE(testing::askUntil(
      [&] {
        field = window.centre("message");
        input->postButton(0, true, 1, field) && input->postButton(0, false, 1, field);
      },
      [&] { return window.fixture.lines().contains("focus message"); }))
      << window.fixture.lines().join("\n").toStdString() << " at " << field.x << "," << field.y << " inside "
      << window.inside.x() << "," << window.inside.y() << " " << window.inside.width() << "x" << window.inside.height()
      << " screens " << screens->screens().size() << " " << screens->screens().front().frame.width << "x"
      << screens->screens().front().frame.height;
  EXPECT_EQ(pointer->position(), field);

  const std::string text = "héllo wörld — 你好 👍🏽";
  for (const std::string& character : {std::string("h"), std::string("é"), std::string("llo wörld — 你好 👍🏽")})
    ASSERT_TRUE(input->postText(character));
  EXPECT_TRUE(window.fixture.waitForLine(QString::fromStdString("text " + text)))
      << window.fixture.lines().join("\n").toStdString();

  // A chord: Control+A selects the field's text, and Backspace erases it.
  ASSERT_TRUE(input->postKey('a', true, ControlModifier) && input->postKey('a', false, ControlModifier));
  ASSERT_TRUE(input->postKey(0xff08, true, 0) && input->postKey(0xff08, false, 0));
  EXPECT_TRUE(window.fixture.waitForLine("key Ctrl+A")) << window.fixture.lines().join("\n").toStdString();
  EXPECT_TRUE(window.fixture.waitForLine("text ")) << window.fixture.lines().join("\n").toStdString();

  // A right click and the wheel on the canvas, where they were aimed.
  const Point canvas = window.centre("canvas");
  ASSERT_TRUE(input->postButton(1, true, 1, canvas) && input->postButton(1, false, 1, canvas));
  EXPECT_TRUE(window.fixture.waitForLine("canvas press right", true)) << window.fixture.lines().join("\n").toStdString();
  ASSERT_TRUE(input->postScroll(-1, 0));
  EXPECT_TRUE(window.fixture.waitForLine("canvas wheel 0 -120")) << window.fixture.lines().join("\n").toStdString();
}

TEST(WaylandDesktopWorkspace, TheFrontmostApplicationIsTheFocusedWindow) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  testing::ensureWaylandDesktopApplication();
  FixtureApp first, second;
  first.onWayland();
  second.onWayland();
  ASSERT_TRUE(first.start()) << first.error().toStdString();
  ASSERT_TRUE(second.start()) << second.error().toStdString();
  auto workspace = makeSystemWorkspace();
  std::vector<std::optional<RunningApplication>> activations;
  QObject::connect(workspace.get(), &Workspace::applicationActivated,
                   [&](const std::optional<RunningApplication>& app) { activations.push_back(app); });
  const auto frontIs = [&](qint64 pid) {
    const auto front = workspace->frontmostApplication();
    return front && front->pid == pid;
  };
  // The window that came last has the focus.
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
