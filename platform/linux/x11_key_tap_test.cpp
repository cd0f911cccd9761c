// The keyboard taps against a real X server (Xvfb): keys are posted with XTest the way a user's
// keyboard would post them. Registered with the other X11 cases as platform_linux_x11; outside
// that desktop only the untrusted case runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/testing/event_loop.h"
#include "app/testing/x11_session.h"
#include "platform/linux/x11_key_tap.h"

#include "app/testing/x11_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

namespace kestro::platform {
namespace {

using testing::waitUntil;

struct Seen {
  std::vector<KeyTapEvent> events;
  KeyTapService::Handler handler() {
    return [this](const KeyTapEvent& e) { events.push_back(e); };
  }
};

KeyTapEvent flags(std::uint16_t code, std::uint32_t after) {
  return {KeyTapEvent::Type::flagsChanged, code, after};
}

class X11KeyTap : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION();
    testing::ensureCoreApplication();
  }
  X11KeyTapService service;
  testing::XTestInput keyboard;
};

TEST_F(X11KeyTap, ModifierChangesCarryTheirCodesAndTheFlagsAfterThem) {
  ASSERT_TRUE(service.isTrusted()) << service.untrustedReason().value_or("");
  Seen seen;
  auto tap = service.createTap(seen.handler());
  ASSERT_TRUE(tap);
  const std::uint32_t before = service.flagsChangedCounter();

  keyboard.press(XK_Alt_L);
  ASSERT_TRUE(waitUntil([&] { return seen.events.size() == 1; }));
  EXPECT_EQ(service.currentModifierFlags(), OptionKeyFlag);
  keyboard.press(XK_Shift_L);
  keyboard.tap(XK_a);
  keyboard.release(XK_Shift_L);
  keyboard.release(XK_Alt_L);
  keyboard.press(XK_Control_L);
  keyboard.press(XK_Control_R);
  keyboard.release(XK_Control_L);
  keyboard.release(XK_Control_R);
  keyboard.tap(XK_Super_L);
  ASSERT_TRUE(waitUntil([&] { return seen.events.size() == 11; })) << seen.events.size();
  const std::vector<KeyTapEvent> expected = {
      flags(58, OptionKeyFlag),
      flags(KeyTapCode::leftShift, OptionKeyFlag | ShiftKeyFlag),
      {KeyTapEvent::Type::keyDown, KeyTapCode::other, OptionKeyFlag | ShiftKeyFlag},
      flags(KeyTapCode::leftShift, OptionKeyFlag),
      flags(58, 0),
      flags(59, ControlKeyFlag),
      flags(62, ControlKeyFlag),
      flags(59, ControlKeyFlag),  // the right one is still down
      flags(62, 0),
      flags(KeyTapCode::leftCommand, CommandKeyFlag),
      flags(KeyTapCode::leftCommand, 0),
  };
  EXPECT_EQ(seen.events, expected);
  // The server counts changes of the modifier state: the second Control key pressed, and the
  // first released while the other is held, change nothing there.
  EXPECT_TRUE(waitUntil([&] { return service.flagsChangedCounter() - before == 8u; }))
      << service.flagsChangedCounter() - before;
  EXPECT_EQ(service.currentModifierFlags(), 0u);
}

TEST_F(X11KeyTap, RightAltAndAltGrAreTheRightOption) {
  Seen seen;
  auto tap = service.createTap(seen.handler());
  ASSERT_TRUE(tap);
  std::size_t expected = 0;
  for (KeySym sym : {XK_Alt_R, XK_ISO_Level3_Shift}) {
    if (!keyboard.has(sym)) continue;
    keyboard.tap(sym);
    expected += 2;
    ASSERT_TRUE(waitUntil([&] { return seen.events.size() == expected; }));
    EXPECT_EQ(seen.events[expected - 2], flags(61, OptionKeyFlag));
    EXPECT_EQ(seen.events[expected - 1], flags(61, 0));
  }
  if (expected == 0) GTEST_SKIP() << "this keymap has neither Alt_R nor AltGr";
}

TEST_F(X11KeyTap, DisabledAndRemovedTapsDeliverNothingWhileAnotherTapStillHears) {
  Seen first, second;
  auto one = service.createTap(first.handler());
  auto two = service.createTap(second.handler());
  ASSERT_TRUE(one && two);
  keyboard.tap(XK_Alt_L);
  ASSERT_TRUE(waitUntil([&] { return first.events.size() == 2 && second.events.size() == 2; }));
  one->setEnabled(false);
  EXPECT_FALSE(one->isEnabled());
  keyboard.tap(XK_Alt_L);
  ASSERT_TRUE(waitUntil([&] { return second.events.size() == 4; }));
  testing::processEventsFor(std::chrono::milliseconds(100));
  EXPECT_EQ(first.events.size(), 2u);
  one.reset();
  keyboard.tap(XK_Control_L);
  ASSERT_TRUE(waitUntil([&] { return second.events.size() == 6; }));
  EXPECT_TRUE(two->isValid());
}

TEST_F(X11KeyTap, ATapWhoseStreamTheServerStoppedDeliversNothingWhileTheServerStillCounts) {
  Seen seen;
  auto tap = service.createTap(seen.handler());
  ASSERT_TRUE(tap);
  keyboard.tap(XK_Alt_L);
  ASSERT_TRUE(waitUntil([&] { return seen.events.size() == 2; }));
  // Another client stops the tap's RECORD context on the server: the tap's connection stays
  // open, and nothing more arrives on it.
  const unsigned long context = recordContextOf(*tap);
  ASSERT_NE(context, 0u);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XRecordDisableContext(other, context);
  XSync(other, False);
  XCloseDisplay(other);
  const std::uint32_t before = service.flagsChangedCounter();
  keyboard.tap(XK_Alt_L);
  keyboard.tap(XK_Control_L);
  EXPECT_TRUE(waitUntil([&] { return service.flagsChangedCounter() - before >= 4u; }));
  testing::processEventsFor(std::chrono::milliseconds(200));
  EXPECT_EQ(seen.events.size(), 2u);
  EXPECT_TRUE(tap->isValid());
  EXPECT_TRUE(tap->isEnabled());
  // A new tap hears again.
  Seen again;
  auto fresh = service.createTap(again.handler());
  ASSERT_TRUE(fresh);
  keyboard.tap(XK_Alt_L);
  EXPECT_TRUE(waitUntil([&] { return again.events.size() == 2; }));
}

TEST_F(X11KeyTap, AHeldModifierCountsFromTheStart) {
  keyboard.press(XK_Alt_L);
  Seen seen;
  auto tap = service.createTap(seen.handler());
  ASSERT_TRUE(tap);
  keyboard.tap(XK_b);
  keyboard.release(XK_Alt_L);
  ASSERT_TRUE(waitUntil([&] { return seen.events.size() == 2; }));
  EXPECT_EQ(seen.events[0], (KeyTapEvent{KeyTapEvent::Type::keyDown, KeyTapCode::other, OptionKeyFlag}));
  EXPECT_EQ(seen.events[1], flags(58, 0));
}

// The test desktop repeats no key: a sender starved of time between a key's press and its
// release (a busy machine) still sends one key, where the server's repeat would have added more.
TEST_F(X11KeyTap, AKeyReleasedLateIsStillOneKey) {
  Seen seen;
  auto tap = service.createTap(seen.handler());
  ASSERT_TRUE(tap);
  keyboard.press(XK_b);
  testing::processEventsFor(std::chrono::milliseconds(1500));
  keyboard.release(XK_b);
  keyboard.tap(XK_Alt_L);
  ASSERT_TRUE(waitUntil([&] { return !seen.events.empty() && seen.events.back() == flags(58, 0); }));
  const std::vector<KeyTapEvent> expected = {
      {KeyTapEvent::Type::keyDown, KeyTapCode::other, 0}, flags(58, OptionKeyFlag), flags(58, 0)};
  EXPECT_EQ(seen.events, expected);
}

TEST(KeyTapOutsideX11, IsUntrustedWithTheReason) {
  const char* display = std::getenv("DISPLAY");
  const std::optional<std::string> saved = display ? std::optional<std::string>(display) : std::nullopt;
  unsetenv("DISPLAY");
  {
    X11KeyTapService service;
    EXPECT_FALSE(service.isTrusted());
    ASSERT_TRUE(service.untrustedReason());
    EXPECT_EQ(service.untrustedReason()->rfind("Listening to the keyboard isn't available: ", 0), 0u)
        << *service.untrustedReason();
    EXPECT_FALSE(service.createTap([](const KeyTapEvent&) {}));
    EXPECT_EQ(service.currentModifierFlags(), 0u);
  }
  if (saved) setenv("DISPLAY", saved->c_str(), 1);
}

}  // namespace
}  // namespace kestro::platform
