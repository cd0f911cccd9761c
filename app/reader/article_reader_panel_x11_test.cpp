// The reader panel on a private X desktop (Xvfb and openbox): it comes up over the application the
// user works in without taking its focus, Escape (once a click gave it the keyboard) and a real
// click on its close button take it down, and
// each of its states is saved as a picture of the screen for a look (KESTRO_READER_SNAPSHOT_DIR).

#include <gtest/gtest.h>

#include <QDir>
#include <QBuffer>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QScreen>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include "app/base/scheduler.h"
#include "app/reader/article_reader_panel_controller.h"
#include "app/reader/article_reader_panel_view.h"
#include "app/reader/article_reader_presentation.h"
#include "app/testing/event_loop.h"
#include "app/testing/fixture_app.h"
#include "app/testing/test_pdf.h"
#include "app/testing/x11_session.h"
#include "platform/screens.h"
#include "platform/window_system.h"
#include "platform/workspace.h"
// After Qt's headers: Xlib's macros clash with Qt's names.
#include "app/testing/x11_input.h"

namespace kestro {
namespace {

const std::string kArticle =
    "Governments raised the tax on fuel twice this year. Economists say the tax rate now tracks inflation, "
    "while a carbon levy on heavy industry pays for rebates to households.\n\nCritics argue the fuel duty hits "
    "rural drivers hardest, and that rebates arrive months after the costs. Supporters answer that the revenue "
    "funds public transport and insulation grants.";

ReaderAnalysis taxAnalysis() {
  return {{"the tax rate now tracks inflation"},
          {{"carbon levy", std::nullopt, "A tax under another name"},
           {"fuel duty", std::nullopt, "The fuel tax as drivers know it"},
           {"public transport", std::nullopt, "Where the revenue goes"}},
          "Fuel taxes rose twice; the rate follows inflation and funds rebates."};
}

TEST(ReaderOnTheDesktop, ThePanelFloatsWithoutTakingTheFocus) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
  testing::FixtureApp fixture;
  ASSERT_TRUE(fixture.start(QPoint(60, 60))) << fixture.error().toStdString();
  auto workspace = platform::makeSystemWorkspace();
  auto fixtureInFront = [&] {
    const auto front = workspace->frontmostApplication();
    return front && front->pid == fixture.pid();
  };
  ASSERT_TRUE(testing::waitUntil(fixtureInFront)) << "the fixture never became the active window";

  auto screens = platform::makeSystemScreens();
  auto windowSystem = platform::makeSystemWindowSystem();
  QtScheduler scheduler;
  ArticleReaderPresentation presentation(scheduler);
  ArticleReaderPanelController controller(presentation, {*screens, scheduler, windowSystem.get()});

  const QString dir = QString::fromLocal8Bit(qgetenv("KESTRO_READER_SNAPSHOT_DIR"));
  if (!dir.isEmpty()) QDir().mkpath(dir);
  auto settled = [&] {
    return controller.panel() && controller.panel()->isVisible() && controller.panelOpacity() == 1 &&
           controller.panel()->windowHandle()->isExposed();
  };
  auto snapshot = [&](const char* name) {
    ASSERT_TRUE(testing::waitUntil(settled)) << name;
    controller.view()->refreshNow();
    testing::processEventsFor(std::chrono::milliseconds(150));
    const QRect area = controller.panel()->geometry();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    // The card is dark: its middle is not the desktop's default background.
    EXPECT_LT(qGray(shot.pixel(shot.width() / 2, 8)), 60) << name;
    if (!dir.isEmpty()) EXPECT_TRUE(shot.save(dir + "/reader_" + name + ".png")) << name;
    EXPECT_TRUE(fixtureInFront()) << "showing the panel took the focus (" << name << ")";
  };
  auto hideAndWait = [&] {
    presentation.dismiss();
    ASSERT_TRUE(testing::waitUntil([&] { return !controller.panel()->isVisible(); }));
  };

  // Loading, as the menu's summary starts.
  presentation.setTitle("Summary");
  presentation.setIsLoading(true);
  presentation.setIsPresented(true);
  snapshot("loading");
  presentation.setIsLoading(false);
  presentation.setErrorMessage(
      std::string("Can't reach Kestro Reader at https://www.kestro.app \u2014 check the Kestro API URL in Settings "
                  "\u2192 Brain & Search (under Kestro subscription), and that the site is up."));
  snapshot("error");
  presentation.showSummary("Summary",
                           "The window shows a budget spreadsheet for the spring quarter.\n\nSpending on travel rose "
                           "while office costs fell; the totals row is still empty.",
                           "From Budget \u00b7 local summary (not web Smart Reader)");
  snapshot("summary");
  presentation.showText("tax", "Fuel taxes rise again", kArticle, taxAnalysis());
  snapshot("article");
  hideAndWait();

  // A PDF, its passage marked as the highlighter marks it.
  const QByteArray bytes = testing::textPdf({QString::fromStdString(kArticle), "Page two: appendix of tables."});
  auto document = std::make_shared<QPdfDocument>();
  auto* buffer = new QBuffer(document.get());
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  document->load(buffer);
  ASSERT_EQ(document->pageCount(), 2);
  const QString pageText = document->getAllText(0).text();
  const int at = pageText.indexOf("the tax rate");
  ASSERT_GE(at, 0) << pageText.toStdString();
  const QPdfSelection selection = document->getSelectionAtIndex(0, at, 12);
  presentation.showPDF("tax", document, std::nullopt, "Viewer", taxAnalysis(),
                       {PdfSelection{0, selection.bounds(), QColor(37, 99, 235, 97)}});
  snapshot("pdf");
  EXPECT_EQ(controller.panel()->width(), 640);

  // A click on the panel gives it the keyboard, and Escape takes it down; the fixture has the
  // keyboard back.
  const qreal ratio = controller.panel()->devicePixelRatioF();
  testing::XTestInput input;
  const QPoint body = controller.panel()->mapToGlobal(QPoint(60, 30));
  input.click(qRound(body.x() * ratio), qRound(body.y() * ratio));
  ASSERT_TRUE(testing::waitUntil([&] { return controller.panel()->isActiveWindow(); }))
      << "a click did not give the panel the keyboard";
  input.tap(XK_Escape);
  ASSERT_TRUE(testing::waitUntil([&] { return !presentation.isPresented(); })) << "Escape did not close the panel";
  ASSERT_TRUE(testing::waitUntil([&] { return !controller.panel()->isVisible(); }));
  EXPECT_TRUE(testing::waitUntil(fixtureInFront)) << "the keyboard did not go back to the fixture";

  // A real click on the close button takes the panel down; the fixture has the keyboard again.
  presentation.showSummary("Summary", "The window shows a budget spreadsheet.", "From Budget");
  ASSERT_TRUE(testing::waitUntil(settled));
  QToolButton* close = controller.view()->closeButton();
  const QPoint centre = close->mapToGlobal(close->rect().center());
  input.click(qRound(centre.x() * ratio), qRound(centre.y() * ratio));
  ASSERT_TRUE(testing::waitUntil([&] { return !presentation.isPresented(); })) << "the click did not reach the button";
  ASSERT_TRUE(testing::waitUntil([&] { return !controller.panel()->isVisible(); }));
  EXPECT_TRUE(testing::waitUntil(fixtureInFront));
}

}  // namespace
}  // namespace kestro
