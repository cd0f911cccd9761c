// Opening and closing sessions, asks before the model, the history and what memory receives.

#include "app/session/session_model.h"

#include <gtest/gtest.h>

#include "app/llm/llm_test_support.h"
#include "app/memory/memory_extractor.h"
#include "app/memory/memory_feature_flags.h"
#include "app/memory/pending_extraction_queue.h"
#include "app/session/session_memory_hand_off.h"
#include "app/session/session_microphone.h"
#include "app/session/session_test_support.h"
#include "app/voice/mic_permission.h"
#include "platform/sim/sim_system_audio.h"

namespace kestro {
namespace {

using testing::SessionRig;
using Role = SessionTranscript::Turn::Role;

// GoogleTest builds a new fixture for each test, so no session, clock or recorded call carries
// over from one test to the next.
class SessionModelTest : public ::testing::Test {
 protected:
  SessionRig rig;
  // Bound while the members are initialised, so it must stay declared after rig: members are built
  // in declaration order, and this line dereferences rig.session.
  SessionModel& session = *rig.session;
};

TEST_F(SessionModelTest, BeginSessionOpensTheDisplayAndListens) {
  std::vector<bool> visibleChanges;
  // Records the value seen at each emission, so the one-element list expected below proves both
  // that the display was announced once and that it was already visible by then.
  QObject::connect(&session, &HudSession::hudVisibleChanged, [&] { visibleChanges.push_back(session.hudVisible()); });
  const std::string idBefore = session.extractionSessionID();
  session.beginSession(SessionStartSource::menu);

  EXPECT_TRUE(session.activeSession());
  EXPECT_TRUE(session.hudVisible());
  EXPECT_EQ(visibleChanges, std::vector<bool>{true});
  EXPECT_EQ(session.lastSessionStart(), SessionStartSource::menu);
  // No event loop runs between beginSession and this check, so with the rig's microphone answer
  // the session must already be listening when the call returns.
  EXPECT_EQ(session.state(), HUDState::listening);
  EXPECT_NE(session.extractionSessionID(), idBefore);
  EXPECT_EQ(session.sessionStartedAt(), rig.clock.now());
  // If this timer fires while the session is listening, it ends the session when the trimmed live
  // transcript is empty or still what it was at arming. New words arm it again instead.
  EXPECT_TRUE(session.timers().postReplySilenceWatchdog.isPending());
  EXPECT_EQ(session.timers().postReplySilenceWatchdog.armedSeconds(), 12.0);
  EXPECT_EQ(session.audioBins(), std::vector<double>(32, 0.06));
}

TEST_F(SessionModelTest, BeginSessionWhileRealtimeIsActiveChangesNothing) {
  session.isRealtimeActive = [] { return true; };
  int changes = 0;
  QObject::connect(&session, &HudSession::hudVisibleChanged, [&] { ++changes; });
  session.beginSession(SessionStartSource::globalKeyTap);
  EXPECT_FALSE(session.activeSession());
  EXPECT_FALSE(session.hudVisible());
  // Counts emissions rather than comparing values: a refused start must not announce the display
  // at all, not even with its old value.
  EXPECT_EQ(changes, 0);
}

TEST_F(SessionModelTest, BeginningAnOpenSessionAgainStartsItOverButKeepsTheHistory) {
  session.beginSession(SessionStartSource::menu);
  session.appendHistory("what's up", "Not much.");
  const std::string firstID = session.extractionSessionID();
  // Moves the clock between the two starts. Without it both would carry the same time, and the
  // check of sessionStartedAt could not tell a restart from a session left running.
  rig.clock.advanceSeconds(3);
  session.setLiveTranscript("half a sen");
  session.beginSession(SessionStartSource::globalKeyTap);
  EXPECT_NE(session.extractionSessionID(), firstID);
  EXPECT_EQ(session.sessionStartedAt(), rig.clock.now());
  // The one exchange above went into both the transcript and the chat history. Starting over
  // empties the transcript, which belongs to the session, while the history keeps its two entries,
  // the question and the reply.
  EXPECT_TRUE(session.sessionTranscript().isEmpty());
  EXPECT_EQ(session.liveTranscript(), "");
  EXPECT_EQ(session.chatHistory().size(), 2u);
}

TEST_F(SessionModelTest, EndSessionClearsTheSessionEmptiesUndoAndLingers) {
  session.beginSession(SessionStartSource::menu);
  session.appendHistory("add lunch", "Added.");
  // The next three lines give the undo stack, the routing context and the narrator something to
  // lose, so the empty results below come from endSession and not from an untouched rig.
  rig.actions.push({ActionHistory::ActionKind::calendarEvent, "ev-1", "adding 'Lunch' to your calendar"});
  rig.routing.set("add lunch", std::string("Calendar"));
  rig.narrator.handle(ResponseNarrator::Say{"Added."});
  // Speech must be under way here, otherwise the single stop counted after the end would prove
  // nothing.
  ASSERT_EQ(rig.speaker.speaking(), 1u);
  int userStops = 0;
  session.onUserStop = [&] { ++userStops; };

  session.endSession(true);
  EXPECT_EQ(userStops, 1);
  EXPECT_EQ(rig.speaker.stops, 1);
  EXPECT_FALSE(session.activeSession());
  EXPECT_EQ(session.state(), HUDState::idle);
  EXPECT_TRUE(session.chatHistory().empty());
  EXPECT_TRUE(rig.actions.stack().empty());
  EXPECT_EQ(rig.routing.snapshot(), TurnRoutingContext::Snapshot{});
  // Visible and lingering are separate flags: the display stops being visible at once, and
  // lingering alone stays set until its timer runs out.
  EXPECT_FALSE(session.hudVisible());
  EXPECT_TRUE(session.hudLingering());
  // reconcileSessionIdleTimer cancels first and arms again only for an active idle session, so
  // going idle by ending must leave no timer behind.
  EXPECT_FALSE(session.timers().sessionIdleEnd.isPending());
  // Far enough to fire the linger timer. Its callback clears the flag only while no session is
  // active, so a session opened in the meantime would not be affected.
  rig.scheduler.advance(2.5);
  EXPECT_FALSE(session.hudLingering());
  EXPECT_TRUE(rig.receipts.empty());
}

TEST_F(SessionModelTest, EndingANeverOpenedSessionStillSettlesItsExtractionAndLingers) {
  const std::string id = session.extractionSessionID();
  // The model has an extraction id before any session opens, and ending settles that id too: with
  // nothing said, its snapshot is removed rather than extracted.
  session.endSession(false);
  EXPECT_EQ(rig.memory.removals, std::vector<std::string>{id});
  EXPECT_TRUE(session.hudLingering());
  // A display the user dismissed does not linger.
  session.setHudSuppressedByUser(true);
  // Lingering is still true from the first end, so the check below shows that startHudLinger
  // actively switches it off for a suppressed display rather than just not starting it.
  session.endSession(false);
  EXPECT_FALSE(session.hudLingering());
}

TEST_F(SessionModelTest, EndSessionHandsTheTranscriptToMemoryOrDropsTheSnapshot) {
  session.beginSession(SessionStartSource::menu);
  session.appendHistory("I moved to Lisbon", "Noted.");
  const std::string id = session.extractionSessionID();
  // Appending an exchange already saves a snapshot under the session's id, before the session
  // ends. That snapshot is what the end must either hand over for extraction or remove.
  ASSERT_EQ(rig.memory.asyncSaves.size(), 1u);
  EXPECT_EQ(rig.memory.asyncSaves[0].id, id);
  session.endSession(true);
  ASSERT_EQ(rig.memory.extractions.size(), 1u);
  EXPECT_EQ(rig.memory.extractions[0].id, id);
  EXPECT_EQ(rig.memory.extractions[0].transcript.turns.size(), 2u);
  EXPECT_TRUE(rig.memory.removals.empty());

  // With extraction switched off the session's snapshot is removed instead.
  rig.memory.enabled = false;
  session.beginSession(SessionStartSource::menu);
  session.appendHistory("hello", "Hi.");
  const std::string second = session.extractionSessionID();
  session.endSession(true);
  // Still the one extraction from the first session. The second session adds only a removal, under
  // its own id.
  EXPECT_EQ(rig.memory.extractions.size(), 1u);
  EXPECT_EQ(rig.memory.removals, std::vector<std::string>{second});
}

TEST_F(SessionModelTest, QuittingWritesThePendingExtractionSynchronously) {
  // With an empty transcript there is nothing to keep, so quitting writes no snapshot.
  session.flushPendingExtractionForTermination();  // nothing said yet
  EXPECT_TRUE(rig.memory.syncSaves.empty());
  session.beginSession(SessionStartSource::menu);
  session.appendHistory("remind me about taxes", "Will do.");
  session.flushPendingExtractionForTermination();
  ASSERT_EQ(rig.memory.syncSaves.size(), 1u);
  EXPECT_EQ(rig.memory.syncSaves[0].id, session.extractionSessionID());
  EXPECT_EQ(rig.memory.syncSaves[0].startedAt, session.sessionStartedAt());
  rig.memory.enabled = false;
  session.flushPendingExtractionForTermination();
  // The count stays at one although the transcript still holds the exchange: the extraction switch
  // is consulted at flush time.
  EXPECT_EQ(rig.memory.syncSaves.size(), 1u);
}

TEST_F(SessionModelTest, EndingASessionDuringAToolRunLeavesAFailedReceiptWithRedactedArguments) {
  session.beginSession(SessionStartSource::menu);
  // Awaiting confirmation only: no receipt.
  session.endSession(true);
  EXPECT_TRUE(rig.receipts.empty());

  session.beginSession(SessionStartSource::menu);
  // Puts the session directly into a running tool call, with no model turn needed. One argument is
  // deliberately named "tool", the same as a key the receipt uses itself.
  SessionModelTestAccess::startToolExecution(
      session, ToolCall("c1", "run_shortcut", {{"name", "Log In"}, {"password", "hunter2"}, {"tool", "spoofed"}},
                        ToolOrigin{}, std::nullopt));
  session.endSession(true);
  ASSERT_EQ(rig.receipts.size(), 1u);
  const testing::Receipt& r = rig.receipts[0];
  EXPECT_EQ(r.kind, "tool_call");
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.errorMessage, "session_ended_during_execution");
  // The arg_ prefix keeps arguments apart from the receipt's own fields: "tool" stays run_shortcut
  // while the argument of that name lands in arg_tool. The password keeps its key, but its value
  // is replaced.
  EXPECT_EQ(r.detail, (std::map<std::string, std::string>{{"tool", "run_shortcut"},
                                                          {"outcome", "cancelled_session_end"},
                                                          {"arg_name", "Log In"},
                                                          {"arg_password", "[redacted]"},
                                                          {"arg_tool", "spoofed"}}));
  EXPECT_FALSE(session.pendingTool());
}

// The flag covers one realtime conversation. Only the change from not live to live resets it, so a
// repeated live report in mid-conversation must not forget that the key was held.
TEST_F(SessionModelTest, RealtimeMirrorsTrackThePushToTalkKey) {
  session.setRealtimeMicHeld(true);
  EXPECT_TRUE(session.micHeldOnceThisSession());
  session.setRealtimeSessionLive(true);  // false -> true: a new conversation
  EXPECT_FALSE(session.micHeldOnceThisSession());
  session.setRealtimeMicHeld(true);
  session.setRealtimeSessionLive(true);  // already live: kept
  EXPECT_TRUE(session.micHeldOnceThisSession());
}

TEST_F(SessionModelTest, TheCommandListenerSeesTheListeningPairChange) {
  CommandSession& commands = session;
  std::vector<std::pair<bool, HUDState>> seen;
  // The returned handle keeps the observation alive, so it has to be held in a variable for as
  // long as changes should be seen.
  std::shared_ptr<void> watching = commands.observeListeningPair(
      [&] { seen.emplace_back(commands.activeSession(), commands.state()); });
  session.beginSession(SessionStartSource::menu);
  session.setState(HUDState::listening);  // unchanged: not reported again
  commands.setLiveTranscript("kestro what's the time");
  commands.setLastError("The microphone stopped.");
  EXPECT_EQ(session.lastError(), "The microphone stopped.");
  commands.submitTranscriptToLLM();
  // The ask reaches the model asynchronously, so the test waits for the first step before reading
  // it. The message then arrives without the leading wake word.
  ASSERT_TRUE(rig.awaitSteps(1));
  EXPECT_EQ(rig.model.last().userMessage, "what's the time");
  // Dropping the handle before the session ends is what keeps the final change to idle out of the
  // list.
  watching.reset();
  session.endSession(true);
  // Opening gives two reports, because the session becomes active while still idle and only then
  // starts listening. The submission adds the third.
  EXPECT_EQ(seen, (std::vector<std::pair<bool, HUDState>>{
                      {true, HUDState::idle}, {true, HUDState::listening}, {true, HUDState::thinking}}));
}

TEST(SessionMicrophone, AnswersFromTheCaptureDeviceOnTheMainThread) {
  testing::ensureCoreApplication();
  platform::SimSystemAudio audio;
  MicPermission permission(audio);
  // This yields a callable, not an answer. Each call asks the device again, which is why the same
  // object says true first and false once the input is gone.
  auto ask = sessionMicPermission(permission);
  EXPECT_TRUE(testing::runTask(ask()));
  audio.setHasInput(false);
  EXPECT_FALSE(testing::runTask(ask()));
}

TEST(SessionMemoryHandOff, SnapshotsGoThroughThePendingQueueAndExtractionSettlesThem) {
  testing::LLMRig llm;
  const std::filesystem::path dir = llm.home.path() / "pending-extractions";
  // The extractor and the hand-off are given the same directory, so a snapshot saved by one can be
  // found and settled by the other.
  MemoryExtractor extractor({llm.service, llm.scheduler, llm.defaults, llm.home.path() / "memory.sqlite", dir, {}, {}});
  SessionMemoryHandOff handOff(llm.defaults, extractor, dir);
  EXPECT_TRUE(handOff.extractionEnabled());

  SessionTranscript transcript;
  transcript.append("I moved to Porto", "Noted.");
  PendingExtraction pending{"SESSION-1", llm.clock.now(), llm.clock.now(), transcript, {}};
  const std::filesystem::path file = dir / PendingExtractionStore::fileName("SESSION-1");
  // saveNow has written the file by the time it returns, so no barrier is needed before the check.
  // The Async calls go through the pending queue and need one.
  handOff.saveNow(pending);
  EXPECT_TRUE(std::filesystem::exists(file));
  handOff.removeAsync("SESSION-1");
  PendingExtractionQueue::barrier();
  EXPECT_FALSE(std::filesystem::exists(file));

  handOff.saveAsync(pending);
  PendingExtractionQueue::barrier();
  // The snapshot must exist here, or its absence at the end would pass without the extractor
  // having done anything.
  ASSERT_TRUE(std::filesystem::exists(file));
  // With extraction switched off the extractor only settles the snapshot.
  llm.defaults.setBool(std::string(MemoryFeatureFlags::kExtractionEnabledKey), false);
  EXPECT_FALSE(handOff.extractionEnabled());
  handOff.extractAndCommit(pending);
  // Settling finishes some time after extractAndCommit returns, so the check is repeated, draining
  // the queue each round before looking for the file.
  EXPECT_TRUE(testing::waitUntil([&] {
    PendingExtractionQueue::barrier();
    return !std::filesystem::exists(file);
  }));
  // Settling with extraction off must not cost a model request.
  EXPECT_TRUE(llm.api.messageRequests().empty());
}

// The signals are plain announcements with no comparison against the old value. Listeners that
// want only real changes must filter for themselves, as the listening pair observer does.
TEST_F(SessionModelTest, EverySetterAnnouncesEvenAnUnchangedValue) {
  int stateChanges = 0, transcriptChanges = 0;
  QObject::connect(&session, &HudSession::stateChanged, [&] { ++stateChanges; });
  QObject::connect(&session, &HudSession::liveTranscriptChanged, [&] { ++transcriptChanges; });
  session.setState(HUDState::idle);
  session.setState(HUDState::idle);
  session.setLiveTranscript("");
  EXPECT_EQ(stateChanges, 2);
  EXPECT_EQ(transcriptChanges, 1);
}

// Here make() runs in the constructor body, after the members are initialised. A reference member
// like the other fixture's would bind too early, so each test takes *rig.session itself.
class SessionAskTest : public ::testing::Test {
 protected:
  SessionAskTest() : rig(false) {
    rig.make();
  }
  SessionRig rig;
};

TEST_F(SessionAskTest, TypingHideEndsTheSessionAndHidesTheDisplayAtOnce) {
  SessionModel& session = *rig.session;
  session.beginSession(SessionStartSource::menu);
  // The surrounding spaces do not stop the match. Unlike an ordinary end, this one suppresses the
  // display and leaves no linger, and the words never reach the model.
  session.submitTypedText("  hide ");
  EXPECT_FALSE(session.activeSession());
  EXPECT_FALSE(session.hudVisible());
  EXPECT_TRUE(session.hudSuppressedByUser());
  EXPECT_FALSE(session.hudLingering());
  EXPECT_TRUE(rig.model.steps.empty());
  // Saying it does the same.
  session.beginSession(SessionStartSource::menu);
  session.setLiveTranscript("kestro go away");
  session.submitTranscriptToLLM();
  EXPECT_FALSE(session.activeSession());
  EXPECT_FALSE(session.hudLingering());
}

TEST_F(SessionAskTest, OnlyTheWakePhraseDoesNothing) {
  SessionModel& session = *rig.session;
  session.submitTypedText("hey kestro");
  EXPECT_FALSE(session.activeSession());
  session.beginSession(SessionStartSource::menu);
  session.setLiveTranscript("kestro ");
  session.submitTranscriptToLLM();
  EXPECT_EQ(session.liveTranscript(), "");
  EXPECT_EQ(session.state(), HUDState::listening);
  // The submission cleared the watchdog: the session keeps listening.
  EXPECT_FALSE(session.timers().postReplySilenceWatchdog.isHeld());
  // Gives an ask that was wrongly started time to reach the model. Without it the empty list could
  // simply mean that the step had not arrived yet.
  rig.settle();
  EXPECT_TRUE(rig.model.steps.empty());
}

TEST_F(SessionAskTest, TypedAskGoesToALiveRealtimeConversation) {
  SessionModel& session = *rig.session;
  bool live = false;
  std::vector<std::string> routed;
  session.prefersRealtimeInput = [] { return true; };
  // Realtime is not live until this hook runs, so the text can be routed only if the submission
  // first brings the conversation up and then checks that it is active.
  session.ensureRealtimeSession = [&] { live = true; };
  session.isRealtimeActive = [&] { return live; };
  session.routeTypedTextToRealtime = [&](const std::string& text) { routed.push_back(text); };
  session.setTypingMode(true);
  session.setTypingDraft("what's next");
  session.submitTypedText("what's next");
  EXPECT_EQ(routed, std::vector<std::string>{"what's next"});
  EXPECT_FALSE(session.isTypingMode());
  EXPECT_EQ(session.typingDraft(), "");
  // The realtime conversation takes the whole ask: no classic session opens, and nothing is added
  // to the chat history.
  EXPECT_FALSE(session.activeSession());
  EXPECT_TRUE(session.chatHistory().empty());
}

TEST_F(SessionAskTest, TypedAskRunsClassicallyWhenRealtimeDoesNotComeUp) {
  SessionModel& session = *rig.session;
  session.prefersRealtimeInput = [] { return true; };
  // Realtime is preferred but never becomes active, so the ask falls back to a classic session,
  // which the submission opens itself.
  session.isRealtimeActive = [] { return false; };
  rig.model.immediate.push_back(testing::replyText("Noon."));
  session.submitTypedText("what time is it");
  EXPECT_EQ(session.lastSessionStart(), SessionStartSource::globalKeyTap);
  ASSERT_TRUE(rig.awaitSteps(1));
  EXPECT_EQ(rig.model.last().userMessage, "what time is it");
}

TEST_F(SessionAskTest, ASeededConversationOpensWithMenuAndShowsADismissedDisplay) {
  SessionModel& session = *rig.session;
  session.setHudSuppressedByUser(true);
  session.startConversation("  draft my standup  ");
  EXPECT_EQ(session.lastSessionStart(), SessionStartSource::menu);
  EXPECT_TRUE(session.hudVisible());
  EXPECT_FALSE(session.hudSuppressedByUser());
  EXPECT_EQ(session.lastAttemptedUserText(), "draft my standup");
}

TEST_F(SessionAskTest, RealtimeTurnsReachTheTranscriptButNotTheHistory) {
  SessionModel& session = *rig.session;
  session.noteRealtimeSessionBegan();
  const std::string id = session.extractionSessionID();
  session.captureRealtimeTurn(Role::user, "  play something calm ");
  session.captureRealtimeTurn(Role::assistant, "Playing.");
  // An immediate repeat of the same turn. The transcript keeps two turns, yet each of the three
  // captures saves a snapshot, so the save count below is three.
  session.captureRealtimeTurn(Role::assistant, "Playing.");
  EXPECT_EQ(session.lastHeardUtterance(), "play something calm");
  EXPECT_EQ(session.sessionTranscript().turns.size(), 2u);
  EXPECT_TRUE(session.chatHistory().empty());
  ASSERT_EQ(rig.memory.asyncSaves.size(), 3u);
  EXPECT_EQ(rig.memory.asyncSaves.back().id, id);
  // Log writes finish in the background, so they must be waited for before the log is read.
  session.waitForTranscriptWrites();
  const std::vector<TranscriptLog::Entry> lines = rig.transcript.recent(10);
  ASSERT_EQ(lines.size(), 2u);  // the log drops the immediate repeat itself
  EXPECT_EQ(lines[0].role, "user");
}

TEST_F(SessionAskTest, AnExchangeGoesToHistoryTranscriptSnapshotAndLog) {
  SessionModel& session = *rig.session;
  session.beginSession(SessionStartSource::menu);
  session.appendHistory("who won", "The home side.");
  // Asking the same thing again replaces the last exchange: history stays at two entries and holds
  // the newer reply. The log only appends, so it ends with four lines and still has the first
  // reply at index 1.
  session.appendHistory("who won", "The home side, 2-1.");
  EXPECT_EQ(session.chatHistory().size(), 2u);
  EXPECT_EQ(session.chatHistory()[1].text, "The home side, 2-1.");
  EXPECT_EQ(session.sessionTranscript().turns.back().text, "The home side, 2-1.");
  session.waitForTranscriptWrites();
  const std::vector<TranscriptLog::Entry> lines = rig.transcript.recent(10);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].role, "user");
  EXPECT_EQ(lines[1].text, "The home side.");
}

TEST_F(SessionAskTest, MemoryBlockIsBuiltOncePerNewWordsFromEverythingAsked) {
  SessionModel& session = *rig.session;
  session.beginSession(SessionStartSource::menu);
  EXPECT_EQ(session.sessionMemoryBlock("plan my trip"), "<memory>plan trip</memory>");
  EXPECT_EQ(session.sessionMemoryBlock("plan my trip"), "<memory>plan trip</memory>");
  // The second call with the same words is answered from the cache, so only one build is recorded.
  EXPECT_EQ(rig.builtMemoryKeys().size(), 1u);
  // Only "porto" is new here, but the key covers everything asked so far, in alphabetical order:
  // "plan trip" becomes "plan porto trip" and the block is built again.
  auto block = testing::runTask(session.sessionMemoryBlockAsync("trip to Porto"));
  EXPECT_EQ(block, "<memory>plan porto trip</memory>");
  EXPECT_EQ(rig.builtMemoryKeys(), (std::vector<std::string>{"plan trip", "plan porto trip"}));
  EXPECT_EQ(session.memoryBlockForSession(), block);
  // Injection switched off: the empty block, cached like any other.
  SessionServices services = rig.services();
  services.memoryInjectionEnabled = [] { return false; };
  SessionModel off(std::move(services), nullptr);
  EXPECT_EQ(off.sessionMemoryBlock("plan my trip"), "");
  EXPECT_EQ(off.memoryBlockForSession(), "");
}

TEST_F(SessionAskTest, ShortcutsBlockIsCachedOnlyOnceShortcutsAreKnown) {
  SessionModel& session = *rig.session;
  rig.settle([&] { return !session.shortcutsListed() && session.availableShortcuts().empty(); });
  // Asked before the list is known. If this answer were cached, the block read after the refresh
  // could not contain the shortcut names.
  EXPECT_EQ(session.sessionShortcutsContext(), "");
  rig.shortcuts = ShortcutsList{{"Morning Brief", "Log Water"}, true, std::nullopt};
  bool loaded = false;
  QObject::connect(&session, &SessionModel::availableShortcutsLoaded, [&] { loaded = true; });
  session.refreshAvailableShortcuts();
  ASSERT_TRUE(rig.settle([&] { return loaded; }));
  EXPECT_TRUE(session.shortcutsListed());
  const std::string block = session.sessionShortcutsContext();
  EXPECT_NE(block.find("  - Morning Brief\n  - Log Water"), std::string::npos);
  rig.shortcuts = ShortcutsList{{"Other"}, true, std::nullopt};
  // Reset so that the next wait is for the second load. Left true, it would return at once and the
  // cache would be checked before the new list arrived.
  loaded = false;
  session.refreshAvailableShortcuts();
  ASSERT_TRUE(rig.settle([&] { return loaded; }));
  EXPECT_EQ(session.sessionShortcutsContext(), block);  // cached for the session
}

}  // namespace
}  // namespace kestro
