// The live conversation once it runs: rescue of a dropped socket, one response at a time, held
// announcements, the idle end, the spend cap, the clock, and the late results of stopped work.

#include "app/account/account_test_support.h"
#include "app/account/managed_realtime_voice.h"
#include "app/realtime/realtime_voice_service_test_support.h"
#include "core/session/session_texts.h"
#include "core/tools/tool_output_budget.h"

namespace kestro {
namespace {

using testing::FakeRealtimeReply;
using testing::itemText;
using testing::RealtimeRig;
using Phase = RealtimeVoiceService::Phase;

nlohmann::json done(const nlohmann::json& usage = nullptr) {
  nlohmann::json response = {{"status", "completed"}};
  if (!usage.is_null()) response["usage"] = usage;
  return {{"type", "response.done"}, {"response", response}};
}

nlohmann::json usageWith(std::int64_t inputAudio, std::int64_t outputAudio) {
  return {{"output_tokens", outputAudio},
          {"input_token_details", {{"audio_tokens", inputAudio}}},
          {"output_token_details", {{"audio_tokens", outputAudio}}}};
}

const nlohmann::json kCreated = {{"type", "response.created"}};

TEST(RealtimeConversation, RescuesADroppedSocketOncePerMinute) {
  RealtimeRig rig;
  rig.server.setAutoReply(true);
  rig.server.queueReply({.transcript = "It is noon."});
  ASSERT_TRUE(rig.goLive());
  rig.service->submitUserText("What time is it?");
  ASSERT_TRUE(rig.waitFor([&] { return rig.service->assistantTranscript() == "It is noon."; }));

  rig.server.abort(0);
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(1, "conversation.item.create") == 1; }));
  const auto& fresh = rig.connection(1);
  EXPECT_EQ(fresh.count("session.update"), 1u);
  EXPECT_EQ(itemText(fresh.eventsOfType("conversation.item.create")[0]),
            "[Connection was refreshed mid-session. The conversation so far, which you must treat as your own live "
            "memory \u2014 the user has been talking to you this whole time:]\nUser: What time is it?\nYou said: It is "
            "noon.\n[Continue seamlessly. Never mention a reconnection, reset, or lost context.]");
  rig.settle();
  EXPECT_EQ(fresh.count("response.create"), 0u);
  EXPECT_EQ(rig.service->phase(), Phase::live);
  EXPECT_TRUE(rig.logged("transport dropped \u2014 reconnecting socket transparently (audio stays up)"));
  EXPECT_TRUE(rig.logged("replayed 2 turns into the fresh conversation"));

  rig.clock.advanceSeconds(30);
  rig.server.abort(1);
  ASSERT_TRUE(rig.waitPhase(Phase::failed));
  EXPECT_EQ(rig.service->state().message,
            "Connection lost: the voice service stopped answering \u2014 start a new conversation to go on.");
  EXPECT_EQ(rig.server.connectionCount(), 2u);

  // A rescue whose socket never opened lost nothing: it says the service was not reached.
  RealtimeRig unreached;
  ASSERT_TRUE(unreached.goLive());
  unreached.server.holdHandshakes(true);
  unreached.server.abort(0);
  ASSERT_TRUE(unreached.waitFor([&] { return unreached.server.connectionCount() == 2; }));
  unreached.server.abort(1);
  ASSERT_TRUE(unreached.waitPhase(Phase::failed));
  EXPECT_EQ(unreached.service->state().message,
            "Couldn't reach the voice service \u2014 check your network and try again.");

  // 61 s apart both are rescued; the maximum duration reconnects whatever the last rescue.
  RealtimeRig later;
  ASSERT_TRUE(later.goLive());
  later.server.abort(0);
  ASSERT_TRUE(later.waitFor([&] { return later.count(1, "session.update") == 1; }));
  later.clock.advanceSeconds(61);
  later.server.abort(1);
  ASSERT_TRUE(later.waitFor([&] { return later.count(2, "session.update") == 1; }));
  later.clock.advanceSeconds(5);
  later.server.sendError(2, "Your session hit the Maximum Duration of 60 minutes.");
  ASSERT_TRUE(later.waitFor([&] { return later.count(3, "session.update") == 1; }));
  EXPECT_EQ(later.service->phase(), Phase::live);
  EXPECT_TRUE(later.logged("max session duration \u2014 reconnecting socket transparently"));
}

TEST(RealtimeConversation, AsksForOneResponseAtATime) {
  RealtimeRig rig;
  ASSERT_TRUE(rig.goLive());
  RealtimeVoiceService& service = *rig.service;
  const auto& connection = rig.connection(0);
  service.submitUserText("first");
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("response.create") == 1; }));
  rig.server.send(0, kCreated);
  rig.settle();
  service.submitUserText("second");
  service.submitUserText("third");
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("conversation.item.create") == 4; }));  // clock + 3
  EXPECT_TRUE(rig.logged("deferring response.create \u2014 a response is already in flight"));
  EXPECT_EQ(connection.count("response.create"), 1u);
  rig.server.send(0, done());
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("response.create") == 2; }));
  EXPECT_TRUE(rig.logged("flushing deferred response.create after response.done"));
  rig.server.send(0, done());
  rig.settle();
  EXPECT_EQ(connection.count("response.create"), 2u) << "one create for the two deferred requests";

  // The server refuses a second create: deferred until the response is done.
  rig.server.sendError(0, "Conversation already has an ACTIVE RESPONSE in progress");
  ASSERT_TRUE(rig.waitLogged("active-response race \u2014 deferring create until response.done"));
  service.submitUserText("fourth");
  rig.settle();
  EXPECT_EQ(connection.count("response.create"), 2u);
  rig.server.send(0, done());
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("response.create") == 3; }));
  rig.server.sendError(0, "Cancellation failed: no active response found");
  ASSERT_TRUE(rig.waitLogged("cancel race \u2014 no active response server-side; ignoring"));
  // A fatal error echoing the key shows it masked.
  RealtimeRig echo;
  echo.setKey("plainkey-1234");
  ASSERT_TRUE(echo.goLive());
  echo.server.sendError(0, "Invalid credential plainkey-1234 for this organization");
  ASSERT_TRUE(echo.waitPhase(Phase::failed));
  EXPECT_EQ(echo.service->state().message, "Invalid credential [redacted] for this organization");
  EXPECT_FALSE(echo.logged("plainkey-1234"));

  // A response that never finishes is unwedged after 45 s and the idle end armed for 30 s.
  rig.server.send(0, kCreated);
  service.submitUserText("fifth");
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("conversation.item.create") == 6; }));
  // It says something, so the turn is not left unanswered; it just never finishes.
  rig.server.send(0, {{"type", "response.output_audio_transcript.delta"}, {"delta", "Hm"}});
  ASSERT_TRUE(rig.sync());
  rig.scheduler.advance(44.9);
  EXPECT_FALSE(rig.logged("unwedging"));
  rig.scheduler.advance(0.1);
  EXPECT_TRUE(rig.logged("response watchdog: no response.done after 45s \u2014 unwedging"));
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("response.create") == 4; }));
  EXPECT_TRUE(service.hasPendingIdleEnd());
  rig.scheduler.advance(30);
  EXPECT_EQ(service.phase(), Phase::idle);
  EXPECT_TRUE(rig.logged("idle timeout (30s of silence) \u2014 ending session"));
  EXPECT_EQ(rig.idleStops, 1);
}

TEST(RealtimeConversation, HoldsAnnouncementsAndEndsWhenQuiet) {
  RealtimeRig rig;
  ASSERT_TRUE(rig.goLive());
  RealtimeVoiceService& service = *rig.service;
  const auto& connection = rig.connection(0);
  EXPECT_FALSE(RealtimeRig().make().announceAppEvent("nobody listens")) << "not running: false";

  const std::string longText(3000, 'a');
  EXPECT_TRUE(service.announceAppEvent(longText));
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("response.create") == 1; }));
  // The announcement, then the clock that precedes the conversation's first response.
  const auto first = connection.eventsOfType("conversation.item.create");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(itemText(first[0]), ToolOutputBudget::clip(longText, 1500));
  EXPECT_EQ(itemText(first[1]).rfind("[Current time: ", 0), 0u);
  rig.server.send(0, kCreated);
  rig.settle();
  for (const char* text : {"one", "two", "three", "four"}) EXPECT_TRUE(service.announceAppEvent(text));
  EXPECT_TRUE(rig.logged("announcement queue full \u2014 dropped the oldest"));
  rig.settle();
  EXPECT_EQ(connection.count("conversation.item.create"), 2u) << "held while the response runs";
  for (const char* text : {"two", "three", "four"}) {
    rig.server.send(0, done());
    ASSERT_TRUE(rig.waitFor([&] { return itemText(connection.eventsOfType("conversation.item.create").back()) == text; }))
        << text;
    rig.server.send(0, kCreated);
  }
  EXPECT_TRUE(rig.logged("speaking a held announcement (0 still queued)"));
  EXPECT_EQ(connection.count("response.create"), 4u);
  rig.server.send(0, done());
  rig.settle();
  EXPECT_EQ(connection.count("response.create"), 4u) << "the quiet moment sends nothing";

  // Skipped while typing; armed again 35 s when typing ends; the idle end stops the session.
  service.setTypingMode(true);
  service.armIdleTimer(12);
  EXPECT_TRUE(rig.logged("idle timer skipped \u2014 typing mode"));
  service.setTypingMode(false);
  rig.scheduler.runDue();
  EXPECT_TRUE(service.hasPendingIdleEnd());
  rig.scheduler.advance(34.9);
  EXPECT_EQ(service.phase(), Phase::live);
  rig.scheduler.advance(0.1);
  EXPECT_EQ(service.phase(), Phase::idle);
  EXPECT_TRUE(rig.logged("idle timeout (35s of silence) \u2014 ending session"));
  EXPECT_EQ(rig.idleStops, 1);
}

// A turn waiting for its answer says so on the display after ten seconds, as the on-device voice
// does; the words take the notice away, and a turn that gets none is told and ends.
TEST(RealtimeConversation, ATurnThatGetsNoAnswerIsToldAndTheConversationEnds) {
  const std::string told = "No answer came back from the voice service \u2014 try again in a moment.";
  const std::optional<std::string> waiting = std::string(SessionTexts::slowReplyNotice);
  struct Case {
    const char* name;
    std::vector<nlohmann::json> replies;  // what the server sends after the typed turn
    double toldAfter;                     // seconds until the failure; < 0: never told
    bool late = false;                    // the replies come after the wait was told
  };
  const nlohmann::json failed = {{"type", "response.done"}, {"response", {{"status", "failed"}}}};
  const nlohmann::json words = {{"type", "response.output_audio_transcript.delta"}, {"delta", "Sure."}};
  const Case cases[] = {
      {"the server stays silent", {}, 45},
      {"a response begins and never says anything", {kCreated}, 45},
      {"the response fails", {kCreated, failed}, 0},
      {"the model answers", {kCreated, words, done()}, -1},
      {"the model answers after the wait was told", {kCreated, words, done()}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RealtimeRig rig;
    ASSERT_TRUE(rig.goLive());
    RealtimeVoiceService& service = *rig.service;
    service.submitUserText("what time is it");
    ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "response.create") == 1; }));
    if (c.late) {
      rig.scheduler.advance(SessionTexts::slowReplyNoticeSeconds + 2);
      EXPECT_EQ(service.transientAudioNotice(), waiting);
    }
    for (const nlohmann::json& event : c.replies) rig.server.send(0, event);
    // Every reply handled before the clock moves: a failed response ends the conversation at
    // once, so nothing after it would be heard.
    if (c.toldAfter == 0)
      ASSERT_TRUE(rig.waitPhase(Phase::failed));
    else
      ASSERT_TRUE(rig.sync());
    if (c.toldAfter < 0) {
      rig.scheduler.advance(60);
      EXPECT_NE(service.phase(), Phase::failed);
      EXPECT_NE(service.transientAudioNotice(), waiting) << "the words did not take the notice away";
      continue;
    }
    if (c.toldAfter > 0) {
      rig.scheduler.advance(SessionTexts::slowReplyNoticeSeconds - 0.1);
      EXPECT_NE(service.transientAudioNotice(), waiting);
      rig.scheduler.advance(0.1);
      EXPECT_EQ(service.transientAudioNotice(), waiting) << "the wait was not told";
      rig.scheduler.advance(c.toldAfter - SessionTexts::slowReplyNoticeSeconds - 0.1);
      EXPECT_EQ(service.phase(), Phase::live);
      rig.scheduler.advance(0.1);
    }
    // The conversation ends as every failure does: failed, with the sentence the application tells.
    EXPECT_EQ(service.phase(), Phase::failed);
    EXPECT_EQ(service.state().message, told);
    EXPECT_NE(service.transientAudioNotice(), waiting);
  }
}

TEST(RealtimeConversation, StopsAtTheCapOnlyAtAQuietMoment) {
  RealtimeRig rig;
  ASSERT_TRUE(rig.goLive());
  const auto& connection = rig.connection(0);
  rig.service->submitUserText("hi");
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("response.create") == 1; }));
  rig.server.send(0, kCreated);
  ASSERT_TRUE(rig.sync());  // the response is in flight before the next turn is typed
  rig.service->submitUserText("and more");  // deferred: the next done is not quiet
  rig.settle();
  rig.server.send(0, done(usageWith(0, 50'000)));  // 50,000 output audio tokens: exactly $1.00
  ASSERT_TRUE(rig.waitLogged("session spend cap reached (~$1.00 of $1.00) \u2014 will stop at the next quiet moment"));
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("response.create") == 2; }));
  EXPECT_EQ(rig.service->phase(), Phase::live);
  rig.server.send(0, kCreated);
  rig.server.send(0, done());
  ASSERT_TRUE(rig.waitPhase(Phase::idle));
  EXPECT_TRUE(rig.logged("stopping session \u2014 spend cap"));
  EXPECT_EQ(rig.idleStops, 1);
  const auto kinds = rig.receiptKinds();
  const auto budget = std::find(kinds.begin(), kinds.end(), "realtime_budget_stop");
  const auto usage = std::find(kinds.begin(), kinds.end(), "realtime_usage");
  ASSERT_NE(budget, kinds.end());
  ASSERT_NE(usage, kinds.end());
  EXPECT_LT(budget, usage);
  ASSERT_EQ(rig.spends.size(), 1u);
  EXPECT_DOUBLE_EQ(rig.spends[0].first, 1.0);
  EXPECT_DOUBLE_EQ(rig.spends[0].second, 0.0);

  // No cap: never stops. Transcription grows with the new input audio only.
  RealtimeRig uncapped;
  uncapped.make().sessionBudgetUSDProvider = [] { return 0.0; };
  ASSERT_TRUE(uncapped.goLive());
  for (std::int64_t audio : {1200, 900, 1500}) {
    uncapped.server.send(0, kCreated);
    uncapped.server.send(0, done(usageWith(audio, 100'000)));
  }
  ASSERT_TRUE(uncapped.sync());  // every response counted before the stop
  EXPECT_EQ(uncapped.service->phase(), Phase::live);
  EXPECT_FALSE(uncapped.logged("spend cap"));
  uncapped.service->stop();
  ASSERT_EQ(uncapped.spends.size(), 1u);
  EXPECT_NEAR(uncapped.spends[0].second, 0.018, 1e-12) << "1200 + 0 + 600 tokens";
  EXPECT_TRUE(uncapped.logged("realtime usage: responses=3 in_text=0 in_audio=3600 cached=0 out_text=0 out_audio=300000"));

  // Nothing counted: no receipt, no report.
  RealtimeRig quiet;
  ASSERT_TRUE(quiet.goLive());
  quiet.service->stop();
  EXPECT_TRUE(quiet.spends.empty());
  const auto quietKinds = quiet.receiptKinds();
  EXPECT_EQ(std::count(quietKinds.begin(), quietKinds.end(), "realtime_usage"), 0);
}

TEST(RealtimeConversation, TellsTheTimeOncePerMinuteAndAgainAfterAReconnect) {
  RealtimeRig rig;
  ASSERT_TRUE(rig.goLive());
  auto clocks = [&](std::size_t index) {
    std::size_t n = 0;
    if (index >= rig.server.connectionCount()) return n;
    for (const auto& event : rig.connection(index).eventsOfType("conversation.item.create"))
      n += itemText(event).rfind("[Current time: ", 0) == 0 ? 1 : 0;
    return n;
  };
  auto respond = [&](std::size_t index, std::size_t creates) {
    ASSERT_TRUE(rig.waitFor([&] { return rig.count(index, "response.create") == creates; }));
    rig.server.send(index, kCreated);
    rig.server.send(index, done());
    rig.settle();
  };
  rig.service->announceAppEvent("first");
  respond(0, 1);
  rig.clock.advanceSeconds(30);
  rig.service->announceAppEvent("second");
  respond(0, 2);
  EXPECT_EQ(clocks(0), 1u);
  rig.clock.advanceSeconds(30);
  rig.service->announceAppEvent("third");
  respond(0, 3);
  EXPECT_EQ(clocks(0), 2u);

  // The new server conversation was never told the time: the next response carries it.
  rig.server.abort(0);
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(1, "session.update") == 1; }));
  rig.service->announceAppEvent("after the rescue");
  respond(1, 1);
  EXPECT_EQ(clocks(1), 1u);
}

TEST(RealtimeConversation, LateResultsOfStoppedWorkChangeNothing) {
  // A stop during the reconnect's credential mint: no socket opens, no failure, no keep-alive.
  {
    testing::AccountRig account;
    account.storeSlot(account.issued("u1", 3600));
    ManagedRealtimeVoice minter(account.context());
    RealtimeRig rig;
    rig.managed = [&minter] { return minter.mintClientSecret(); };
    ASSERT_TRUE(rig.goLive());
    account.service.setDelay("/api/voice/realtime", std::chrono::milliseconds(300));
    account.service.scriptNext("POST", "/api/voice/realtime", testing::FakeAccountService::refusal(401, "x"));
    rig.server.abort(0);
    ASSERT_TRUE(rig.waitLogged("attempting transparent rescue"));
    rig.service->stop();
    ASSERT_TRUE(rig.waitLogged("reconnect dropped"));
    rig.settle();
    EXPECT_EQ(rig.service->phase(), Phase::idle) << "the refused mint of a stopped session fails nothing";
    EXPECT_EQ(rig.server.connectionCount(), 1u);
    rig.scheduler.advance(60);
    rig.settle();
    EXPECT_EQ(rig.connection(0).pings, 0);
  }
  // A typed turn dropped by a stopped attempt does not come back with a later failure.
  {
    RealtimeRig rig;
    rig.toolsOpen = false;
    rig.make().start();
    rig.service->submitUserText("remember the milk");
    rig.service->stop();
    EXPECT_EQ(rig.service->droppedTypedText(), "remember the milk");
    rig.setKey(" ");
    rig.service->start();
    EXPECT_EQ(rig.service->droppedTypedText(), std::nullopt);
    ASSERT_TRUE(rig.waitPhase(Phase::failed));
    EXPECT_EQ(rig.service->droppedTypedText(), std::nullopt);
  }
  // A typed turn sent while the socket was still opening, by an attempt that never went live,
  // reached nobody: it is handed back with the failure.
  {
    RealtimeRig rig;
    rig.server.holdHandshakes(true);
    // Held at the tool list, the attempt has its socket opening and the line not yet written.
    rig.toolsOpen = false;
    rig.make().start();
    ASSERT_TRUE(rig.waitLogged("starting (connecting)"));
    rig.service->submitUserText("book a table");
    rig.toolsOpen = true;
    ASSERT_TRUE(rig.waitLogged("typed turn submitted to realtime"));
    rig.scheduler.advance(20);
    ASSERT_TRUE(rig.waitPhase(Phase::failed));
    EXPECT_EQ(rig.service->droppedTypedText(), "book a table");
  }
  // A bring-up still running when its attempt stops is never applied to the next one: the next
  // attempt's bring-up waits behind it on the one audio worker and goes live on its own graph. A
  // late success is torn down (without touching the newer graph), a late failure only logged.
  struct Late {
    bool fails;
    const char* line;
  };
  for (const Late& late : {Late{false, "audio bring-up finished after the session ended \u2014 tearing it back down"},
                           Late{true, "audio start failed: The microphone did not start. (attempt already stopped)"}}) {
    RealtimeRig rig;
    rig.starts.holdNext();
    rig.make().start();
    ASSERT_TRUE(rig.waitFor([&] { return rig.starts.held() == 1; }));
    rig.service->stop();
    rig.service->start();
    ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 2 && rig.connection(1).upgraded; }));
    rig.settle();
    // The held start counts once it goes on: nothing else has touched the microphone.
    EXPECT_EQ(rig.input.startAttempts(), 0) << "the two bring-ups never run side by side";
    rig.starts.release(late.fails);
    ASSERT_TRUE(rig.waitLogged(late.line)) << late.line;
    ASSERT_TRUE(rig.waitPhase(Phase::live));
    rig.graph->barrier();
    EXPECT_TRUE(rig.input.isRunning()) << late.line;
    EXPECT_EQ(rig.service->uplink().acceptedBringUp.load(), rig.graph->upTicket()) << late.line;
    EXPECT_EQ(rig.loggedCount("audio started \u2014 AEC="), 1u) << late.line;
  }
  // The same failure in its own attempt fails it.
  {
    RealtimeRig rig;
    ASSERT_TRUE(rig.goLive());
    rig.service->stop();
    rig.starts.holdNext();
    rig.service->start();
    ASSERT_TRUE(rig.waitFor([&] { return rig.starts.held() == 1; }));
    rig.starts.release(/*fail=*/true);
    ASSERT_TRUE(rig.waitPhase(Phase::failed));
    EXPECT_EQ(rig.service->state().message, "Audio engine failed: The microphone did not start.");
  }
}

}  // namespace
}  // namespace kestro
