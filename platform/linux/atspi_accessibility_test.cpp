#include <gtest/gtest.h>

#include <atspi/atspi-constants.h>

#include <QFile>
#include <QRect>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>

#include "app/testing/chromium_browser.h"
#include "app/testing/event_loop.h"
#include "app/testing/fixture_app.h"
#include "app/testing/x11_session.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/atspi_roles.h"

namespace kestro::platform {
namespace {

TEST(AtspiRoles, MapOntoTheRawRoleNames) {
  using atspi::axRoleName;
  EXPECT_EQ(axRoleName(ATSPI_ROLE_PUSH_BUTTON), "AXButton");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_ENTRY), "AXTextField");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_TEXT), "AXTextField");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_TEXT, {.multiLine = true}), "AXTextArea");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_SLIDER), "AXSlider");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_LABEL), "AXStaticText");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_PAGE_TAB_LIST), "AXTabGroup");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_SCROLL_PANE), "AXScrollArea");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_FILLER), "AXGroup");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_FILLER, {.parentIsApplication = true}), "AXWindow");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_DOCUMENT_WEB), "AXWebArea");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_DOCUMENT_WEB, {.editable = true}), "AXTextArea");
  EXPECT_EQ(axRoleName(ATSPI_ROLE_DOCUMENT_FRAME, {.editable = true}), "AXTextArea");
  EXPECT_EQ(atspi::axActionName("Press"), "AXPress");
  EXPECT_EQ(atspi::axActionName("click"), "AXPress");
  EXPECT_EQ(atspi::axActionName("SetFocus"), "SetFocus");
}

std::string textOf(const AXRead& r) {
  return r.value && std::holds_alternative<std::string>(*r.value) ? std::get<std::string>(*r.value) : "";
}

// The fixture application's tree over a real accessibility bus (dbus-run-session starts it) in
// a private X11 desktop.
TEST(AtspiAccessibility, ReadsPressesAndWritesTheFixture) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::FixtureApp fixture;
  ASSERT_TRUE(fixture.start()) << fixture.error().toStdString();
  auto ax = makeAtspiAccessibility({.ownPid = QCoreApplication::applicationPid()});
  ASSERT_TRUE(ax->isTrusted()) << "the accessibility bus does not answer";

  AXElementRef app;
  ASSERT_TRUE(testing::waitUntil([&] { return (app = ax->applicationElement(fixture.pid())) != nullptr; }))
      << "the fixture never registered on the accessibility bus";
  AXElementRef window;
  ASSERT_TRUE(testing::waitUntil([&] {
    auto w = ax->attribute(app, AXAttribute::FocusedWindow);
    if (w.value) window = std::get<AXElementRef>(*w.value);
    return window != nullptr;
  })) << "the fixture's window never became active";
  EXPECT_EQ(textOf(ax->attribute(window, AXAttribute::Role)), "AXWindow");
  EXPECT_EQ(textOf(ax->attribute(window, AXAttribute::Title)), "Kestro Fixture");

  std::map<std::string, AXElementRef> byTitle;
  std::function<void(const AXElementRef&, int)> walk = [&](const AXElementRef& e, int depth) {
    auto batch = ax->attributes(e, {AXAttribute::Role, AXAttribute::Title, AXAttribute::Children});
    ASSERT_TRUE(batch);
    if ((*batch)[1]) byTitle[std::get<std::string>(*(*batch)[0]) + " " + std::get<std::string>(*(*batch)[1])] = e;
    if (depth < 10 && (*batch)[2])
      for (const auto& c : std::get<std::vector<AXElementRef>>(*(*batch)[2])) walk(c, depth + 1);
  };
  walk(window, 0);
  ASSERT_TRUE(byTitle.count("AXButton Send"));
  ASSERT_TRUE(byTitle.count("AXButton Delete"));
  ASSERT_TRUE(byTitle.count("AXTextField Message"));
  ASSERT_TRUE(byTitle.count("AXSlider Volume"));
  ASSERT_TRUE(byTitle.count("AXStaticText Status: ready"));

  const auto send = byTitle["AXButton Send"];
  const auto actions = ax->actionNames(send);
  ASSERT_TRUE(actions);
  EXPECT_NE(std::find(actions->begin(), actions->end(), "AXPress"), actions->end());
  EXPECT_FALSE(ax->performAction(send, "AXPress"));
  EXPECT_TRUE(fixture.waitForLine("pressed Send"));

  const auto message = byTitle["AXTextField Message"];
  EXPECT_FALSE(ax->setValue(message, "hello there"));
  EXPECT_TRUE(fixture.waitForLine("text hello there"));
  EXPECT_EQ(textOf(ax->attribute(message, AXAttribute::Value)), "hello there");

  const auto volume = byTitle["AXSlider Volume"];
  EXPECT_FALSE(ax->setValue(volume, "40"));
  EXPECT_TRUE(fixture.waitForLine("slider 40"));
  auto value = ax->attribute(volume, AXAttribute::Value);
  ASSERT_TRUE(value.value);
  EXPECT_EQ(std::get<double>(*value.value), 40);
  EXPECT_EQ(ax->setValue(volume, "loud")->kind, AXError::Kind::ActionUnsupported);

  // The frame comes in global points and the hit test finds the button under its centre.
  const QRect sendRect = fixture.widget("send");
  auto position = ax->attribute(send, AXAttribute::Position);
  auto size = ax->attribute(send, AXAttribute::Size);
  ASSERT_TRUE(position.value && size.value);
  EXPECT_EQ(std::get<Point>(*position.value), (Point{double(sendRect.x()), double(sendRect.y())}));
  EXPECT_EQ(std::get<Size>(*size.value).width, sendRect.width());
  auto hit = ax->elementAtPosition({sendRect.center().x() + 0.0, sendRect.center().y() + 0.0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(textOf(ax->attribute(hit, AXAttribute::Title)), "Send");
  EXPECT_EQ(ax->processID(hit), fixture.pid());
  // Nothing of ours is ever asked: our own adaptor answers on the thread that would wait.
  EXPECT_FALSE(ax->applicationElement(QCoreApplication::applicationPid()));
}

// The document a window shows: Chromium's page, on the private desktop with its pages on the
// accessibility bus. The window itself is no document; the page inside it is.
TEST(AtspiAccessibility, ReadsTheDocumentAWindowShows) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::ChromiumBrowser browser;
  if (!browser.isInstalled()) GTEST_SKIP() << "chromium is not installed";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile page(folder.filePath("page.html"));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<html><head><title>Document page</title></head><body><p>Read me.</p></body></html>");
  page.close();
  const QString address = QUrl::fromLocalFile(page.fileName()).toString();
  ASSERT_TRUE(browser.start({address}, {.headless = false, .accessibility = true})) << browser.error().toStdString();

  auto ax = makeAtspiAccessibility({.ownPid = QCoreApplication::applicationPid()});
  ASSERT_TRUE(ax->isTrusted()) << "the accessibility bus does not answer";
  std::string document;
  const bool read = testing::waitUntil([&] {
    const AXElementRef app = ax->applicationElement(browser.pid());
    if (!app) return false;
    const AXRead windows = ax->attribute(app, AXAttribute::Windows);
    if (!windows.value) return false;
    for (const AXElementRef& window : std::get<std::vector<AXElementRef>>(*windows.value)) {
      document = textOf(ax->attribute(window, AXAttribute::Document));
      if (!document.empty()) return true;
    }
    return false;
  }, std::chrono::seconds(40));
  ASSERT_TRUE(read) << "chromium's page never showed a document on the accessibility bus";
  EXPECT_EQ(document, address.toStdString());
}

}  // namespace
}  // namespace kestro::platform
