// An ask the model never answers, on the real program on the private desktop (the
// kestro_desktop_failed_ask CTest entry): signed in to the account service (a fake on 127.0.0.1)
// whose realtime voice is refused with 429, so the on-device voice takes over, and whose model
// route answers 404. A spoken ask and a typed one are each told as a failure, on the display and
// aloud, and the session then ends by itself. Pictures go to $KESTRO_DESKTOP_SNAPSHOT_DIR.

#include "app/shell/kestro_desktop_fixture.h"

#include "core/llm/managed_chat_request.h"

namespace kestro {
namespace {

using namespace desktop_test;

class FailedAskOnDesktop : public KestroOnDesktop {
 protected:
  bool panelShown(XDesktop& x, long pid) {
    auto panel = panelOf(x, pid);
    return panel && panel->viewable;
  }
  // Every realtime voice the program asks the account for is refused: the month's voice is used up.
  static void refuseRealtimeVoice(FakeAccountService& account, int times) {
    for (int i = 0; i < times; ++i)
      account.scriptNext("POST", "/api/voice/realtime", FakeAccountService::refusal(429, "voice_quota_exceeded"));
  }
  std::size_t modelAsks(FakeAccountService& account) {
    return account.requestsTo(std::string(ManagedChatRequest::path)).size();
  }
  std::size_t failedChats() {
    std::size_t failed = 0;
    for (const Json& r : receiptsOf(home_, "llm_chat"))
      if (!r.value("success", true)) ++failed;
    return failed;
  }
};

TEST_F(FailedAskOnDesktop, AnAskWhoseModelRouteFailsIsShownAndSaidAndTheSessionEnds) {
  FakeMessagesApi api;
  FakeAccountService account;
  ASSERT_NO_FATAL_FAILURE(prepareAccount(account));
  UserDefaults(home_ / "defaults.json").setString("Kestro.llmAccessMode", "kestro_managed");
  refuseRealtimeVoice(account, 20);
  Snapshots snapshots;
  testing::MonitorRecorder sink;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;

  RunningKestro kestro(home_, &api, snapshots.folder());
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(x, pid).has_value(); }, 20s)) << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "wake_monitor").empty(); }, 20s));

  // Spoken: a double tap of Alt; the realtime voice is refused and the on-device voice listens.
  const std::size_t mintsBefore = account.requestsTo("/api/voice/realtime").size();
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); }, [&] { return panelShown(x, pid); }, 40s, 10s))
      << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return account.requestsTo("/api/voice/realtime").size() > mintsBefore; }, 20s));
  testing::processEventsFor(1500ms);
  snapshots.save("spoken-listening");
  ASSERT_TRUE(say("what time is it"));
  ASSERT_TRUE(waitUntil([&] { return modelAsks(account) >= 1; }, 40s))
      << "the spoken ask never reached the model route: " << kestro.standardError().toStdString();
  sink.clear();
  ASSERT_TRUE(waitUntil([&] { return failedChats() >= 1; }, 20s)) << fs::readFile(home_ / "receipts.jsonl").value_or("");
  testing::processEventsFor(700ms);
  snapshots.save("spoken-ask-failed");
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() > 16000 / 2; }, 20s))
      << "the failure was not said: " << sink.loudSamples() << " loud samples";
  // Said, then a few quiet seconds of listening, then the session ends and the display goes.
  ASSERT_TRUE(waitUntil([&] { return !panelShown(x, pid); }, 40s)) << "the session did not end after the failure";
  snapshots.save("spoken-session-ended");

  // Typed: a double tap of Control opens the typing row (the realtime voice refused again).
  const std::size_t asksBefore = modelAsks(account);
  const std::size_t failedBefore = failedChats();
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Control_L); }, [&] { return panelShown(x, pid); }, 40s, 10s));
  ASSERT_TRUE(waitUntil([&] { return hasKeyboard(x, input, pid); }, 15s)) << "the typing row did not take the keyboard";
  typeText(input, "what day is it");
  input.tap(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return modelAsks(account) > asksBefore; }, 20s)) << kestro.standardError().toStdString();
  sink.clear();
  ASSERT_TRUE(waitUntil([&] { return failedChats() > failedBefore; }, 20s));
  testing::processEventsFor(700ms);
  snapshots.save("typed-ask-failed");
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() > 16000 / 2; }, 20s))
      << "the failure was not said: " << sink.loudSamples() << " loud samples";
  // The error stays shown for the user to read while typing; the typing idle end ends it.
  testing::processEventsFor(3s);
  EXPECT_TRUE(panelShown(x, pid));
  ASSERT_TRUE(waitUntil([&] { return !panelShown(x, pid); }, 45s)) << "the typed session did not end";
  snapshots.save("typed-session-ended");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kestro
