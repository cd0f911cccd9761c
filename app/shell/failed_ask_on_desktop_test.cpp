// Asks that fail, on the real program on the private desktop (the kestro_desktop_failed_ask CTest
// entry), with the account service, the model API and the realtime voice faked on 127.0.0.1:
// - signed in to the account, whose realtime voice is refused with 429 (the on-device voice takes
//   over) and whose model route answers 404: a spoken ask and a typed one;
// - today's budget spent: a gesture;
// - a live conversation whose model never answers a typed turn, and one whose socket closes in
//   the middle of a turn (and again after the rescue);
// each told on the display and aloud, and the session then ends by itself. The on-device voice
// that takes over from a used-up or refused live voice: it ends when nothing is said, hears words
// said over its switch sentence, and answers a line typed with the keyboard alone. And with the
// walkthrough closed unfinished, a spoken ask is heard and answered. Pictures go to
// $KESTRO_DESKTOP_SNAPSHOT_DIR.

#include "app/shell/kestro_desktop_fixture.h"

#include "core/llm/managed_chat_request.h"
#include "app/base/clock.h"

namespace kestro {
namespace {

using namespace desktop_test;

class FailedAskOnDesktop : public KestroOnDesktop {
 protected:
  // Kestro on the test's own painted desktop, what it says heard at the sink.
  struct OnDesktop {
    Snapshots snapshots;
    testing::MonitorRecorder sink;
    XDesktop x;
    testing::XTestInput input;
    std::unique_ptr<RunningKestro> kestro;
    long pid = 0;
    std::string errors() const { return kestro->standardError().toStdString(); }
  };
  // Starts Kestro (with `environment`) and waits for its tray icon and its key monitor.
  void start(OnDesktop& d, FakeMessagesApi& api, const std::map<QString, QString>& environment = {}) {
    ASSERT_TRUE(d.x.isOpen());
    d.x.paintBackground(kDesktopColour);
    d.kestro = std::make_unique<RunningKestro>(home_, &api, d.snapshots.folder(), environment);
    ASSERT_TRUE(d.kestro->started());
    d.pid = d.kestro->pid();
    ASSERT_TRUE(waitForTrayIcon(d.x, d.pid)) << d.errors();
    ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "wake_monitor").empty(); }, 20s));
  }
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
  // Kestro said something (half a second of it at least) since the sink was cleared.
  static bool said(const testing::MonitorRecorder& sink) {
    return waitUntil([&] { return sink.loudSamples() > 16000 / 2; }, 30s);
  }
  // Opens a live conversation with a double tap of Control: its typing row holds the keyboard.
  // The conversation's index on the realtime server.
  std::size_t openTypedConversation(testing::FakeRealtimeServer& voice, XDesktop& x, testing::XTestInput& input,
                                    long pid) {
    const std::size_t before = voice.countAll("session.update");
    EXPECT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Control_L); },
                                  [&] { return voice.countAll("session.update") > before; }, 40s, 10s))
        << "no conversation reached the realtime model";
    EXPECT_TRUE(waitUntil([&] { return hasKeyboard(x, input, pid); }, 15s)) << "the typing row did not take the keyboard";
    return voice.connectionCount() - 1;
  }
  // Types a line in the row and sends it; true once the realtime model was asked to answer it.
  bool sendLine(testing::FakeRealtimeServer& voice, std::size_t conversation, testing::XTestInput& input,
                const std::string& line) {
    const std::size_t asked = voice.connection(conversation).count("response.create");
    typeText(input, line);
    input.tap(XK_Return);
    return waitUntil([&] { return voice.connection(conversation).count("response.create") > asked; }, 20s);
  }
};

TEST_F(FailedAskOnDesktop, AnAskWhoseModelRouteFailsIsShownAndSaidAndTheSessionEnds) {
  FakeMessagesApi api;
  FakeAccountService account;
  ASSERT_NO_FATAL_FAILURE(prepareAccount(account));
  UserDefaults(home_ / "defaults.json").setString("Kestro.llmAccessMode", "kestro_managed");
  refuseRealtimeVoice(account, 20);
  OnDesktop d;
  ASSERT_NO_FATAL_FAILURE(start(d, api));
  auto& [snapshots, sink, x, input, running, pid] = d;
  RunningKestro& kestro = *running;

  // Spoken: a double tap of Alt; the realtime voice is refused, which is said, and the on-device
  // voice listens once it has been said.
  const std::size_t mintsBefore = account.requestsTo("/api/voice/realtime").size();
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); }, [&] { return panelShown(x, pid); }, 40s, 10s))
      << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return account.requestsTo("/api/voice/realtime").size() > mintsBefore; }, 20s));
  ASSERT_TRUE(said(sink)) << "the refusal was not said";
  testing::processEventsFor(700ms);
  snapshots.save("spoken-refusal-said");
  ASSERT_TRUE(waitForQuiet(sink, 1s));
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
  // The failure stays shown while it is said and a few quiet seconds after; then the session ends.
  testing::processEventsFor(3s);
  EXPECT_TRUE(panelShown(x, pid));
  ASSERT_TRUE(waitUntil([&] { return !panelShown(x, pid); }, 45s)) << "the typed session did not end";
  snapshots.save("typed-session-ended");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// Today's budget is spent: the gesture's conversation is refused, told on the display and aloud,
// and the panel goes once quiet.
TEST_F(FailedAskOnDesktop, TheSpentBudgetIsToldAndThePanelGoes) {
  FakeMessagesApi api;
  FakeAccountService account;
  ASSERT_NO_FATAL_FAILURE(prepareAccount(account, 4, "sk-rt-test-key"));
  SpendLedgerStore(home_ / "spend-ledger.json", Clock::system()).add(3.5, SpendLedger::Category::brain);
  OnDesktop d;
  ASSERT_NO_FATAL_FAILURE(start(d, api));
  auto& [snapshots, sink, x, input, running, pid] = d;
  RunningKestro& kestro = *running;

  sink.clear();
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); }, [&] { return panelShown(x, pid); }, 40s, 10s))
      << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "daily_budget_stop").empty(); }, 20s));
  testing::processEventsFor(700ms);
  snapshots.save("budget-refused");
  ASSERT_TRUE(said(sink)) << "the refusal was not said: " << sink.loudSamples() << " loud samples";
  ASSERT_TRUE(waitUntil([&] { return !panelShown(x, pid); }, 40s)) << "the panel stayed after the refusal";
  snapshots.save("budget-refused-ended");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// A live conversation: a typed turn the model never answers is told once its wait runs out (the
// conversation is not ended earlier by its idle timer), and a turn whose socket closes is asked for
// again on the rescued socket; closed again, the lost connection is told. Each then ends.
TEST_F(FailedAskOnDesktop, AStalledLiveTurnAndAClosedSocketMidTurnAreToldAndEnd) {
  FakeMessagesApi api;
  FakeAccountService account;
  testing::FakeRealtimeServer voice;
  ASSERT_NO_FATAL_FAILURE(prepareAccount(account, 4, "sk-rt-test-key"));
  OnDesktop d;
  ASSERT_NO_FATAL_FAILURE(start(d, api, conversationsWith(voice)));
  auto& [snapshots, sink, x, input, running, pid] = d;
  RunningKestro& kestro = *running;

  // Stalled: typed, asked, and nothing comes back.
  std::size_t conversation = openTypedConversation(voice, x, input, pid);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(sendLine(voice, conversation, input, "what is on my calendar")) << kestro.standardError().toStdString();
  const auto asked = std::chrono::steady_clock::now();
  testing::processEventsFor(1500ms);
  snapshots.save("stalled-turn-waiting");
  // Ten seconds on, the panel says it is still waiting (in words, not aloud: the voice is the model's).
  ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() - asked > 11s; }, 20s));
  snapshots.save("stalled-turn-still-waiting");
  // Past the conversation's 35 s idle end, still waiting for the answer.
  sink.clear();
  ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() - asked > 40s; }, 60s));
  EXPECT_TRUE(panelShown(x, pid)) << "the conversation ended before its answer was given up on";
  EXPECT_EQ(sink.loudSamples(), 0u);
  ASSERT_TRUE(said(sink)) << "the stalled turn was not told: " << kestro.standardError().toStdString();
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 44s);
  snapshots.save("stalled-turn-told");
  ASSERT_TRUE(waitUntil([&] { return !panelShown(x, pid); }, 40s)) << "the panel stayed after the stalled turn";
  snapshots.save("stalled-turn-ended");

  // Closed mid-turn: the rescued conversation is asked for the turn's answer again.
  conversation = openTypedConversation(voice, x, input, pid);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(sendLine(voice, conversation, input, "and tomorrow")) << kestro.standardError().toStdString();
  voice.abort(conversation);
  ASSERT_TRUE(waitUntil([&] {
    return voice.connectionCount() > conversation + 1 &&
           voice.connection(conversation + 1).count("response.create") >= 1;
  }, 30s)) << "the replayed turn was not asked for its answer: " << kestro.standardError().toStdString();
  std::string replay;
  for (const Json& e : voice.connection(conversation + 1).eventsOfType("conversation.item.create")) replay += e.dump();
  EXPECT_NE(replay.find("and tomorrow"), std::string::npos) << replay;
  sink.clear();
  voice.abort(conversation + 1);
  ASSERT_TRUE(said(sink)) << "the lost connection was not told: " << kestro.standardError().toStdString();
  snapshots.save("closed-socket-told");
  ASSERT_TRUE(waitUntil([&] { return !panelShown(x, pid); }, 40s)) << "the panel stayed after the lost connection";
  snapshots.save("closed-socket-ended");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// The live voice refused (401) or used up (429): the on-device voice that takes over says why,
// listens once it has said it, and with nothing said the session ends on the quiet rule; with the
// voice refused, the typing row opened by a double tap of Control holds the keyboard (nothing is
// clicked) and its line is answered aloud; words said over the switch sentence stop it and are
// answered.
TEST_F(FailedAskOnDesktop, TheOnDeviceVoiceThatTakesOverListensHearsAndEnds) {
  FakeMessagesApi api;
  FakeAccountService account;
  ASSERT_NO_FATAL_FAILURE(prepareAccount(account));
  account.setRealtimeRefusal(std::pair<int, std::string>{401, "voice_not_enabled"});
  OnDesktop d;
  ASSERT_NO_FATAL_FAILURE(start(d, api));
  auto& [snapshots, sink, x, input, running, pid] = d;
  RunningKestro& kestro = *running;
  // The words reached the model as the user's (not somewhere in its instructions).
  const auto heard = [&](const std::string& words) {
    for (const auto& request : api.messageRequests()) {
      const Json body = Json::parse(request.body, nullptr, false);
      if (!body.is_discarded() && body.contains("messages") && body["messages"].dump().find(words) != std::string::npos)
        return true;
    }
    return false;
  };
  const auto mints = [&] { return account.requestsTo("/api/voice/realtime").size(); };
  // A double tap of Alt whose switch sentence is said and followed by nothing: the session
  // listens and ends on its first silence.
  const auto endsOnceQuiet = [&](const char* picture) {
    sink.clear();
    ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); }, [&] { return panelShown(x, pid); }, 40s, 10s))
        << kestro.standardError().toStdString();
    ASSERT_TRUE(said(sink)) << "the switch sentence was not said";
    testing::processEventsFor(700ms);
    snapshots.save((std::string(picture) + "-said").c_str());
    ASSERT_TRUE(waitForQuiet(sink, 1s));
    const auto quietFrom = std::chrono::steady_clock::now();
    snapshots.save((std::string(picture) + "-listening").c_str());
    ASSERT_TRUE(waitUntil([&] { return !panelShown(x, pid); }, 40s)) << "a bare listening cloud stayed";
    EXPECT_GE(std::chrono::steady_clock::now() - quietFrom, 9s) << "ended before the user had a moment to speak";
    snapshots.save((std::string(picture) + "-ended").c_str());
  };

  // Refused, and nothing said.
  const std::size_t before = mints();
  ASSERT_NO_FATAL_FAILURE(endsOnceQuiet("refused-quiet"));
  EXPECT_GT(mints(), before);
  EXPECT_TRUE(api.messageRequests().empty());

  // Refused, typed with the keyboard only: the row holds the keyboard, and the line is answered.
  api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart().textBlock(0, {"Today is the day the week turns over, a Wednesday."}).end()));
  const std::size_t typedBefore = mints();
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Control_L); }, [&] { return panelShown(x, pid); }, 40s, 10s));
  ASSERT_TRUE(waitUntil([&] { return mints() > typedBefore; }, 20s));
  ASSERT_TRUE(waitUntil([&] { return hasKeyboard(x, input, pid); }, 15s))
      << "the typing row did not take the keyboard\n" << testing::desktopState(x, input, pid);
  testing::processEventsFor(700ms);
  snapshots.save("refused-typing-row");
  const std::size_t asked = mints();
  typeText(input, "what day is it");
  input.tap(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return heard("what day is it"); }, 30s))
      << "the typed line reached no voice: " << kestro.standardError().toStdString();
  EXPECT_EQ(mints(), asked) << "the refused voice was asked again for the typed line";
  sink.clear();
  ASSERT_TRUE(said(sink)) << "the typed line was not answered aloud";
  testing::processEventsFor(500ms);
  snapshots.save("refused-typed-answered");
  ASSERT_TRUE(waitUntil([&] { return !panelShown(x, pid); }, 60s)) << "the typed session did not end";

  // Used up, and the ask said over the switch sentence: the sentence stops for it, and it is
  // answered.
  account.setRealtimeRefusal(std::pair<int, std::string>{429, "voice_quota_exceeded"});
  api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart().textBlock(0, {"No smart home is connected for the kitchen lights yet."}).end()));
  sink.clear();
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); }, [&] { return panelShown(x, pid); }, 40s, 10s));
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() > 16000 / 4; }, 20s)) << "the switch sentence was not begun";
  testing::processEventsFor(800ms);
  snapshots.save("used-up-switch-begun");
  ASSERT_TRUE(say("please turn on the lights in the kitchen"));
  snapshots.save("used-up-talked-over");
  ASSERT_TRUE(waitUntil([&] { return heard("in the kitchen"); }, 40s))
      << "the words said over the sentence were not heard: " << kestro.standardError().toStdString();
  sink.clear();
  ASSERT_TRUE(said(sink)) << "the answer was not said";
  testing::processEventsFor(500ms);
  snapshots.save("used-up-talked-over-answered");
  ASSERT_TRUE(waitUntil([&] { return !panelShown(x, pid); }, 45s)) << "the session did not end after its answer";

  // Used up, the voice paused: the next gesture says why the on-device voice answers, and with
  // nothing said it ends once quiet.
  const std::size_t pausedBefore = mints();
  ASSERT_NO_FATAL_FAILURE(endsOnceQuiet("used-up-quiet"));
  EXPECT_EQ(mints(), pausedBefore) << "the used-up voice was asked again";
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// The walkthrough closed before it was finished: nothing asked for speech yet, and a double tap of
// Alt still opens a session that hears the spoken ask and answers it aloud.
TEST_F(FailedAskOnDesktop, WithTheWalkthroughClosedUnfinishedASpokenAskIsHeardAndAnswered) {
  FakeMessagesApi api;
  FakeAccountService account;
  ASSERT_NO_FATAL_FAILURE(prepareAccount(account, 3));
  // The account's voice is used up: the gesture goes to the on-device voice.
  refuseRealtimeVoice(account, 5);
  OnDesktop d;
  ASSERT_NO_FATAL_FAILURE(start(d, api));
  auto& [snapshots, sink, x, input, running, pid] = d;
  RunningKestro& kestro = *running;
  ASSERT_TRUE(waitUntil([&] { return walkthroughOf(x, pid).has_value(); }, 30s)) << "the walkthrough did not open";
  testing::processEventsFor(500ms);
  snapshots.save("walkthrough-open");
  x.askToClose(walkthroughOf(x, pid)->id);
  ASSERT_TRUE(waitUntil([&] { return !walkthroughOf(x, pid).has_value(); }, 10s));
  EXPECT_LT(UserDefaults(home_ / "defaults.json").integerValue("Kestro.onboardingVersion").value_or(0), 4);

  api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart().textBlock(0, {"It is twelve noon, and the sun stands high over the city."}).end()));
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); }, [&] { return panelShown(x, pid); }, 40s, 10s))
      << kestro.standardError().toStdString();
  ASSERT_TRUE(said(sink)) << "the refusal was not said";
  ASSERT_TRUE(waitForQuiet(sink, 1s));
  snapshots.save("walkthrough-closed-listening");
  ASSERT_TRUE(say("what time is it"));
  ASSERT_TRUE(waitUntil([&] { return api.messageRequests().size() >= 1; }, 40s))
      << "the spoken ask was not heard: " << kestro.standardError().toStdString();
  const std::string asked = Json::parse(api.messageRequests().at(0).body)["messages"].dump();
  EXPECT_NE(asked.find("time"), std::string::npos) << asked;
  sink.clear();
  ASSERT_TRUE(said(sink)) << "the answer was not said: " << sink.loudSamples() << " loud samples";
  snapshots.save("walkthrough-closed-answered");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kestro
