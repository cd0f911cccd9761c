/*
 * Runs QtScreens against the screens the current Qt platform offers and checks its list against
 * Qt's own.
 */
#include "platform/linux/qt_screens.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "app/testing/event_loop.h"

namespace kestro::platform {
namespace {

TEST(QtScreens, ReportsQtsScreensFromThePrimarysOrigin) {
  testing::ensureCoreApplication();
  QtScreens screens;
  auto list = screens.screens();
  ASSERT_EQ(list.size(), static_cast<std::size_t>(QGuiApplication::screens().size()));
  ASSERT_FALSE(list.empty());
  QScreen* primary = QGuiApplication::primaryScreen();
  // The primary screen comes first and frames are measured from its top-left, so it sits at 0,0
  // wherever Qt places it.
  EXPECT_EQ(list[0].frame, (Rect{0, 0, double(primary->geometry().width()),
                                 double(primary->geometry().height())}));
  EXPECT_EQ(list[0].scale, primary->devicePixelRatio());
  EXPECT_NE(list[0].displayNumber, 0u);
  EXPECT_EQ(list[0].topSafeAreaInset, 0);
  EXPECT_FALSE(list[0].auxiliaryTopLeftArea);
  int mains = 0;
  // Exactly one screen is main, whichever way it was picked.
  for (const auto& s : list) mains += s.isMain ? 1 : 0;
  EXPECT_EQ(mains, 1);
}

}  // namespace
}  // namespace kestro::platform
