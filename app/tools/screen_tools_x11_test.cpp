// The screen tools against the fixture application with every real backend: AT-SPI on a private
// accessibility bus, XTest input, the X11 pointer and workspace and Qt's screen capture, in a
// private X desktop (registered as tools_app_screen; the ordinary offscreen run skips it).

#include <gtest/gtest.h>

#include "app/automation/ax_controller.h"
#include "app/automation/input_engines.h"
#include "app/automation/screen_region_capture.h"
#include "app/testing/event_loop.h"
#include "app/testing/fixture_app.h"
#include "app/testing/x11_session.h"
#include "app/tools/screen_tools.h"
#include "core/text/regex.h"
#include "platform/accessibility.h"
#include "platform/input_events.h"
#include "platform/pointer.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"
#include "platform/workspace.h"

#include "app/testing/x11_input.h"

namespace kestro {
namespace {

using testing::FixtureApp;
using testing::runTask;
using testing::waitUntil;

// The index the snapshot text gives an element of that role and label, or -1.
int indexOf(const std::string& snapshotText, const std::string& role, const std::string& label) {
  const std::string needle = ": " + role + " '" + label + "'";
  const auto at = snapshotText.find(needle);
  if (at == std::string::npos) return -1;
  const auto lineStart = snapshotText.rfind('\n', at);
  return std::stoi(snapshotText.substr(lineStart + 1, at - lineStart - 1));
}

std::string snapshotIdOf(const std::string& text) {
  const auto at = text.find("snapshot_id ");
  return text.substr(at + 12, text.find(' ', at + 12) - at - 12);
}

TEST(ScreenToolsOnFixture, ReadPressWriteClickTypeScrollAndLook) {
  KESTRO_REQUIRE_X11_SESSION();
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus for the accessibility bus";
  testing::ensureCoreApplication();
  FixtureApp fixture;
  ASSERT_TRUE(fixture.start()) << fixture.error().toStdString();

  auto screens = platform::makeSystemScreens();
  auto accessibility = platform::makeSystemAccessibility(screens.get());
  auto workspace = platform::makeSystemWorkspace();
  auto pointer = platform::makeSystemPointer(screens.get());
  auto input = platform::makeSystemInputEvents(screens.get());
  auto screenCapture = platform::makeSystemScreenCapture(screens.get());
  ASSERT_TRUE(accessibility->isTrusted());
  ASSERT_TRUE(waitUntil([&] {
    const auto front = workspace->frontmostApplication();
    return front && front->pid == fixture.pid();
  })) << "the fixture never became the active window";

  QtScheduler scheduler;
  AXController ax(*accessibility, *workspace);
  ClickEngine clicks(*input, *pointer, scheduler);
  ScrollEngine scrolls(*input, *pointer, scheduler);
  KeyPressEngine keys(*input);
  ZoomEngine zooms(*input);
  ScreenRegionCapture capture(*screenCapture, *screens);
  TurnRoutingContext turn;
  std::vector<std::string> receiptKinds;
  ScreenTools tools(ScreenTools::Services{
      ax, clicks, scrolls, keys, zooms, capture, *workspace, *pointer, *screens, scheduler, Clock::system(), {}, turn,
      [&](std::string_view kind, const ReceiptDetail&, bool, std::optional<std::string>) {
        receiptKinds.emplace_back(kind);
      }});
  ToolHandlerTable table;
  tools.registerInto(table);
  const auto run = [&](const std::string& name, std::map<std::string, std::string> args = {}) {
    return runTask((*table.find(name))(ToolCall("c", name, std::move(args), ToolOrigin::builtin(), std::nullopt),
                                       ToolCallContext{"session"}));
  };

  // A read that ran out of its time on a busy machine says it is partial, and is read again as a
  // user would be told to.
  const auto isPartial = [](const std::string& read) { return read.find("PARTIAL view") != std::string::npos; };
  const auto wholeSnapshot = [&] {
    ToolExecutionResult snapshot;
    EXPECT_TRUE(waitUntil([&] {
      snapshot = run("screen_snapshot");
      return snapshot.success && indexOf(snapshot.humanMessage, "button", "Send") >= 0 && !isPartial(snapshot.humanMessage);
    })) << snapshot.humanMessage;
    return snapshot.humanMessage;
  };

  // The fixture's controls, listed by their labels.
  const std::string text = wholeSnapshot();
  ASSERT_FALSE(isPartial(text));
  const int send = indexOf(text, "button", "Send");
  const int message = indexOf(text, "textfield", "Message");
  const int volume = indexOf(text, "slider", "Volume");
  EXPECT_GE(indexOf(text, "button", "Delete"), 0) << text;
  ASSERT_GE(message, 0) << text;
  ASSERT_GE(volume, 0) << text;
  EXPECT_NE(text.find("Visible text:\nStatus: ready\nDrafts are saved automatically"), std::string::npos) << text;
  std::string id = snapshotIdOf(text);

  auto pressed = run("screen_act", {{"snapshot_id", id}, {"index", std::to_string(send)}, {"action", "press"}});
  EXPECT_TRUE(pressed.success) << pressed.humanMessage;
  EXPECT_TRUE(pressed.humanMessage.starts_with("Pressed 'Send'. Screen after press (snapshot ")) << pressed.humanMessage;
  EXPECT_TRUE(fixture.waitForLine("pressed Send"));
  // The screen after the press is read within the same time budget.
  const std::string after = isPartial(pressed.humanMessage) ? wholeSnapshot() : pressed.humanMessage;
  EXPECT_NE(after.find("Status: sent"), std::string::npos) << after;
  id = snapshotIdOf(after);

  auto written = run("screen_act", {{"snapshot_id", id}, {"index", std::to_string(message)}, {"action", "set_value"},
                                    {"value", "hello"}});
  EXPECT_EQ(written.humanMessage, "Set 'Message' to \"hello\".");
  EXPECT_TRUE(fixture.waitForLine("text hello"));
  auto slid = run("screen_act", {{"snapshot_id", id}, {"index", std::to_string(volume)}, {"action", "set_value"},
                                 {"value", "40"}});
  EXPECT_EQ(slid.humanMessage, "Set 'Volume' to \"40\".");
  EXPECT_TRUE(fixture.waitForLine("slider 40"));

  // A look, then a grounded click on the canvas and on the line edit, then Return.
  ASSERT_TRUE(run("view_screen").success);
  const QRect canvas = fixture.widget("canvas");
  const QPoint canvasMiddle(canvas.x() + canvas.width() / 2, canvas.y() + canvas.height() / 2);
  auto clicked = run("screen_click_at", {{"x", std::to_string(canvasMiddle.x())}, {"y", std::to_string(canvasMiddle.y())}});
  EXPECT_TRUE(clicked.success) << clicked.humanMessage;
  EXPECT_TRUE(fixture.waitForLine("canvas press left", true));
  const QRect field = fixture.widget("message");
  auto focused = run("screen_click_at", {{"x", std::to_string(field.x() + 10)}, {"y", std::to_string(field.center().y())}});
  EXPECT_TRUE(focused.success) << focused.humanMessage;
  EXPECT_NE(focused.humanMessage.find("The click landed on \"Message\"."), std::string::npos) << focused.humanMessage;
  ASSERT_TRUE(fixture.waitForLine("focus message"));
  // The key goes where the server's keyboard focus is: in the fixture's window by now.
  testing::XTestInput keyboard;
  ASSERT_TRUE(waitUntil([&] { return keyboard.focusProcess() == fixture.pid(); }));
  auto returned = run("press_key", {{"key", "return"}});
  EXPECT_TRUE(returned.success) << returned.humanMessage;
  EXPECT_TRUE(fixture.waitForLine("return hello"));

  // One line down at the window's centre, which the canvas fills: three wheel clicks.
  auto scrolled = run("screen_scroll", {{"direction", "down"}, {"amount", "line"}});
  EXPECT_TRUE(scrolled.success) << scrolled.humanMessage;
  EXPECT_TRUE(waitUntil([&] { return fixture.lines().count("canvas wheel 0 -120") == 3; }))
      << fixture.lines().join("\n").toStdString();

  // A captured region shows the canvas's colours.
  ASSERT_TRUE(run("view_screen", {{"x", std::to_string(canvas.x())}, {"y", std::to_string(canvas.y())},
                                  {"width", std::to_string(canvas.width())}, {"height", std::to_string(canvas.height())}})
                  .success);
  const auto jpeg = tools.viewScreenMemory().takePendingImage("session");
  ASSERT_TRUE(jpeg);
  const QImage image = QImage::fromData(*jpeg, "JPEG");
  const QColor left = image.pixelColor(image.width() / 4, image.height() / 2);
  const QColor right = image.pixelColor(image.width() * 3 / 4, image.height() / 2);
  EXPECT_GT(left.red(), 200);
  EXPECT_LT(left.blue(), 60);
  EXPECT_GT(right.blue(), 200);
  EXPECT_LT(right.red(), 60);
  EXPECT_EQ(std::count(receiptKinds.begin(), receiptKinds.end(), "view_screen"), 2);
  EXPECT_EQ(std::count(receiptKinds.begin(), receiptKinds.end(), "press_key"), 1);
}

}  // namespace
}  // namespace kestro
