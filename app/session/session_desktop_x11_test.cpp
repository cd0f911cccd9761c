// A tool cut short by the user on a real desktop: the session runs type_into_doc through the
// tool router into the fixture application (XTest keys, AT-SPI focus on a private accessibility
// bus, in a private X desktop; registered as session_desktop), and a new ask stops the typing.

#include <gtest/gtest.h>

#include <chrono>

#include "app/automation/ax_controller.h"
#include "app/automation/doc_focus.h"
#include "app/automation/human_typing_engine.h"
#include "app/automation/input_engines.h"
#include "app/net/http_client.h"
#include "app/session/session_model.h"
#include "app/session/session_test_support.h"
#include "app/testing/fixture_app.h"
#include "app/testing/x11_session.h"
#include "app/tools/humanizer_service.h"
#include "app/tools/tool_router.h"
#include "app/tools/tools_test_support.h"
#include "app/tools/type_into_doc_tool.h"
#include "platform/accessibility.h"
#include "platform/input_events.h"
#include "platform/pointer.h"
#include "platform/screens.h"
#include "platform/workspace.h"

namespace kestro {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FixtureApp;
using testing::waitUntil;

// The real XTest input, with the time of every key event and the text those keys leave in a
// single-line field (characters typed, BackSpace taking the last one off).
class RecordingInput final : public platform::InputEvents {
 public:
  explicit RecordingInput(platform::InputEvents& real) : real_(real) {}
  std::optional<std::string> unavailableReason() const override { return real_.unavailableReason(); }
  bool postButton(int button, bool down, int clickState, Point at) override {
    return real_.postButton(button, down, clickState, at);
  }
  bool postScroll(int vertical, int horizontal) override { return real_.postScroll(vertical, horizontal); }
  bool postKey(std::uint32_t keySym, bool down, std::uint32_t modifiers) override {
    lastKeyAt = Clock::now();
    if (keySym == 0xff08 && down && !field.empty()) field.pop_back();
    return real_.postKey(keySym, down, modifiers);
  }
  bool postText(std::string_view text) override {
    lastKeyAt = Clock::now();
    field += text;
    return real_.postText(text);
  }

  std::string field;
  Clock::time_point lastKeyAt;

 private:
  platform::InputEvents& real_;
};

ToolCall typeCall(std::string text) {
  return ToolCall("t1", "type_into_doc", {{"text", std::move(text)}, {"humanize", "false"}}, ToolOrigin::builtin(),
                  std::nullopt);
}

TEST(SessionOnTheDesktop, ANewAskStopsALongTypeIntoDocWithinATenthOfASecond) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::ensureCoreApplication();
  FixtureApp fixture;
  ASSERT_TRUE(fixture.start(QPoint(40, 40))) << fixture.error().toStdString();

  auto screens = platform::makeSystemScreens();
  auto accessibility = platform::makeSystemAccessibility(screens.get());
  auto workspace = platform::makeSystemWorkspace();
  auto realInput = platform::makeSystemInputEvents(screens.get());
  auto pointer = platform::makeSystemPointer(screens.get());
  ASSERT_TRUE(accessibility->isTrusted()) << "the accessibility bus does not answer";
  RecordingInput input(*realInput);

  // The user clicks into the fixture's line edit.
  const Point field = testing::centreOf(fixture.widget("message"));
  ASSERT_TRUE(input.postButton(0, true, 1, field) && input.postButton(0, false, 1, field));
  ASSERT_TRUE(fixture.waitForLine("focus message")) << fixture.lines().join("\n").toStdString();
  ASSERT_TRUE(waitUntil([&] {
    const auto front = workspace->frontmostApplication();
    return front && front->pid == fixture.pid();
  })) << "the fixture never became the active window";

  QtScheduler realTime;
  HumanTypingEngine typing({input, *accessibility, *workspace, realTime, {}, 0});
  ASSERT_TRUE(waitUntil([&] { return typing.focusInfo().has_value(); })) << "the line edit never showed on the bus";
  AXController ax(*accessibility, *workspace);
  ClickEngine clicks(input, *pointer, realTime);
  CaretPlacement caret({*accessibility, *workspace, typing, ax, clicks, realTime, {}, {}, 0});
  platform::MemorySecretStore secrets;
  KeychainStore keychain(secrets);
  HttpClient http;
  HumanizerService humanizer(http);
  TypeIntoDocTool typeIntoDoc({*workspace, typing, caret, keychain, humanizer, {}, 0});
  testing::FakeMcpInvoker invoker;
  testing::FakeIntegrationMemory memory;
  RuntimeToolRegistry registry;
  TurnRoutingContext turn;
  ConnectedAppCalls connected(invoker, memory, registry);
  ToolRouter router(connected, registry, turn);
  typeIntoDoc.registerInto(router.handlers());

  testing::SessionRig rig(false);
  rig.settings.setEagerActions(true);
  std::optional<Clock::time_point> toolReturnedAt;
  SessionServices services = rig.services();
  services.executeTool = [&](ToolCall call, CancellationToken cancel) -> QCoro::Task<ToolExecutionResult> {
    ToolCallContext context{"session", std::move(cancel)};  // a named local: never await a temporary (g++ 12)
    QCoro::Task<ToolExecutionResult> running = router.execute(std::move(call), std::move(context));
    ToolExecutionResult result = co_await std::move(running);
    toolReturnedAt = Clock::now();
    co_return result;
  };
  rig.session = std::make_unique<SessionModel>(std::move(services), &rig.narrator);

  std::string essay;
  while (essay.size() < 2000) essay += "the quick brown fox jumps over the lazy dog and ";
  essay.resize(2000);
  rig.ask("type my essay into the document");
  rig.answer(LLMReply{"", LLMUsage{50, 0, 0, 10}, {typeCall(essay)}, false});
  if (rig.session->state() == HUDState::awaitingConfirm) rig.session->confirmPendingTool();
  // 20 characters in the field (typos the rhythm makes and corrects post more keys than that).
  ASSERT_TRUE(waitUntil([&] { return input.field.size() >= 20; })) << "typing never started";

  const Clock::time_point askedAt = Clock::now();
  rig.session->submitTypedText("stop, never mind");
  ASSERT_TRUE(waitUntil([&] { return toolReturnedAt.has_value(); })) << "the tool never stopped";
  const auto keysAfterAsk = std::chrono::duration_cast<std::chrono::milliseconds>(input.lastKeyAt - askedAt);
  EXPECT_LT(keysAfterAsk.count(), 100) << "keys were still posted " << keysAfterAsk.count() << " ms after the ask";
  RecordProperty("last_key_after_ask_ms", static_cast<int>(keysAfterAsk.count()));

  // What the fixture holds is what the keys left: a prefix of the essay, far from all of it.
  const std::string typed = input.field;
  EXPECT_GE(typed.size(), 20u);
  EXPECT_LT(typed.size(), 200u);
  EXPECT_EQ(essay.substr(0, typed.size()), typed);
  RecordProperty("characters_in_field", static_cast<int>(typed.size()));
  EXPECT_TRUE(fixture.waitForLine(QString::fromStdString("text " + typed)))
      << typed << "\n" << fixture.lines().join("\n").toStdString();
  // The stopped tool's result never reached the session.
  for (const auto& receipt : rig.receipts) EXPECT_NE(receipt.kind, "tool_call");
}

}  // namespace
}  // namespace kestro
