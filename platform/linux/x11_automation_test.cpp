// Synthetic input (XTest) and screen capture (Qt + XFixes) against the fixture application in
// a private X desktop: registered through platform_linux_x11 ("X11*"); the ordinary offscreen
// run skips these cases.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <X11/keysym.h>

#include "app/testing/event_loop.h"
#include "app/testing/fixture_app.h"
#include "app/testing/x11_session.h"
#include "platform/input_events.h"
#include "platform/input_monitor.h"
#include "platform/pointer.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"

#include "app/testing/x11_input.h"

namespace kestro::platform {
namespace {

using testing::FixtureApp;

// A whole pixel, so that the point and the pixel that receives it agree.
// A key pressed and let go with the given modifiers held.
bool pressKey(InputEvents& input, std::uint32_t keySym, std::uint32_t modifiers) {
  return input.postKey(keySym, true, modifiers) && input.postKey(keySym, false, modifiers);
}

// Clicks the point until the fixture's window holds the server's keyboard focus (a click the
// window manager let go is made again).
bool clickToFocus(InputEvents& input, FixtureApp& fixture, Point at) {
  testing::XTestInput keyboard;
  return testing::askUntil(
      [&] {
        input.postButton(0, true, 1, at);
        input.postButton(0, false, 1, at);
      },
      [&] { return keyboard.focusProcess() == fixture.pid(); });
}

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

TEST(X11InputEvents, ButtonsWheelAndKeysReachTheFixture) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  FixtureApp fixture;
  ASSERT_TRUE(fixture.start()) << fixture.error().toStdString();
  auto screens = makeSystemScreens();
  auto input = makeSystemInputEvents(screens.get());
  auto pointer = makeSystemPointer(screens.get());
  ASSERT_EQ(input->unavailableReason(), std::nullopt);

  const QRect canvas = fixture.widget("canvas");
  const Point c = testing::centreOf(canvas);
  ASSERT_TRUE(pointer->postMove(c));
  ASSERT_TRUE(input->postButton(0, true, 1, c));
  ASSERT_TRUE(input->postButton(0, false, 1, c));
  const QString at = QString("%1 %2").arg(int(c.x) - canvas.x()).arg(int(c.y) - canvas.y());
  EXPECT_TRUE(fixture.waitForLine("canvas press left " + at)) << fixture.lines().join("\n").toStdString();
  EXPECT_TRUE(fixture.waitForLine("canvas release left " + at));
  ASSERT_TRUE(input->postButton(1, true, 1, c) && input->postButton(1, false, 1, c));
  EXPECT_TRUE(fixture.waitForLine("canvas press right " + at));

  // One wheel click per line: up is positive, down negative.
  ASSERT_TRUE(input->postScroll(1, 0));
  EXPECT_TRUE(fixture.waitForLine("canvas wheel 0 120"));
  ASSERT_TRUE(input->postScroll(-2, 0));
  EXPECT_TRUE(testing::waitUntil([&] { return fixture.lines().count("canvas wheel 0 -120") == 2; }));
  ASSERT_TRUE(input->postScroll(0, -1));
  EXPECT_TRUE(fixture.waitForLine("canvas wheel -120 0"));

  // Keys go to the focused line edit; the zoom shortcut carries Control.
  const Point field = testing::centreOf(fixture.widget("message"));
  ASSERT_TRUE(clickToFocus(*input, fixture, field));
  ASSERT_TRUE(fixture.waitForLine("focus message"));
  ASSERT_TRUE(pressKey(*input, XK_a, 0));
  EXPECT_TRUE(fixture.waitForLine("text a")) << fixture.lines().join("\n").toStdString();
  ASSERT_TRUE(pressKey(*input, XK_Return, 0));
  EXPECT_TRUE(fixture.waitForLine("return a"));
  ASSERT_TRUE(pressKey(*input, XK_minus, ControlModifier));
  EXPECT_TRUE(fixture.waitForLine("key Ctrl+-"));
  // Control was let go again: a plain key arrives plain.
  ASSERT_TRUE(pressKey(*input, XK_Page_Down, 0));
  EXPECT_TRUE(fixture.waitForLine("key PgDown"));
}

TEST(X11InputEvents, TextInAnyScriptAndControlChordsReachTheFixture) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  FixtureApp fixture;
  ASSERT_TRUE(fixture.start()) << fixture.error().toStdString();
  auto screens = makeSystemScreens();
  auto input = makeSystemInputEvents(screens.get());
  const Point field = testing::centreOf(fixture.widget("message"));
  ASSERT_TRUE(clickToFocus(*input, fixture, field));
  ASSERT_TRUE(fixture.waitForLine("focus message"));

  // One character at a time, as the typing engine sends them, each once the last has arrived;
  // upper case stays upper case.
  QString typed;
  for (const char* character : {"H", "é", "l", "ö", " ", "—", " ", "你", "好", " ", "👍🏽", "!"}) {
    ASSERT_TRUE(input->postText(character)) << character;
    typed += QString::fromUtf8(character);
    ASSERT_TRUE(fixture.waitForLine("text " + typed)) << fixture.lines().join("\n").toStdString();
  }
  ASSERT_TRUE(pressKey(*input, XK_BackSpace, 0));
  EXPECT_TRUE(fixture.waitForLine("text Hélö — 你好 👍🏽"));
  // Select all, then paste nothing over it: BackSpace empties the field.
  ASSERT_TRUE(pressKey(*input, XK_a, ControlModifier));
  ASSERT_TRUE(pressKey(*input, XK_BackSpace, 0));
  EXPECT_TRUE(fixture.waitForLine("text ")) << fixture.lines().join("\n").toStdString();
  // The spare keys are plain again afterwards: a mapped key still types its own letter.
  ASSERT_TRUE(pressKey(*input, XK_b, 0));
  EXPECT_TRUE(fixture.waitForLine("text b"));
}

TEST(X11ScreenCapture, ARegionShowsItsColoursAndTheCursorWhenAsked) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  FixtureApp fixture;
  ASSERT_TRUE(fixture.start()) << fixture.error().toStdString();
  auto screens = makeSystemScreens();
  auto capture = makeSystemScreenCapture(screens.get());
  auto pointer = makeSystemPointer(screens.get());
  ASSERT_EQ(capture->unavailableReason(), std::nullopt);
  EXPECT_FALSE(capture->isSecureInputActive());

  const QRect canvas = fixture.widget("canvas");
  const Rect region{double(canvas.x()), double(canvas.y()), double(canvas.width()), double(canvas.height())};
  // Park the pointer outside the canvas first.
  ASSERT_TRUE(pointer->warp({region.x - 40, region.y - 40}));
  std::optional<QImage> picture;
  ASSERT_TRUE(testing::waitUntil([&] {
    picture = capture->grab(region, false, false);
    return picture && near(picture->pixelColor(picture->width() / 4, picture->height() / 2), QColor(255, 0, 0));
  })) << "the canvas never showed red on its left half: "
       << (picture ? QString("%1x%2 %3").arg(picture->width()).arg(picture->height()).arg(picture->pixelColor(picture->width() / 4, picture->height() / 2).name()).toStdString() : "no picture")
       << " region " << region.x << "," << region.y << " screens " << screens->screens().size() << " " << (screens->screens().empty() ? "" : screens->screens()[0].name);
  EXPECT_EQ(picture->size(), QSize(canvas.width(), canvas.height()));
  EXPECT_TRUE(near(picture->pixelColor(picture->width() * 3 / 4, picture->height() / 2), QColor(0, 0, 255)));

  // With the pointer over the middle of the red half, only the capture that asks shows it.
  const Point spot{double(canvas.x() + canvas.width() / 4), double(canvas.y() + canvas.height() / 2)};
  ASSERT_TRUE(pointer->warp(spot));
  ASSERT_TRUE(testing::waitUntil([&] { return pointer->position() == spot; }));
  const QImage plain = *capture->grab(region, false, false);
  std::optional<QImage> withCursor;
  ASSERT_TRUE(testing::waitUntil([&] {
    withCursor = capture->grab(region, false, true);
    return withCursor && *withCursor != plain;
  })) << "no cursor was drawn";
  int changed = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      if (plain.pixel(x, y) != withCursor->pixel(x, y)) {
        ++changed;
        EXPECT_LT(std::abs(x - plain.width() / 4), 40);
        EXPECT_LT(std::abs(y - plain.height() / 2), 40);
      }
  EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace kestro::platform
