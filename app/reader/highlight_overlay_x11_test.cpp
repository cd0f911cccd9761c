// The highlight overlay for real: the fixture's reading page on a private X desktop with a
// window manager and the accessibility bus, read by tesseract, boxed in a click-through overlay
// that follows the page's wheel scrolling, hides while another window is in front and ends when
// the window is retitled. The screen is saved as a picture (KESTRO_READER_SNAPSHOT_DIR).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include "app/automation/ax_controller.h"
#include "app/automation/screen_region_capture.h"
#include "app/base/scheduler.h"
#include "app/guides/overlay_window.h"
#include "app/reader/highlight_overlay_controller.h"
#include "app/testing/event_loop.h"
#include "app/testing/fixture_app.h"
#include "app/testing/x11_input.h"
#include "app/testing/x11_session.h"
#include "platform/accessibility.h"
#include "platform/input_monitor.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"
#include "platform/text_recognizer.h"
#include "platform/window_system.h"
#include "platform/workspace.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

bool near(const ScreenHighlight& box, const QRect& phrase, double within) {
  return std::abs(box.rect.minX() - phrase.left()) <= within &&
         std::abs(box.rect.maxX() - (phrase.left() + phrase.width())) <= within &&
         std::abs(box.rect.midY() - (phrase.top() + phrase.height() / 2.0)) <= within;
}

bool anyNear(const std::vector<ScreenHighlight>& boxes, const QRect& phrase, double within = 4) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const ScreenHighlight& b) { return near(b, phrase, within); });
}

bool anyOver(const std::vector<ScreenHighlight>& boxes, const QRect& area) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const ScreenHighlight& b) {
    return QRectF(b.rect.x, b.rect.y, b.rect.width, b.rect.height).intersects(QRectF(area));
  });
}

TEST(HighlightOverlayOnTheDesktop, BoxesFollowTheReadingPage) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::ensureCoreApplication();
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
  testing::FixtureApp page;
  ASSERT_TRUE(page.startReading(QPoint(120, 100))) << page.error().toStdString();
  auto workspace = platform::makeSystemWorkspace();
  auto inFront = [&](qint64 pid) {
    const auto front = workspace->frontmostApplication();
    return front && front->pid == pid;
  };
  testing::XTestInput input;
  const QRect window = page.widget("window");
  input.click(window.left() + 600, window.top() + 500);
  ASSERT_TRUE(page.waitForLine("reading press", true));
  ASSERT_TRUE(testing::waitUntil([&] { return inFront(page.pid()); }, 10s));

  auto screens = platform::makeSystemScreens();
  auto accessibility = platform::makeAtspiAccessibility({.ownPid = QCoreApplication::applicationPid()});
  AXController ax(*accessibility, *workspace);
  auto screenCapture = platform::makeSystemScreenCapture(screens.get());
  ScreenRegionCapture capture(*screenCapture, *screens);
  auto recognizer = platform::makeSystemTextRecognizer();
  auto monitor = platform::makeSystemInputMonitor(screens.get());
  auto windowSystem = platform::makeSystemWindowSystem();
  QtScheduler scheduler;
  HighlightOverlayController overlay({ax, *workspace, capture, *recognizer, *screens, scheduler, monitor.get(),
                                      windowSystem.get()});
  // The window's title is what the session remembers.
  ASSERT_TRUE(testing::waitUntil([&] { return ax.focusedWindowTitle() == std::optional<std::string>("Kestro Reading"); }, 10s));

  const std::vector<BrowserHighlightInjector::PayloadItem> items = {{"claim the full credit for battery", "exact"},
                                                                     {"tax credit", "exact"}};
  const int boxes = testing::runTask(overlay.begin(items), 30s);
  const std::vector<ScreenHighlight> drawn = overlay.highlights();
  ASSERT_GE(boxes, 3) << boxes;
  EXPECT_TRUE(anyNear(drawn, page.widget("phrase")));
  // The wrapped phrase on both of its lines; never the caption.
  EXPECT_TRUE(anyNear(drawn, page.widget("wrapped1")));
  EXPECT_TRUE(anyNear(drawn, page.widget("wrapped2")));
  EXPECT_FALSE(anyOver(drawn, page.widget("caption")));
  ASSERT_TRUE(overlay.window());
  ASSERT_TRUE(testing::waitUntil([&] { return overlay.window()->isPresented(); }));

  const QString dir = QString::fromLocal8Bit(qgetenv("KESTRO_READER_SNAPSHOT_DIR"));
  if (!dir.isEmpty()) {
    QDir().mkpath(dir);
    testing::processEventsFor(300ms);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/highlight-overlay.png");
  }

  // Clicks go through the boxes to the page, which stays the active window.
  const QRect phrase = page.widget("phrase");
  input.click(phrase.center().x(), phrase.center().y());
  EXPECT_TRUE(page.waitForLine(QString("reading press"), true));
  EXPECT_TRUE(inFront(page.pid()));

  // A wheel step scrolls the page 40 pixels; the boxes follow once the wheel rests.
  input.click(window.left() + 600, window.top() + 300, 5);
  ASSERT_TRUE(testing::waitUntil([&] { return page.widget("phrase").top() == phrase.top() - 40; }, 10s));
  EXPECT_TRUE(testing::waitUntil([&] { return anyNear(overlay.highlights(), page.widget("phrase")); }, 20s));

  // Another window in front: the boxes go; back: they return.
  testing::FixtureApp other;
  ASSERT_TRUE(other.start(QPoint(900, 150))) << other.error().toStdString();
  const QRect canvas = other.widget("canvas");
  input.click(canvas.center().x(), canvas.center().y());
  ASSERT_TRUE(testing::waitUntil([&] { return inFront(other.pid()); }, 10s));
  EXPECT_TRUE(testing::waitUntil([&] { return overlay.highlights().empty(); }, 10s));
  EXPECT_TRUE(overlay.hasSession());
  input.click(window.left() + 600, window.top() + 500);
  ASSERT_TRUE(testing::waitUntil([&] { return inFront(page.pid()); }, 10s));
  EXPECT_TRUE(testing::waitUntil([&] { return anyNear(overlay.highlights(), page.widget("phrase")); }, 20s));

  // Another title (another tab or document): the session ends.
  page.send("title Another page");
  ASSERT_TRUE(testing::waitUntil([&] { return ax.focusedWindowTitle() == std::optional<std::string>("Another page"); }, 10s));
  overlay.scheduleRefresh();
  EXPECT_TRUE(testing::waitUntil([&] { return !overlay.hasSession(); }, 10s));
  EXPECT_FALSE(overlay.window()->isPresented());
}

}  // namespace
}  // namespace kestro
