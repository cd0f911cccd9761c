// Turns of the live conversation against the fake server: push-to-talk, typed turns, the server's
// user-speech events, delegation to the agent and the spoken confirmation of its gated steps.

#include "app/realtime/realtime_voice_service.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <algorithm>

#include "app/guides/guide_overlay_controller.h"
#include "app/guides/pointer_overlay_controller.h"
#include "app/guides/sketch_overlay_controller.h"
#include "app/realtime/realtime_voice_service_test_support.h"
#include "core/tools/tool_output_budget.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_window_system.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using testing::itemText;
using testing::RealtimeRig;
using Phase = RealtimeVoiceService::Phase;
using Verdict = RealtimeVoiceService::ConfirmationVerdict;
using DelegateResult = RealtimeVoiceService::DelegateResult;

// Sent raw to open a response; from then on the service treats it as in flight and holds back a
// new response.create until kDone arrives. The typed-turn test depends on this pair: its cancelled
// reply must end with kDone before the next request goes out.
const nlohmann::json kCreated = {{"type", "response.created"}};
const nlohmann::json kDone = {{"type", "response.done"}, {"response", {{"status", "completed"}}}};

// The text goes in untouched, padding and newlines included, because several tests check that the
// service trims it, logs blank ones as empty and matches stop or yes/no phrases in it.
nlohmann::json userSaid(const std::string& text) {
  return {{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", text}};
}

// `arguments` is the JSON-encoded string the protocol carries, not a parsed object. With nullopt
// the key is left out entirely, which is a different case from "{}": one test sends such a call to
// check that a missing key is handled like an empty object.
nlohmann::json functionCall(const std::string& name, const std::string& callID, std::optional<std::string> arguments) {
  nlohmann::json item = {{"type", "function_call"}, {"name", name}, {"call_id", callID}};
  if (arguments) item["arguments"] = *arguments;
  return {{"type", "response.output_item.done"}, {"item", item}};
}

// dump() does the escaping, so a task such as " \n " still travels as valid JSON and reaches the
// service as a blank task instead of a parse error.
nlohmann::json delegateCall(const std::string& callID, const std::string& task) {
  return functionCall("delegate_to_agent", callID, nlohmann::json{{"task", task}}.dump());
}

// Function outputs on connection 0, as (call id, output), in order.
std::vector<std::pair<std::string, std::string>> outputs(const RealtimeRig& rig) {
  // Tests index this list directly, so the position of an output is part of what they check: a
  // call answered late appears after calls that arrived later but were answered at once.
  std::vector<std::pair<std::string, std::string>> all;
  for (const nlohmann::json& event : rig.connection(0).eventsOfType("conversation.item.create")) {
    const nlohmann::json& item = event["item"];
    // The type is tested before call_id and output are read, since message items share the same
    // event type and reading an absent key through a const json is undefined behaviour.
    if (item.value("type", "") == "function_call_output")
      all.emplace_back(item["call_id"].get<std::string>(), item["output"].get<std::string>());
  }
  return all;
}

// Message items on connection 0 with `role`, their texts in order.
std::vector<std::string> messages(const RealtimeRig& rig, const std::string& role) {
  std::vector<std::string> texts;
  for (const nlohmann::json& event : rig.connection(0).eventsOfType("conversation.item.create"))
    if (event["item"].value("role", "") == role) texts.push_back(itemText(event));
  return texts;
}

// The types of connection 0's client events after the first `from`, in order.
std::vector<std::string> typesFrom(const RealtimeRig& rig, std::size_t from) {
  // With `from` at or past the end the result is empty. Tests take events.size() before an action
  // and pass it here to see just what that action sent.
  std::vector<std::string> types;
  const auto& events = rig.connection(0).events;
  for (std::size_t i = from; i < events.size(); ++i) types.push_back(events[i].value("type", ""));
  return types;
}

// An agent the test finishes by hand; each run waits for its result. Runs still unfinished when
// the agent goes are cancelled and end (their waiting service call with them) before it has gone.
struct FakeAgent {
  // The promise and the `ended` flag are shared pointers because the waiting coroutine and the
  // test both hold them; growing `runs` moves the Run objects but leaves the shared state where it
  // is. The token is a copy that still sees the service's cancellation, which tests read through
  // isCancelled().
  struct Run {
    std::string task;
    CancellationToken cancel;
    std::shared_ptr<QPromise<DelegateResult>> result;
    std::shared_ptr<bool> ended;
  };
  // Entries are appended when a run starts and stay after it ends, so an index is the start order
  // for the agent's whole life: a cancelled run 0 can still be finished while run 1 is yet to
  // come.
  std::vector<Run> runs;

  FakeAgent() = default;
  // The function from handler() captures `this`, so a copied agent would leave the service
  // recording its runs in the first object.
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;
  // In the tests the agent is declared after the rig and so is destroyed first, while the service
  // and the event loop it needs are still there. Without the final wait, a service call could
  // resume after the agent's own state had gone.
  ~FakeAgent() {
    for (Run& run : runs) {
      // A run the test already finished needs neither a cancel nor a second result; its coroutine
      // may still have to resume, so the wait below covers it too.
      if (run.result->future().isFinished()) continue;
      // Cancelling comes before the result, so a service call that resumes on that result already
      // finds its token cancelled.
      run.cancel.cancel();
      run.result->addResult(DelegateResult{"", 0, false, "cancelled"});
      run.result->finish();
    }
    // The waits resume from the event loop.
    testing::waitUntil([&] { return std::all_of(runs.begin(), runs.end(), [](const Run& run) { return *run.ended; }); });
  }

  // A call runs up to the co_await before it returns, so the run is in `runs` as soon as the
  // service has called the handler. After the co_await the coroutine touches its own locals alone,
  // not the agent.
  std::function<QCoro::Task<DelegateResult>(std::string, CancellationToken)> handler() {
    return [this](std::string task, CancellationToken cancel) -> QCoro::Task<DelegateResult> {
      auto promise = std::make_shared<QPromise<DelegateResult>>();
      // The promise must be started before it can take a result, and the future is taken from it
      // here so that finish() can complete the run later from outside the coroutine.
      promise->start();
      QFuture<DelegateResult> result = promise->future();
      auto ended = std::make_shared<bool>(false);
      runs.push_back({std::move(task), cancel, promise, ended});
      // Suspends until finish() or the destructor completes the promise. Cancelling the token does
      // not wake it, which lets a test cancel a task first and deliver its late result afterwards.
      const DelegateResult finished = co_await result;
      *ended = true;
      co_return finished;
    };
  }
  // An index with no run throws from at() instead of writing out of bounds. The waiting coroutine
  // resumes from the event loop and not inside this call, so a test must wait or settle before it
  // checks the effects.
  void finish(std::size_t run, DelegateResult result) {
    runs.at(run).result->addResult(std::move(result));
    runs.at(run).result->finish();
  }
};

// The name is what shows up in logs and receipts, so a test that makes two requests passes a
// second name to tell them apart. The call carries no arguments; the spoken summary is handed over
// separately.
ToolCall gatedCall(const std::string& name = "send_message") {
  ToolCall call;
  call.id = "agent-1";
  call.name = name;
  return call;
}

// ---- Push-to-talk

TEST(RealtimePushToTalk, AHoldWhileConnectingIsSentOnceLiveAndCommittedAtItsRelease) {
  // Held through the moment the conversation goes live: the held audio first, then live audio,
  // and the release commits and asks for a response.
  RealtimeRig rig;
  // Keeps the service in its connecting phase: the server already counts the connection, but the
  // conversation cannot go live until releaseHandshakes(). That gives the hold a stable moment to
  // begin in.
  rig.server.holdHandshakes(true);
  rig.make().start();
  ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 1; }));
  rig.service->pttBegin();
  EXPECT_TRUE(rig.logged("PTT begin (hold) \u2014 session connecting, buffering mic locally"));
  EXPECT_TRUE(rig.service->pttHolding());
  ASSERT_TRUE(rig.waitLogged("audio started")) << "the microphone starts while connecting";
  for (int i = 0; i < 5; ++i) rig.speak(0.2);
  rig.settle();
  // Five chunks spoken, five held: nothing is dropped below the cap and nothing goes out before
  // the session is live.
  EXPECT_EQ(rig.service->uplink().heldPTT.chunkCount(), 5u);
  EXPECT_TRUE(rig.logged("first mic chunk BUFFERED \u2014 PTT while connecting ("));
  rig.server.releaseHandshakes();
  ASSERT_TRUE(rig.waitPhase(Phase::live));
  EXPECT_TRUE(rig.logged("flushed 5 held mic chunks captured while connecting"));
  // Spoken after going live but within the same hold. With the five flushed chunks these make the
  // seven appends expected below, with no gap or repeat at the handover.
  for (int i = 0; i < 2; ++i) rig.speak(0.2);
  rig.service->pttEnd();
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "response.create") == 1; }));
  std::vector<std::string> types = typesFrom(rig, 0);
  // Session setup and conversation items may fall between the audio events, so they are filtered
  // out. What remains must be exactly seven appends, one commit and one response.create, in that
  // order; a commit ahead of the last append would cut off the end of the speech.
  types.erase(std::remove_if(types.begin(), types.end(),
                             [](const std::string& t) { return t == "session.update" || t == "conversation.item.create"; }),
              types.end());
  EXPECT_EQ(types, (std::vector<std::string>{"input_audio_buffer.append", "input_audio_buffer.append",
                                             "input_audio_buffer.append", "input_audio_buffer.append",
                                             "input_audio_buffer.append", "input_audio_buffer.append",
                                             "input_audio_buffer.append", "input_audio_buffer.commit",
                                             "response.create"}));
  EXPECT_TRUE(rig.logged("PTT end (release) \u2014 commit + respond"));
  // The line is logged for the first chunk of the hold, not again when the first live chunk goes
  // out, so the buffered variant checked above is the single match.
  EXPECT_EQ(rig.loggedCount("first mic chunk"), 1u);

  // A long hold while connecting keeps its newest 720,000 bytes (and the newest chunk).
  RealtimeRig longHold;
  longHold.server.holdHandshakes(true);
  longHold.make().start();
  ASSERT_TRUE(longHold.waitFor([&] { return longHold.server.connectionCount() == 1; }));
  longHold.service->pttBegin();
  ASSERT_TRUE(longHold.waitLogged("audio started"));
  // 399 quiet chunks plus one loud one make 400, more than the cap holds. At 2,048 bytes a chunk,
  // 351 chunks are 718,848 bytes and a 352nd would make 720,896, over 720,000, so the oldest 49
  // are dropped.
  for (int i = 0; i < 399; ++i) longHold.speak(0.2);
  longHold.speak(0.5);  // the newest, louder
  // The release comes before the session is live, so it is remembered: the held audio must be
  // flushed first, and the commit and the request follow it.
  longHold.service->pttEnd();
  EXPECT_TRUE(longHold.logged("PTT end (release) \u2014 queued while session connects"));
  longHold.server.releaseHandshakes();
  ASSERT_TRUE(longHold.waitFor([&] { return longHold.count(0, "response.create") == 1; }));
  const std::vector<std::string> chunks = longHold.appended(0);
  std::size_t bytes = 0;
  for (const std::string& chunk : chunks) bytes += chunk.size();
  EXPECT_LE(bytes, 720'000u);
  // The lower bound shows that trimming stops as soon as the audio fits: the unused room is
  // smaller than one chunk.
  EXPECT_GT(bytes, 720'000u - 2048u);
  EXPECT_EQ(chunks.size(), 351u);
  const std::string& newest = chunks.back();
  // Largest absolute sample of little-endian 16-bit PCM. The casts to unsigned char stop a high
  // byte from sign-extending into the other: bytes 0x34 0x12 give 0x1234, 4660. std::abs works on
  // an int here, so -32768 becomes 32768 without overflow, and a trailing odd byte is ignored.
  auto peak = [](const std::string& pcm) {
    int p = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
      p = std::max(p, std::abs(static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) |
                                                       (static_cast<unsigned char>(pcm[i + 1]) << 8))));
    return p;
  };
  // The loud chunk was spoken at 0.5 against 0.2, a ratio of 2.5, so a factor of two leaves some
  // margin. Had trimming dropped the newest chunk instead of the oldest, the two peaks would be
  // about equal and this would fail.
  EXPECT_GT(peak(newest), peak(chunks.front()) * 2);
  EXPECT_TRUE(longHold.logged("PTT end (was queued during connect) \u2014 commit + respond"));
}

TEST(RealtimePushToTalk, AReleaseThatCaughtNothingClearsAndSaysWhy) {
  // `act` brings a fresh rig to the release, and `caption` is what the user then sees in the
  // partial transcript. An empty caption is a real expectation: with a running microphone a short
  // tap needs no explanation.
  struct Case {
    const char* name;
    std::function<void(RealtimeRig&)> act;
    std::string caption;
  };
  const std::vector<Case> cases = {
      {"released while connecting, nothing held when live",
       [](RealtimeRig& rig) {
         rig.server.holdHandshakes(true);
         rig.make().start();
         ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 1; }));
         // Begin and end follow each other without a turn of the event loop or any speech, so the
         // hold is still empty when the session goes live and the queued release is dealt with.
         rig.service->pttBegin();
         rig.service->pttEnd();
         rig.server.releaseHandshakes();
         ASSERT_TRUE(rig.waitPhase(Phase::live));
         EXPECT_TRUE(rig.logged("held PTT release had no audio \u2014 clearing"));
       },
       "Mic caught nothing \u2014 hold and say that again."},
      {"released while connecting with the held audio already handed over",
       [](RealtimeRig& rig) {
         rig.server.holdHandshakes(true);
         rig.make().start();
         ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 1; }));
         rig.service->pttBegin();
         // Emptying the held audio by hand puts the hold in the state it has after a handover. No
         // chunk was caught in this case or in the one before, yet the captions differ, so the
         // text depends on the state of the hold and not just on a chunk count.
         rig.service->uplink().heldPTT.clear();
         rig.service->pttEnd();
         rig.server.releaseHandshakes();
         ASSERT_TRUE(rig.waitPhase(Phase::live));
       },
       "Mic was still starting \u2014 hold and say that again."},
      {"released live while the microphone is being rebuilt",
       [](RealtimeRig& rig) {
         ASSERT_TRUE(rig.goLive());
         // The next microphone start is parked, then the configuration change forces one. Waiting
         // for held() == 1 makes sure the press falls inside the rebuild; without it the old
         // microphone might still be running and the caption would be empty.
         rig.starts.holdNext();
         rig.input.changeConfiguration();
         ASSERT_TRUE(rig.waitFor([&] { return rig.starts.held() == 1; }));
         rig.service->pttBegin();
         rig.service->pttEnd();
       },
       "Mic wasn't ready \u2014 hold and say that again."},
      {"released live with the microphone running", [](RealtimeRig& rig) {
         ASSERT_TRUE(rig.goLive());
         rig.service->pttBegin();
         rig.service->pttEnd();
       },
       ""},
  };
  for (const Case& c : cases) {
    RealtimeRig rig;
    c.act(rig);
    EXPECT_EQ(rig.service->partialUserTranscript(), c.caption) << c.name;
    // At least one clear, not exactly one, because a hold that begins live sends a clear of its
    // own before the release sends another.
    ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "input_audio_buffer.clear") >= 1; })) << c.name;
    // Gives a wrong commit or request time to reach the server, so that the zero counts below mean
    // something. A hold without audio must not become a turn.
    rig.settle();
    EXPECT_EQ(rig.count(0, "input_audio_buffer.commit"), 0u) << c.name;
    EXPECT_EQ(rig.count(0, "response.create"), 0u) << c.name;
  }
  // Without push-to-talk while connecting, a hold is nothing; its release is logged as ignored.
  RealtimeRig rig;
  // With toolsOpen false the start is held back, so the service is running but not yet live.
  // Together with pushToTalk off, that is the state in which a hold must not register.
  rig.toolsOpen = false;
  rig.pushToTalk = false;
  rig.make().start();
  // Log lines are counted from here: begin adds none, the ignored release adds one and the cancel
  // adds none, which is the `lines + 1` at the end.
  const std::size_t lines = rig.lines.size();
  rig.service->pttBegin();
  EXPECT_EQ(rig.lines.size(), lines);
  rig.service->pttEnd();
  EXPECT_TRUE(rig.logged("PTT end ignored \u2014 running=true holding=false"));
  rig.service->pttCancel();
  EXPECT_EQ(rig.lines.size(), lines + 1) << "a cancel without a hold says nothing";
}

TEST(RealtimePushToTalk, ALiveHoldInterruptsTheReplyAndClearsTheServersBuffer) {
  RealtimeRig rig;
  ASSERT_TRUE(rig.goLive());
  rig.server.send(0, kCreated);
  rig.server.send(0, RealtimeRig::audioDelta(2400));
  ASSERT_TRUE(rig.waitFor([&] { return rig.service->isModelSpeaking(); }));
  // The microphone runs during the whole conversation, but under push-to-talk its chunks are sent
  // only while a hold is on. This chunk must not turn up later in the counts.
  rig.speak(0.2);
  rig.settle();
  EXPECT_EQ(rig.count(0, "input_audio_buffer.append"), 0u) << "no hold: nothing is sent";
  rig.service->pttBegin();
  EXPECT_TRUE(rig.logged("manual interrupt (hotkey) \u2014 cancelling current response"));
  // Checked without waiting: the service stops counting the model as speaking at the press itself,
  // before the server has confirmed the cancel.
  EXPECT_FALSE(rig.service->isModelSpeaking());
  rig.speak(0.2);
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "input_audio_buffer.append") == 1; }));
  // No release in between. The second begin clears the server's buffer again but sends no second
  // response.cancel, since the reply is already interrupted.
  rig.service->pttBegin();  // again: the first part is discarded by the server
  rig.service->pttCancel();
  EXPECT_TRUE(rig.logged("PTT cancel \u2014 discard captured audio"));
  // Three clears: one from each of the two begins and one from the cancel. Waiting for the third
  // also means the last five events are complete before they are compared.
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "input_audio_buffer.clear") == 3; }));
  EXPECT_EQ(typesFrom(rig, rig.connection(0).events.size() - 5),
            (std::vector<std::string>{"response.cancel", "input_audio_buffer.clear", "input_audio_buffer.append",
                                      "input_audio_buffer.clear", "input_audio_buffer.clear"}))
      << "the hold's begin interrupts the reply, then clears";
}

// ---- Typed turns and the server's user speech

TEST(RealtimeTurns, TypedTurnsAnswerConfirmationsStopDelegationsOrGoToTheModel) {
  // Typed while the model speaks: the reply is cancelled first, the new one asked for after it ends.
  {
    RealtimeRig rig;
    ASSERT_TRUE(rig.goLive());
    rig.server.send(0, kCreated);
    rig.server.send(0, RealtimeRig::audioDelta(2400));
    ASSERT_TRUE(rig.waitFor([&] { return rig.service->isModelSpeaking(); }));
    // Taken before the text is submitted, so the setup events of going live stay out of the
    // comparison.
    const std::size_t from = rig.connection(0).events.size();
    rig.service->submitUserText("  wait, not that  ");
    ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "conversation.item.create") >= 2; }));
    // A round trip with the server, so a response.create sent too early would have arrived by now
    // and the zero count below can be relied on.
    ASSERT_TRUE(rig.sync());
    EXPECT_EQ(typesFrom(rig, from), (std::vector<std::string>{"response.cancel", "conversation.item.create",
                                                               "conversation.item.create"}))
        << "the reply is cancelled, then the user's words go, with the time";
    EXPECT_EQ(messages(rig, "user"), (std::vector<std::string>{"wait, not that"}));
    EXPECT_EQ(rig.count(0, "response.create"), 0u) << "not while the cancelled response is still in flight";
    // The end of the cancelled response releases the request that was waiting; no further user
    // action is needed.
    rig.server.send(0, kDone);
    ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "response.create") == 1; }));
  }
  // Two texts while connecting: only the second, right after the configuration.
  {
    RealtimeRig rig;
    // Holds the start back while both texts are typed. There is room for one waiting text, so the
    // second replaces the first instead of queueing behind it, and the caption follows at once.
    rig.toolsOpen = false;
    rig.make().start();
    rig.service->submitUserText("first");
    rig.service->submitUserText("second");
    EXPECT_EQ(rig.service->partialUserTranscript(), "second");
    rig.toolsOpen = true;
    ASSERT_TRUE(rig.waitPhase(Phase::live));
    ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "response.create") == 1; }));
    const std::vector<std::string> types = typesFrom(rig, 0);
    ASSERT_GE(types.size(), 2u);
    // The configuration must come first, or the typed turn would be handled by a session that has
    // not been set up yet.
    EXPECT_EQ(types[0], "session.update");
    EXPECT_EQ(types[1], "conversation.item.create");
    EXPECT_EQ(messages(rig, "user"), (std::vector<std::string>{"second"}));
  }
  // With a confirmation pending: yes approves (recorded, not sent); neither yes nor no goes on.
  {
    RealtimeRig rig;
    ASSERT_TRUE(rig.goLive());
    std::vector<std::string> captured;
    // Records what the service keeps as turns, which is more than what it sends: "yes" appears
    // here but not among the user messages on the connection.
    rig.service->onTurnCaptured = [&](auto, const std::string& text) { captured.push_back(text); };
    // start() runs the request up to its first wait and returns a handle to an optional verdict,
    // so the confirmation is already registered on the next line. The verdict is filled in when
    // the request ends.
    auto verdict = testing::start(rig.service->requestSpokenConfirmation(gatedCall(), {}, "Send the message to Ana."));
    ASSERT_TRUE(rig.service->awaitingConfirmation());
    // Neither a yes nor a no: the words go to the model as an ordinary turn and the confirmation
    // stays open for the "yes" that follows.
    rig.service->submitUserText("hmm, which one?");
    EXPECT_TRUE(rig.service->hasPendingConfirmation());
    rig.service->submitUserText("yes");
    ASSERT_TRUE(rig.waitFor([&] { return verdict->has_value(); }));
    EXPECT_EQ(**verdict, Verdict::approved);
    ASSERT_TRUE(rig.waitFor([&] { return messages(rig, "user").size() == 1; }));
    ASSERT_TRUE(rig.sync());
    EXPECT_EQ(messages(rig, "user"), (std::vector<std::string>{"hmm, which one?"}));
    EXPECT_EQ(captured, (std::vector<std::string>{"hmm, which one?", "yes"}));
    EXPECT_FALSE(rig.service->awaitingConfirmation());
    EXPECT_EQ(rig.service->pendingConfirmationSummary(), "");
  }
  // A stop phrase while the agent works stops it; the words never reach the model.
  RealtimeRig rig;
  FakeAgent agent;
  ASSERT_TRUE(rig.goLive());
  rig.service->delegateHandler = agent.handler();
  // The same word is used before and after a task runs. Here nothing is running, so it is sent as
  // a user message; the second time it cancels the task, and the count of user messages stays at
  // one.
  rig.service->submitUserText("stop");
  ASSERT_TRUE(rig.waitFor([&] { return messages(rig, "user").size() == 1; })) << "nothing runs: an ordinary turn";
  rig.server.send(0, delegateCall("call-1", "Book a table"));
  ASSERT_TRUE(rig.waitFor([&] { return agent.runs.size() == 1; }));
  rig.service->submitUserText("stop");
  EXPECT_TRUE(rig.logged("typed stop phrase \u2014 cancelling delegation"));
  EXPECT_TRUE(rig.logged("cancelling delegation (typed stop phrase)"));
  // No waiting is needed: the token is cancelled inside submitUserText itself, before the server
  // hears anything about it.
  EXPECT_TRUE(agent.runs[0].cancel.isCancelled());
  ASSERT_TRUE(rig.waitFor([&] { return messages(rig, "system").size() >= 2; }));
  EXPECT_EQ(messages(rig, "system").back(),
            "The app has stopped the agent's task at the user's request. Briefly confirm you've stopped, then wait "
            "for what they want next.");
  EXPECT_EQ(messages(rig, "user").size(), 1u);
}

TEST(RealtimeTurns, TheServersUserSpeechEventsFollowTheTable) {
  RealtimeRig rig;
  ASSERT_TRUE(rig.goLive());
  RealtimeVoiceService& service = *rig.service;
  std::vector<std::string> captured;
  service.onTurnCaptured = [&](auto role, const std::string& text) {
    captured.push_back((role == SessionTranscript::Turn::Role::user ? "user: " : "assistant: ") + text);
  };
  // Deltas are appended as they come, spaces included: "book " and "a table" give "book a table".
  rig.server.send(0, {{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "book "}});
  rig.server.send(0, {{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "a table"}});
  ASSERT_TRUE(rig.sync());
  EXPECT_EQ(service.partialUserTranscript(), "book a table");
  // A new utterance wipes the caption of the last one and leaves no idle end pending, so the
  // conversation cannot end while the user talks. speech_stopped arms it again.
  rig.server.send(0, {{"type", "input_audio_buffer.speech_started"}});
  ASSERT_TRUE(rig.sync());
  EXPECT_TRUE(rig.logged("speech_started (user turn)"));
  EXPECT_EQ(service.partialUserTranscript(), "");
  EXPECT_FALSE(service.hasPendingIdleEnd());
  rig.server.send(0, {{"type", "input_audio_buffer.speech_stopped"}});
  ASSERT_TRUE(rig.sync());
  EXPECT_TRUE(service.hasPendingIdleEnd());
  // Longer than the 80 characters the log keeps. The pair of checks on 80 and 81 characters pins
  // the cut exactly, while the captured turn and the caption must keep all 200, without the
  // padding.
  const std::string longTurn(200, 'x');
  rig.server.send(0, userSaid("  " + longTurn + "\n"));
  // Blank after trimming: it is logged as empty, is not captured as a turn and leaves the long
  // turn's caption in place.
  rig.server.send(0, userSaid(" \n "));
  rig.server.send(0, {{"type", "conversation.item.input_audio_transcription.failed"}});
  rig.server.send(0, functionCall("delegate_to_agent", "call-9", std::nullopt));
  // Has a name and a call id but is a message, not a function call. It must get no output, which
  // is why exactly one output is expected below.
  rig.server.send(0, {{"type", "response.output_item.done"}, {"item", {{"type", "message"}, {"name", "x"}, {"call_id", "y"}}}});
  ASSERT_TRUE(rig.sync());
  EXPECT_TRUE(rig.logged("transcription.completed: " + std::string(80, 'x')));
  EXPECT_FALSE(rig.logged("transcription.completed: " + std::string(81, 'x')));
  EXPECT_TRUE(rig.logged("transcription.completed (empty)"));
  EXPECT_TRUE(rig.logged("transcription.failed"));
  EXPECT_EQ(captured, (std::vector<std::string>{"user: " + longTurn}));
  EXPECT_EQ(service.partialUserTranscript(), longTurn);
  // A call without arguments is handled with "{}": here, no task and no agent.
  ASSERT_TRUE(rig.waitFor([&] { return outputs(rig).size() == 1; }));
  EXPECT_EQ(outputs(rig)[0], (std::pair<std::string, std::string>{
                                 "call-9", "The agent isn't available right now. Tell the user you can't do that at the moment."}));
  EXPECT_EQ(rig.count(0, "response.create"), 1u) << "the output asks for a response; a transcript does not";
}

// A turn waiting for its answer keeps the conversation: the typing row that closes as its line is
// sent re-arms the idle end, which must not stop the conversation before the wait for the answer
// gives up. A socket that drops before the answer has the rescued conversation asked for it again.
TEST(RealtimeTurns, ATurnWaitingForItsAnswerKeepsTheConversationAndIsAskedForAgainAfterARescue) {
  using Phase = RealtimeVoiceService::Phase;
  {
    RealtimeRig rig;
    ASSERT_TRUE(rig.goLive());
    // Closing the row arms the idle end before the turn is submitted, so an idle timer is already
    // running when the wait for the answer begins.
    rig.service->setTypingMode(true);
    rig.service->setTypingMode(false);  // the row closes as its line is sent
    rig.service->submitUserText("what time is it");
    ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "response.create") == 1; }));
    rig.settle();
    // The idle timer comes due within these 44.9 s and is skipped because a turn is waiting. The
    // wait itself runs 45 s, so the last 0.1 s ends it, and the phase becomes failed.
    rig.scheduler.advance(44.9);
    EXPECT_EQ(rig.service->phase(), Phase::live);
    EXPECT_TRUE(rig.logged("idle timer skipped \u2014 a turn awaits its reply"));
    rig.scheduler.advance(0.1);
    EXPECT_EQ(rig.service->phase(), Phase::failed);
  }
  {
    RealtimeRig rig;
    ASSERT_TRUE(rig.goLive());
    rig.service->submitUserText("what time is it");
    ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "response.create") == 1; }));
    // Uses up 20 s of the first wait before the socket drops. If the clock were not restarted on
    // the new connection, the wait would run out 25 s later, well inside the 44.9 s advanced
    // further down.
    rig.scheduler.advance(20);
    rig.server.abort(0);
    ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 2 && rig.count(1, "response.create") == 1; }))
        << "the replayed turn was not asked for its answer";
    // The turn came in the replay, before the request for its answer.
    const std::vector<nlohmann::json>& events = rig.connection(1).events;
    // Both start at events.size(), meaning not found, so a missing replay fails the comparison
    // below. replayAt keeps the first match and askedAt the last, which makes the check hold for
    // the latest request as well.
    std::size_t replayAt = events.size(), askedAt = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].value("type", "") == "conversation.item.create" &&
          events[i].dump().find("what time is it") != std::string::npos && replayAt == events.size())
        replayAt = i;
      if (events[i].value("type", "") == "response.create") askedAt = i;
    }
    EXPECT_LT(replayAt, askedAt);
    EXPECT_TRUE(rig.logged("asking again for the answer to the replayed turn"));
    // The wait starts again: 45 s from the new request, not from the first.
    rig.scheduler.advance(44.9);
    EXPECT_EQ(rig.service->phase(), Phase::live);
    // The first piece of the answer's transcript is enough to end the wait. The second advanced
    // next goes past 45 s from the new request, and the conversation must still be live.
    rig.server.send(1, {{"type", "response.output_audio_transcript.delta"}, {"delta", "It's noon."}});
    ASSERT_TRUE(rig.sync(1));
    rig.scheduler.advance(1);
    EXPECT_EQ(rig.service->phase(), Phase::live);
  }
  {
    // A socket that drops with no turn waiting replays and asks for nothing.
    RealtimeRig rig;
    ASSERT_TRUE(rig.goLive());
    rig.server.abort(0);
    ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 2 && rig.count(1, "session.update") >= 1; }));
    ASSERT_TRUE(rig.sync(1));
    EXPECT_EQ(rig.count(1, "response.create"), 0u);
  }
}

// ---- Delegation

TEST(RealtimeDelegation, OneTaskRunsOneWaitsAndTheRestIsToldToWait) {
  RealtimeRig rig;
  FakeAgent agent;
  ASSERT_TRUE(rig.goLive());
  RealtimeVoiceService& service = *rig.service;
  service.delegateHandler = agent.handler();
  std::vector<std::pair<std::string, bool>> summaries;
  service.onAgentSummaryText = [&](const std::string& text, bool spoken) { summaries.emplace_back(text, spoken); };
  // Sent ahead of the calls because the service adds the user's latest words to the task it hands
  // the agent, so that the model's paraphrase does not lose details such as "for two".
  rig.server.send(0, userSaid("please book a table for two"));
  rig.server.send(0, delegateCall("call-1", "Book a table"));
  rig.server.send(0, delegateCall("call-2", "Then order flowers"));
  rig.server.send(0, delegateCall("call-3", "Then order flowers again"));
  // Two outputs for three calls: call-2 and call-3 are answered at once, while call-1 stays open
  // until its run ends.
  ASSERT_TRUE(rig.waitFor([&] { return outputs(rig).size() == 2; }));
  ASSERT_EQ(agent.runs.size(), 1u);
  EXPECT_EQ(agent.runs[0].task, "Book a table\n\n(The user's exact words: \"please book a table for two\")");
  EXPECT_TRUE(service.delegateInFlight());
  EXPECT_TRUE(service.hasQueuedDelegate());
  EXPECT_EQ(outputs(rig)[0].first, "call-2");
  // rfind(prefix, 0) == 0 tests for a prefix without searching the rest, so the wording after it
  // is free to change.
  EXPECT_EQ(outputs(rig)[0].second.rfind("Queued \u2014 the agent will start this right after the current task", 0), 0u);
  EXPECT_EQ(outputs(rig)[1].first, "call-3");
  EXPECT_EQ(outputs(rig)[1].second.rfind("Still working on the previous request", 0), 0u);
  EXPECT_TRUE(rig.logged("delegation busy and queue full \u2014 answering busy"));

  // The first ends (a NaN cost is not counted, a long summary is cut for caption and model):
  // its call gets the result; the queued one starts and answers as a system message.
  const std::string summary(5000, 'r');
  // The second field is the cost. Adding NaN would turn the running total into NaN for good, so it
  // has to be skipped; the 0.25 of the next run then gives a total of exactly 0.25.
  agent.finish(0, {summary, std::nan(""), true, "finished"});
  ASSERT_TRUE(rig.waitFor([&] { return outputs(rig).size() == 3 && agent.runs.size() == 2; }));
  EXPECT_EQ(outputs(rig)[2].first, "call-1");
  // The model gets the summary clipped to 1,500 with other text around it, hence a search and not
  // an equality. The caption has its own, larger limit of 4,000.
  EXPECT_NE(outputs(rig)[2].second.find(ToolOutputBudget::clip(summary, 1500)), std::string::npos);
  EXPECT_EQ(service.brainCostUSD(), 0.0);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].first, std::string(4000, 'r') + "\u2026");
  EXPECT_FALSE(summaries[0].second) << "booking is not a question: shown, not spoken";
  // 4,000 characters plus the ellipsis. The ellipsis counts as one character here, although it
  // takes three bytes in UTF-8.
  EXPECT_EQ(service.captionOnlySummaryChars(), 4001);
  EXPECT_EQ(agent.runs[1].task.rfind("Then order flowers", 0), 0u);
  const std::size_t systemBefore = messages(rig, "system").size();
  // call-2 already had its one output when it was queued, so this result cannot be another output
  // for it. It arrives as a system message, and the number of outputs stays at three.
  agent.finish(1, {"Flowers ordered.", 0.25, true, "pending_connection"});
  ASSERT_TRUE(rig.waitFor([&] { return messages(rig, "system").size() == systemBefore + 1; }));
  EXPECT_EQ(outputs(rig).size(), 3u);
  EXPECT_DOUBLE_EQ(service.brainCostUSD(), 0.25);
  EXPECT_TRUE(service.connectWaitPending());
  EXPECT_FALSE(service.delegateInFlight());
  EXPECT_EQ(rig.loggedCount("delegating to agent: "), 2u);
}

TEST(RealtimeDelegation, ACancelStopsTheTaskClearsTheScreenAndDropsItsLateResult) {
  RealtimeRig rig;
  ManualScheduler& scheduler = rig.scheduler;
  platform::SimScreens screens;
  platform::SimWorkspace workspace;
  platform::SimWindowSystem windowSystem;
  guides::SketchOverlayController sketch{scheduler, rig.clock, screens, &workspace, &windowSystem};
  guides::GuideOverlayController guide{scheduler, screens, &windowSystem};
  guides::PointerOverlayController pointer{scheduler, screens, &windowSystem};
  FakeAgent agent;
  rig.make({&sketch, &guide, &pointer});
  ASSERT_TRUE(rig.goLive());
  RealtimeVoiceService& service = *rig.service;
  service.delegateHandler = agent.handler();
  int swarmCleared = 0;
  service.clearSwarmOverlay = [&] { ++swarmCleared; };
  int summaries = 0;
  service.onAgentSummaryText = [&](const std::string&, bool) { ++summaries; };

  rig.server.send(0, functionCall("cancel_agent_task", "cancel-0", "{}"));
  ASSERT_TRUE(rig.waitFor([&] { return outputs(rig).size() == 1; }));
  EXPECT_EQ(outputs(rig)[0].second,
            "Nothing is running \u2014 the task already finished or was never started. Briefly tell the user there's "
            "nothing in progress.");
  rig.server.send(0, delegateCall("call-1", "Show me where the settings are"));
  ASSERT_TRUE(rig.waitFor([&] { return agent.runs.size() == 1; }));
  // All three overlays are put up and confirmed visible first; otherwise their absence after the
  // cancel would prove nothing.
  sketch.draw({SketchPlan::Shape{SketchPlan::Kind::Rect, {{100, 100}, {300, 200}}}}, 5, false);
  guide.highlight({100, 100, 200, 100}, std::string("Settings"), 30, guides::GuideOverlayController::Style::Ring);
  pointer.point({100, 100, 200, 100}, std::nullopt, 30);
  ASSERT_TRUE(sketch.isPanelUp() && guide.current() && pointer.isPanelUp());

  rig.server.send(0, functionCall("cancel_agent_task", "cancel-1", "{}"));
  // The three are the answer to cancel-0, then the cancelled task's own call, then cancel-1. The
  // open call is closed before the cancel is acknowledged, so the model does not go on waiting for
  // a result.
  ASSERT_TRUE(rig.waitFor([&] { return outputs(rig).size() == 3; }));
  EXPECT_EQ(outputs(rig)[1],
            (std::pair<std::string, std::string>{"call-1",
                                                 "(The user cancelled this task before it finished. Its work was "
                                                 "stopped; do not present any result for it.)"}));
  EXPECT_EQ(outputs(rig)[2].first, "cancel-1");
  EXPECT_EQ(outputs(rig)[2].second.rfind("Stopped \u2014 the agent's task was cancelled", 0), 0u);
  EXPECT_TRUE(agent.runs[0].cancel.isCancelled());
  EXPECT_FALSE(service.delegateInFlight());
  EXPECT_EQ(swarmCleared, 1);
  // The overlays run on the rig's manual scheduler, so time has to be moved by hand for any timed
  // part of taking them down.
  scheduler.advance(2);
  EXPECT_FALSE(sketch.isPanelUp());
  EXPECT_FALSE(guide.current());
  EXPECT_FALSE(pointer.isPanelUp());

  // The agent's late result changes nothing and is never spoken.
  const std::size_t events = rig.connection(0).events.size();
  // The fake agent ignored its cancelled token, as a slow agent may. Its result must add no event,
  // summary or cost, although its flag and status are those of a normal finish.
  agent.finish(0, {"Here they are.", 0.5, true, "finished"});
  rig.settle();
  EXPECT_EQ(rig.connection(0).events.size(), events);
  EXPECT_EQ(summaries, 0);
  EXPECT_EQ(service.brainCostUSD(), 0.0);
  const std::vector<nlohmann::json> receipts = rig.receipts();
  std::vector<std::string> outcomes;
  for (const nlohmann::json& receipt : receipts) outcomes.push_back(receipt["detail"].value("outcome", ""));
  // Two receipts for everything so far: the cancel with nothing running left none, and neither did
  // the late result.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"delegated", "delegation_cancelled"}));

  // A spoken stop phrase stops a running task as well.
  rig.server.send(0, delegateCall("call-2", "Clean up my desktop"));
  ASSERT_TRUE(rig.waitFor([&] { return agent.runs.size() == 2; }));
  // Capital letter and full stop included, as a transcript would have them; the phrase must match
  // all the same.
  rig.server.send(0, userSaid("Stop."));
  ASSERT_TRUE(rig.waitLogged("stop phrase heard \u2014 cancelling delegation"));
  EXPECT_TRUE(agent.runs[1].cancel.isCancelled());
  EXPECT_FALSE(service.stopWalkthroughNow("wake key tap")) << "nothing left to stop";
  // The interrupt key stops a running walkthrough and has the model say so in a few words.
  rig.server.send(0, delegateCall("call-3", "Walk me through the settings"));
  ASSERT_TRUE(rig.waitFor([&] { return agent.runs.size() == 3; }));
  // The return value tells the caller whether there was something to stop: false just above, with
  // the task already cancelled, and true here.
  EXPECT_TRUE(service.stopWalkthroughNow("wake key tap"));
  EXPECT_TRUE(rig.logged("full walkthrough stop (wake key tap)"));
  EXPECT_TRUE(agent.runs[2].cancel.isCancelled());
  ASSERT_TRUE(rig.waitFor([&] {
    const std::vector<std::string> said = messages(rig, "system");
    return std::find(said.begin(), said.end(),
                     "The app just stopped the running walkthrough/task because the user pressed the interrupt. "
                     "Acknowledge in two or three words (like \"Okay, stopped.\") and wait for what they want next. "
                     "Do not call any tool.") != said.end();
  }));
}

TEST(RealtimeDelegation, ImmediateAnswersOfTheTwoTools) {
  // These answers come without starting a run, so `agent.runs` must stay empty in each case.
  // `handler` decides whether an agent is connected at all, and `confirmationPending` whether an
  // open yes/no question blocks the tools.
  struct Case {
    const char* name;
    bool handler;
    bool confirmationPending;
    nlohmann::json call;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"no agent", false, false, delegateCall("c", "Do it"),
       "The agent isn't available right now. Tell the user you can't do that at the moment."},
      {"a blank task", true, false, delegateCall("c", " \n "),
       "No task was provided. Ask the user what they need, then delegate again."},
      {"arguments that are not an object", true, false, functionCall("delegate_to_agent", "c", "[1]"),
       "No task was provided. Ask the user what they need, then delegate again."},
      {"an unknown tool", true, false, functionCall("open_app", "c", "{}"),
       "Unknown tool. The only tools are delegate_to_agent (hand work to the agent) and cancel_agent_task (stop it)."},
      {"during a confirmation", true, true, functionCall("cancel_agent_task", "c", "{}"),
       "Still waiting for the user's yes or no on the previous action. Don't call tools until they answer."},
  };
  for (const Case& c : cases) {
    RealtimeRig rig;
    FakeAgent agent;
    ASSERT_TRUE(rig.goLive()) << c.name;
    if (c.handler) rig.service->delegateHandler = agent.handler();
    // Only the pending state matters, so the handle to the verdict is dropped. It is opened before
    // the call is sent because even cancel_agent_task must be refused while the question is open.
    if (c.confirmationPending) testing::start(rig.service->requestSpokenConfirmation(gatedCall(), {}, "Do it."));
    rig.server.send(0, c.call);
    ASSERT_TRUE(rig.waitFor([&] { return !outputs(rig).empty() && outputs(rig).back().first == "c"; })) << c.name;
    EXPECT_EQ(outputs(rig).back().second, c.output) << c.name;
    EXPECT_TRUE(agent.runs.empty()) << c.name;
  }
}

// ---- Spoken confirmation

TEST(RealtimeConfirmation, TheAgentIsAnsweredExactlyOnce) {
  // Asked aloud, no answer for 25 s: noAnswer. An ambiguous reply at 20 s does not extend it.
  {
    RealtimeRig rig;
    ASSERT_TRUE(rig.goLive());
    RealtimeVoiceService& service = *rig.service;
    auto verdict = testing::start(service.requestSpokenConfirmation(gatedCall(), {}, "Send the message to Ana."));
    EXPECT_TRUE(service.awaitingConfirmation());
    EXPECT_EQ(service.pendingConfirmationSummary(), "Send the message to Ana.");
    ASSERT_TRUE(rig.waitFor([&] { return messages(rig, "system").size() >= 1; }));
    EXPECT_EQ(messages(rig, "system").front(),
              "NOT DONE YET \u2014 this needs the user's explicit spoken approval: Send the message to Ana. In one "
              "short sentence, tell the user exactly what's about to happen and ask them to say yes or no. Then stop "
              "and wait \u2014 do NOT call any tool.");
    // An idle end here would close the conversation under an unanswered question, so arming it is
    // refused for as long as the confirmation is pending.
    service.armIdleTimer(30);
    EXPECT_TRUE(rig.logged("idle timer skipped \u2014 awaiting spoken confirmation"));
    // A second request meanwhile is answered at once, and the first still stands.
    auto second = testing::start(service.requestSpokenConfirmation(gatedCall("delete_file"), {}, "Delete it."));
    // Answered inside the call, without a turn of the event loop. Only one question can be open at
    // a time, and refusing the newcomer keeps a later "yes" from being taken for the wrong action.
    ASSERT_TRUE(second->has_value());
    EXPECT_EQ(**second, Verdict::noAnswer);
    EXPECT_TRUE(rig.logged("agent confirmation requested while another is pending \u2014 answering no-answer"));
    rig.scheduler.advance(20);
    rig.server.send(0, userSaid("maybe, which message is that"));
    ASSERT_TRUE(rig.waitLogged("confirmation reply ambiguous \u2014 still waiting"));
    // 20 s plus 4.9 s is just short of the limit and the next 0.1 s reaches 25 s. Had the
    // ambiguous reply restarted the clock, the verdict would not come until 45 s.
    rig.scheduler.advance(4.9);
    EXPECT_FALSE(verdict->has_value());
    rig.scheduler.advance(0.1);
    ASSERT_TRUE(rig.waitFor([&] { return verdict->has_value(); }));
    EXPECT_EQ(**verdict, Verdict::noAnswer);
    EXPECT_TRUE(rig.logged("agent confirmation confirm_timeout \u2014 resuming agent loop without running 'send_message'"));
    const std::vector<nlohmann::json> receipts = rig.receipts();
    // The two receipts belong to the first request, one when it was asked and one when it timed
    // out; the refused delete_file request leaves none.
    ASSERT_EQ(receipts.size(), 2u);
    EXPECT_EQ(receipts[0]["detail"], (nlohmann::json{{"tool", "send_message"}, {"outcome", "awaiting_voice_confirm"}, {"via", "voice_agent"}}));
    EXPECT_EQ(receipts[1]["detail"]["outcome"], "confirm_timeout");
    EXPECT_FALSE(service.awaitingConfirmation());
  }
  // Every other way out answers once: a spoken yes, the buttons, a stop, a cancelled task, a fatal
  // error; none of them a second time.
  struct Case {
    const char* name;
    std::function<void(RealtimeRig&)> answer;
    Verdict verdict;
  };
  // The verdict separates a user's decision from its absence: an explicit no is declined, while a
  // stop, a cancelled task or a fatal error gives noAnswer. Some of these act at once and others
  // pass through the server, so the loop waits for the verdict in both cases.
  const std::vector<Case> cases = {
      {"spoken yes", [](RealtimeRig& rig) { rig.server.send(0, userSaid("Yes, go ahead.")); }, Verdict::approved},
      {"spoken no", [](RealtimeRig& rig) { rig.server.send(0, userSaid("No.")); }, Verdict::declined},
      {"yes button", [](RealtimeRig& rig) { rig.service->confirmFromUI(); }, Verdict::approved},
      {"no button", [](RealtimeRig& rig) { rig.service->denyFromUI(); }, Verdict::declined},
      {"stop", [](RealtimeRig& rig) { rig.service->stop(); }, Verdict::noAnswer},
      {"cancelled task", [](RealtimeRig& rig) { rig.service->cancelActiveDelegation("marker cancel button"); },
       Verdict::noAnswer},
      {"fatal error", [](RealtimeRig& rig) { rig.server.sendError(0, "Invalid session"); }, Verdict::noAnswer},
  };
  for (const Case& c : cases) {
    RealtimeRig rig;
    ASSERT_TRUE(rig.goLive()) << c.name;
    auto verdict = testing::start(rig.service->requestSpokenConfirmation(gatedCall(), {}, "Send it."));
    c.answer(rig);
    ASSERT_TRUE(rig.waitFor([&] { return verdict->has_value(); })) << c.name;
    EXPECT_EQ(**verdict, c.verdict) << c.name;
    // Nothing answers it again.
    rig.service->confirmFromUI();
    rig.service->denyFromUI();
    rig.service->stop();
    // Goes past the 25 s limit, so a timer left behind by the answered question would fire here
    // and show up as a confirm_timeout receipt.
    rig.scheduler.advance(30);
    EXPECT_FALSE(rig.service->awaitingConfirmation()) << c.name;
    EXPECT_EQ(rig.service->pendingConfirmationSummary(), "") << c.name;
    const std::vector<std::string> outcomes = [&] {
      std::vector<std::string> all;
      for (const nlohmann::json& receipt : rig.receipts()) all.push_back(receipt["detail"].value("outcome", ""));
      return all;
    }();
    const bool declined = c.verdict == Verdict::declined;
    // The no button pressed again above must not add a second denial to a declined case, nor a
    // first one to a case that was approved or ended without an answer.
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "user_denied"), declined ? 1 : 0) << c.name;
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "confirm_timeout"), 0) << c.name;
  }
  // Not running: noAnswer at once, without a word.
  RealtimeRig idle;
  // Made but not started, so nobody could hear the question. The request must return at once
  // instead of running into its timeout, and must leave no log line.
  idle.make();
  auto verdict = testing::start(idle.service->requestSpokenConfirmation(gatedCall(), {}, "Send it."));
  ASSERT_TRUE(verdict->has_value());
  EXPECT_EQ(**verdict, Verdict::noAnswer);
  EXPECT_TRUE(idle.lines.empty());
}

}  // namespace
}  // namespace kestro
