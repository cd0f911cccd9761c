// The notch panel with its view, for real, inside the private X desktop of the hud_x11 test:
// each phase is shown on screen and saved as a picture for a visual check
// ($KESTRO_HUD_SNAPSHOT_DIR), and the typing row takes the keyboard for real.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

#include "app/hud/dovori_caption.h"
#include "app/hud/dovori_cloud_model.h"
#include "app/hud/dovori_cloud_view.h"
#include "app/hud/hud_input_row.h"
#include "app/hud/hud_test_rig.h"
#include "app/hud/ink_region.h"
#include "app/hud/keyable_panel.h"
#include "app/hud/notch_hud_view.h"
#include "app/testing/event_loop.h"
#include "app/testing/test_window.h"
#include "app/testing/x11_session.h"
#include "platform/screens.h"
#include "platform/window_system.h"

#include "app/testing/x11_input.h"

namespace kestro {
namespace {

using Item = NotchHUDView::Item;

// What the panel shows, laid over a light desktop (the backdrop the cloud assumes without a
// screen capture: dark grains).
QImage snapshot(QWidget& panel) {
  QPixmap shot = panel.grab();
  QImage out(shot.size(), QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(shot.devicePixelRatio());
  QPainter p(&out);
  QLinearGradient desk(0, 0, 0, out.height());
  desk.setColorAt(0, QColor(0xd9, 0xdd, 0xe4));
  desk.setColorAt(1, QColor(0xb4, 0xbd, 0xc9));
  p.fillRect(QRect(QPoint(0, 0), out.size()), desk);
  p.drawPixmap(0, 0, shot);
  p.end();
  return out;
}

// The notch panel's controller over the real screens, fed by a recording session; `hasCompositor`
// is asked of the window system when given.
struct PanelOnX11 {
  explicit PanelOnX11(std::function<bool()> hasCompositor = {}) {
    services.screens = screens.get();
    services.scheduler = &scheduler;
    services.hasCompositor = std::move(hasCompositor);
    hud = std::make_unique<FloatingHUDController>(&rig.session, &rig.narrator, services);
  }
  // Brings the panel up and answers its view once the window system shows it (none otherwise).
  NotchHUDView* present() {
    rig.session.setHudVisible(true);
    hud->setPresented(true, false);
    KeyablePanel* panel = hud->panel();
    const bool shown = testing::waitUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); });
    return shown ? panel->findChild<NotchHUDView*>() : nullptr;
  }
  testing::HudSettingsRig rig;
  QtScheduler scheduler;
  std::unique_ptr<platform::Screens> screens = platform::makeSystemScreens();
  FloatingHUDController::Services services;
  std::unique_ptr<FloatingHUDController> hud;
};

TEST(NotchHUDOnX11, EachPhaseOnScreen) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();  // this test may run first
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
  PanelOnX11 x11;
  testing::HudSettingsRig& rig = x11.rig;
  FloatingHUDController& hud = *x11.hud;

  rig.session.setHudVisible(true);
  hud.setPresented(true, false);
  QWindow* window = hud.panel()->windowHandle();
  ASSERT_TRUE(window);
  ASSERT_TRUE(testing::waitUntil([&] { return window->isExposed(); }));
  auto* view = hud.panel()->findChild<NotchHUDView*>();
  ASSERT_TRUE(view) << "the panel shows the notch view";
  DovoriEngine& engine = hud.cloud()->engine();
  ASSERT_TRUE(testing::waitUntil([&] { return engine.mode == DovoriEngine::Mode::awake; }));

  QString dir = QString::fromLocal8Bit(qgetenv("KESTRO_HUD_SNAPSHOT_DIR"));
  if (!dir.isEmpty()) QDir().mkpath(dir);
  auto save = [&](const char* name) {
    view->finishAnimations();
    QApplication::processEvents();
    QImage image = snapshot(*hud.panel());
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(516, 324));
    if (!dir.isEmpty()) EXPECT_TRUE(image.save(dir + "/" + name + ".png")) << name;
  };

  // Open, typing: the row takes the keyboard for real.
  rig.session.putTypingMode(true);
  ASSERT_TRUE(testing::waitUntil([&] { return QGuiApplication::focusWindow() == window; }));
  ASSERT_TRUE(testing::waitUntil([&] { return view->inputRow()->field()->hasFocus(); }));
  QTest::keyClicks(view->inputRow()->field(), "book a table for two at eight");
  EXPECT_EQ(rig.session.typingDraft(), "book a table for two at eight");
  EXPECT_EQ(view->columnItems(), (std::vector<Item>{Item::hint, Item::inputRow}));
  save("open_typing");

  // Listening to the first words.
  rig.session.putTypingMode(false);
  rig.session.putTypingDraft("");
  rig.session.setActiveSession(true);
  rig.session.setState(HUDState::listening);
  rig.session.setLiveTranscript("what's the weather in Lisbon");
  rig.session.setAudioBins(std::vector<double>(32, 0.4));
  EXPECT_EQ(view->phase(), HUDPhase::listening);
  save("listening");

  // Thinking while an action runs: its summary is the hint.
  rig.session.setState(HUDState::executing);
  rig.session.setPendingSummary("Opening the Lisbon forecast in Firefox");
  // Two seconds of thinking turn the cloud into its helix.
  ASSERT_TRUE(testing::waitUntil([&] { return engine.design == DovoriDesign::helix && engine.morphT >= 1; }));
  EXPECT_EQ(view->hintCaption()->text(), "Opening the Lisbon forecast in Firefox");
  save("thinking");

  // A confirmation with the action's arguments.
  rig.session.setState(HUDState::awaitingConfirm);
  rig.session.setPendingSummary("Send \u201cOn my way, ten minutes\u201d to Ann?");
  rig.session.setPendingDetails({"to: Ann Baker", "text: On my way, ten minutes"});
  EXPECT_EQ(view->columnItems(), (std::vector<Item>{Item::hint, Item::confirm}));
  save("confirm");

  // A failure.
  rig.session.setState(HUDState::error);
  rig.session.setLastError("The daily budget is used up \u2014 raise it in Settings to keep going.");
  EXPECT_EQ(view->hintCaption()->tag(), QString("ERROR"));
  save("error");

  // The answer with the sources of its web search.
  rig.session.setState(HUDState::speaking);
  rig.session.setLastError(std::nullopt);
  rig.session.setLastSearchSources({{"Lisbon weather this week", "https://weather.example/lisbon", "", "Weather Example"},
                                    {"Portugal forecast", "https://ipma.example/pt", "", "IPMA"}});
  EXPECT_EQ(view->columnItems(), std::vector<Item>{Item::sources});
  save("responding_sources");

  // Quiet again, with a nudge of the proactive assistant.
  rig.session.setLastSearchSources({});
  rig.session.setState(HUDState::idle);
  rig.session.setActiveSession(false);
  rig.session.setProactiveSuggestion(ProactiveSuggestion{"The garden plan has waited 9 days. Pick it back up?"});
  EXPECT_EQ(view->columnItems(), std::vector<Item>{Item::chip});
  save("chip");

  hud.setPresented(false, false);
}

// The user works in a window of another application (clicked, so the window manager holds its
// focus for them); the typing row then shows: the panel takes the keyboard from the window system
// itself, and the keys the user types land in the row.
TEST(NotchHUDOnX11, TheTypingRowTakesTheKeyboardFromTheWindowTheUserWorksIn) {
  KESTRO_REQUIRE_X11_SESSION();
  PanelOnX11 x11;
  testing::HudSettingsRig& rig = x11.rig;
  FloatingHUDController& hud = *x11.hud;
  testing::XTestInput input;

  testing::TestWindow editor("Editor", QRect(300, 420, 500, 300));
  ASSERT_TRUE(editor.start()) << editor.error().toStdString();
  ASSERT_TRUE(testing::waitUntil([&] {
    input.click(550, 570);
    testing::processEventsFor(std::chrono::milliseconds(100));
    return input.focusWindow() == editor.windowId();
  })) << "the editor never held the keyboard";

  NotchHUDView* view = x11.present();
  ASSERT_TRUE(view);
  KeyablePanel* panel = hud.panel();
  EXPECT_EQ(input.focusWindow(), editor.windowId()) << "showing the panel took the keyboard";

  rig.session.putTypingMode(true);
  const auto panelWindow = static_cast<unsigned long>(panel->winId());
  ASSERT_TRUE(testing::waitUntil([&] { return input.focusWindow() == panelWindow; }))
      << "the typing row did not take the keyboard from the editor";
  ASSERT_TRUE(testing::waitUntil([&] { return view->inputRow()->field()->hasFocus(); }));
  input.typeText("table for two", [] { testing::processEventsFor(std::chrono::milliseconds(20)); });
  EXPECT_TRUE(testing::waitUntil([&] { return rig.session.typingDraft() == "table for two"; }))
      << rig.session.typingDraft();
  hud.setPresented(false, false);
}

// Where the panel is cut to what it paints, a cut that no repaint carries still reaches the
// screen: the window below shows where the content stopped drawing, the panel where it started.
TEST(NotchHUDOnX11, APanelCutThatNoRepaintCarriesStillReachesTheScreen) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  std::unique_ptr<platform::WindowSystem> windows = platform::makeSystemWindowSystem();
  if (windows->hasCompositor()) GTEST_SKIP() << "a compositing manager blends the panel: it is not cut";
  const QRect frame(200, 100, 200, 100);
  testing::TestWindow below("Below the panel", frame.adjusted(-40, -40, 40, 40));
  ASSERT_TRUE(below.start()) << below.error().toStdString();

  KeyablePanel panel;
  panel.setGeometry(frame);
  auto* red = new QWidget(&panel);
  red->setGeometry(panel.rect());
  red->setAutoFillBackground(true);
  red->setPalette(QPalette(QColor(Qt::red)));
  const QRect left(0, 0, 100, 100), right(100, 0, 100, 100);
  QRegion drawn = left;
  panel.setDrawnArea([&] { return drawn; });
  panel.setShapedToPaint(true);
  panel.show();
  const auto shows = [&](const QRect& part, const QColor& colour) {
    const QPoint at = frame.topLeft() + part.center();
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0) == colour;
  };
  const QColor blue(0x30, 0x60, 0xc0);
  ASSERT_TRUE(testing::waitUntil([&] { return shows(left, Qt::red) && shows(right, blue); }));

  testing::processEventsFor(std::chrono::milliseconds(KeyablePanel::kPaintShapeIntervalMs * 2));
  drawn = right;
  panel.drawnAreaChanged();  // nothing asks for a repaint
  EXPECT_TRUE(testing::waitUntil([&] { return shows(right, Qt::red) && shows(left, blue); }));
}

// The panel takes only what its display offers to the pointer: a click on a clear part of it
// reaches the window of another process below; a click on the cloud is the cloud's tap.
TEST(NotchHUDOnX11, AClearPartOfThePanelLetsClicksThroughAndTheCloudTakesItsTap) {
  KESTRO_REQUIRE_X11_SESSION();
  std::unique_ptr<platform::WindowSystem> windows = platform::makeSystemWindowSystem();
  PanelOnX11 x11([&] { return windows->hasCompositor(); });
  testing::HudSettingsRig& rig = x11.rig;
  FloatingHUDController& hud = *x11.hud;
  const std::unique_ptr<platform::Screens>& screens = x11.screens;

  // A window of another process where the panel will hang.
  const Rect resting = FloatingHUDController::restingFrame(screens->screens().front(), 324);
  testing::TestWindow below("Below the panel", QRect(int(resting.x) - 40, 0, int(resting.width) + 80, 400));
  ASSERT_TRUE(below.start()) << below.error().toStdString();

  NotchHUDView* view = x11.present();
  ASSERT_TRUE(view);
  KeyablePanel* panel = hud.panel();
  ASSERT_TRUE(testing::waitUntil([&] { return hud.cloud()->engine().mode == DovoriEngine::Mode::awake; }));
  // The window system holds the display's region as the panel's input shape.
  const QRegion interactive = view->interactiveRegion();
  EXPECT_EQ(panel->appliedInputShape(), interactive);
  EXPECT_EQ(panel->isShapedToPaint(), !windows->hasCompositor());
  testing::processEventsFor(std::chrono::milliseconds(300));

  testing::XTestInput input;
  const QRect frame = panel->geometry();
  // Clear: the bottom corner of the panel, far from the cloud and the cards.
  const QPoint clear = frame.topLeft() + QPoint(20, frame.height() - 20);
  ASSERT_FALSE(interactive.contains(clear - frame.topLeft()));
  if (panel->isShapedToPaint()) {
    // Cut to its paint by the window system, not by Qt's clip: the window below shows there.
    EXPECT_TRUE(panel->mask().isEmpty());
    EXPECT_FALSE(panel->paintShape().isEmpty());
    EXPECT_TRUE(testing::waitUntil([&] {
      const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, clear.x(), clear.y(), 1, 1).toImage();
      return screen.pixelColor(0, 0) == QColor(0x30, 0x60, 0xc0);
    })) << "the clear corner does not show the window below";
  }
  input.click(clear.x(), clear.y());
  EXPECT_TRUE(below.waitForLine(QStringLiteral("release %1 %2 1").arg(clear.x()).arg(clear.y())))
      << below.lines().join(QLatin1Char('\n')).toStdString();

  if (panel->isShapedToPaint()) {
    const QString dir = QString::fromLocal8Bit(qgetenv("KESTRO_HUD_SNAPSHOT_DIR"));
    // Held still, with a card under the cloud: the window is cut to what the display says it
    // draws, and on screen the window below shows everywhere else while all it paints shows.
    rig.session.setActiveSession(true);
    rig.session.setState(HUDState::error);
    rig.session.setLastError("The model didn't answer \u2014 try again in a moment.");
    view->finishAnimations();
    view->setReduceMotion(true);
    ASSERT_TRUE(testing::waitUntil([&] { return !hud.cloud()->engine().particles.empty() && panel->paintShape() == view->drawnRegion(); }));
    testing::processEventsFor(std::chrono::milliseconds(300));
    const QRegion shape = panel->paintShape();
    const QImage own = view->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage screen =
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    const QColor blue(0x30, 0x60, 0xc0);
    int outside = 0, outsideBlue = 0, inked = 0, inkedShown = 0;
    for (int y = 0; y < frame.height(); ++y)
      for (int x = 0; x < frame.width(); ++x) {
        const bool isBlue = screen.pixelColor(x, y) == blue;
        if (!shape.contains(QPoint(x, y))) {
          ++outside;
          outsideBlue += isBlue;
        } else if (qAlpha(own.pixel(x, y)) >= kInkAlpha) {
          ++inked;
          inkedShown += !isBlue;
        }
      }
    EXPECT_EQ(outsideBlue, outside) << "the window shows where the display draws nothing";
    EXPECT_GT(inked, 2000);
    EXPECT_EQ(inkedShown, inked) << "what the display draws is cut away";
    if (!dir.isEmpty())
      QGuiApplication::primaryScreen()
          ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
          .save(dir + "/shaped_over_a_window.png");
    view->setReduceMotion(false);
    rig.session.setLastError(std::nullopt);
    rig.session.setState(HUDState::idle);
    rig.session.setActiveSession(false);
  }

  // The cloud: a point of its surface that the panel paints now (without a compositor the
  // window is cut to its paint).
  const QRegion painted = (panel->isShapedToPaint() ? panel->paintShape() : view->drawnRegion()) & interactive;
  ASSERT_FALSE(painted.isEmpty());
  const QPoint centre(frame.width() / 2, 36);
  QPoint onCloud = painted.boundingRect().center();
  double best = 1e9;
  for (const QRect& r : painted) {
    const QPoint p = r.center();
    const double d = std::hypot(p.x() - centre.x(), p.y() - centre.y());
    if (d < best) best = d, onCloud = p;
  }
  rig.session.calls.clear();
  input.click(frame.x() + onCloud.x(), frame.y() + onCloud.y());
  EXPECT_TRUE(testing::waitUntil([&] { return !rig.session.callsStartingWith("endSession").empty(); }))
      << "the cloud did not take its tap";
  hud.setPresented(false, false);
}

}  // namespace
}  // namespace kestro
