/*
 * Runs the realtime voice service against a fake server over a real local TLS socket and checks
 * the events that server received, the state the service shows and the lines it logged. Timers
 * hang on a manual scheduler, so a limit of twenty seconds is crossed with advance(), while socket
 * traffic takes real time and has to be awaited. A test sets its RealtimeRig up first, as make()
 * chooses there between own key and minted credential; goLive(), start() or preconnect() then
 * opens the connection. Tools, their release and the speech speed are read through providers and
 * can still change afterwards.
 */
#include "app/realtime/realtime_voice_service.h"

#include <chrono>
#include <thread>

#include "app/account/account_test_support.h"
#include "app/account/managed_realtime_voice.h"
#include "app/realtime/realtime_voice_service_test_support.h"
#include "app/testing/resource_meter.h"

namespace kestro {
namespace {

using testing::FakeRealtimeReply;
using testing::itemText;
using testing::RealtimeRig;
using Phase = RealtimeVoiceService::Phase;

TEST(RealtimeVoiceService, ConfiguresTheSessionTheWayTheServerReadsIt) {
  RealtimeRig rig;
  rig.speed = 2.0;
  RealtimeVoiceService& service = rig.make();
  int memoryCalls = 0;
  service.memoryContextProvider = [&](const std::string&) {
    ++memoryCalls;
    return std::string("[What you know about the user: likes tea]");
  };
  EXPECT_EQ(service.phase(), Phase::idle);
  EXPECT_EQ(rig.server.connectionCount(), 0u) << "the constructor opens nothing";
  ASSERT_TRUE(rig.goLive());

  const auto& connection = rig.connection(0);
  EXPECT_EQ(connection.path, "/v1/realtime");
  EXPECT_EQ(connection.query, "model=gpt-realtime-2.1-mini");
  // An allow-list: a header beyond the credential and the WebSocket handshake fails the test.
  // Names are lowercased because HTTP header names have no fixed case.
  for (const auto& [name, value] : connection.headers) {
    const std::string key = QString::fromStdString(name).toLower().toStdString();
    EXPECT_TRUE(key == "authorization" || key == "host" || key == "upgrade" || key == "connection" ||
                key == "sec-websocket-key" || key == "sec-websocket-version")
        << name;
  }
  EXPECT_EQ(connection.header("Authorization"), "Bearer sk-test");
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("session.update") == 1; }));
  const nlohmann::json session = connection.eventsOfType("session.update")[0]["session"];
  // The rig asked for 2.0, so 1.5 shows the value being capped before it is sent.
  EXPECT_EQ(session["audio"]["output"]["speed"], 1.5);
  EXPECT_TRUE(session["audio"]["input"]["turn_detection"].is_null());
  EXPECT_EQ(session["model"], "gpt-realtime-2.1-mini");
  EXPECT_EQ(session["instructions"], "You are Kestro.\n\n[What you know about the user: likes tea]");
  EXPECT_EQ(session["tools"].size(), 2u);
  EXPECT_TRUE(service.pttModeActive());

  // Two turns with the same tools and memory: no second configuration; reordered tools: one.
  service.submitUserText("  what's up?  ");
  service.submitUserText("and now?");
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("response.create") == 2 && connection.count("conversation.item.create") == 3; }));
  // Gives an unwanted second session.update time to arrive; without the pause the count below
  // could pass too early.
  rig.settle();
  EXPECT_EQ(connection.count("session.update"), 1u);
  // The same two tools in another order already count as a change, and the new order is what gets
  // sent.
  std::reverse(rig.tools.begin(), rig.tools.end());
  service.submitUserText("again");
  ASSERT_TRUE(rig.waitFor([&] { return connection.count("session.update") == 2; }));
  EXPECT_EQ(connection.eventsOfType("session.update")[1]["session"]["tools"][0]["name"], "cancel_agent_task");
  // The user's words, then the clock before the conversation's first response request.
  const auto items = connection.eventsOfType("conversation.item.create");
  EXPECT_EQ(items[0]["item"]["role"], "user");
  EXPECT_EQ(itemText(items[0]), "what's up?");
  EXPECT_EQ(items[1]["item"]["role"], "system");
  // rfind from position 0 returning 0 is a starts-with test, which leaves the time itself
  // unchecked.
  EXPECT_EQ(itemText(items[1]).rfind("[Current time: ", 0), 0u);
  EXPECT_EQ(itemText(items[2]), "and now?");
  // Three typed turns and a configuration leave at least three look-ups, so memory is fetched
  // again during the conversation rather than once at its start.
  EXPECT_GE(memoryCalls, 3);
  EXPECT_TRUE(connection.binaryFrames == 0 && connection.unparsedFrames == 0);

  // With no tools the configuration carries no tool keys.
  RealtimeRig bare;
  bare.tools.clear();
  ASSERT_TRUE(bare.goLive());
  ASSERT_TRUE(bare.waitFor([&] { return bare.count(0, "session.update") == 1; }));
  const nlohmann::json noTools = bare.connection(0).eventsOfType("session.update")[0]["session"];
  EXPECT_FALSE(noTools.contains("tools"));
  EXPECT_FALSE(noTools.contains("tool_choice"));

  bare.service->warmConnection();
  ASSERT_TRUE(bare.waitFor([&] { return bare.server.headRequestCount() == 1; }));
  EXPECT_EQ(bare.server.headRequests()[0].path, "/v1/realtime");
  EXPECT_TRUE(bare.logged("warming DNS + TLS to 127.0.0.1:"));
}

TEST(RealtimeVoiceService, TellsWhichCredentialIsMissing) {
  {
    RealtimeRig rig;
    // A key of blanks alone counts as no key, so the start fails before a connection is made.
    rig.setKey("   ");
    rig.make().start();
    ASSERT_TRUE(rig.waitPhase(Phase::failed));
    EXPECT_EQ(rig.service->state().message, "Add an OpenAI API key (Settings) to use realtime voice.");
    EXPECT_EQ(rig.server.connectionCount(), 0u);
    EXPECT_TRUE(rig.logged("start aborted: no realtime credentials"));
  }
  // One way the minted credential can fail: signedIn stores an account session, down points the
  // account at an address that can't be reached, and refusal is the error code of a scripted 403.
  struct Case {
    const char* name;
    bool signedIn;
    bool down;
    std::optional<std::string> refusal;
    std::string message;
  };
  // The two quota codes have messages of their own; another code such as "x" falls back to the
  // general refusal.
  const std::vector<Case> cases = {
      {"not signed in", false, false, std::nullopt, "Sign in to Kestro to use realtime voice."},
      {"service down", true, true, std::nullopt,
       "Couldn't reach Kestro voice. Check your connection and try again in a moment."},
      {"allowance used up", true, false, "quota_exceeded",
       "Your included Kestro AI is used up for this month \u2014 switching to the free on-device voice. Tasks resume on "
       "the 1st of next month (the allowance is monthly, not daily), or add your own key in Settings."},
      {"voice time used up", true, false, "voice_quota_exceeded",
       "You've used this month's realtime voice time on your plan \u2014 switching to the free on-device voice. Realtime "
       "voice comes back on the 1st of next month."},
      {"other refusal", true, false, "x", "Kestro voice is unavailable for this account right now."},
  };
  for (const Case& c : cases) {
    testing::AccountRig account;
    if (c.signedIn) account.storeSlot(account.issued("u1", 3600));
    if (c.down) account.address = testing::FakeAccountService::unreachableBaseURL();
    if (c.refusal) {
      account.service.scriptNext("POST", "/api/voice/realtime", testing::FakeAccountService::refusal(403, c.refusal));
    }
    // Declared before the rig, so it is destroyed after it; the rig's provider calls it by
    // reference.
    ManagedRealtimeVoice minter(account.context());
    RealtimeRig rig;
    // Even on the managed path the rig's key provider counts a read, so keyReads() staying at 0
    // shows the service never asked for the key that is set here.
    rig.setKey("sk-own-key-not-for-this-path");
    rig.managed = [&minter] { return minter.mintClientSecret(); };
    rig.make().start();
    ASSERT_TRUE(rig.waitPhase(Phase::failed)) << c.name;
    EXPECT_EQ(rig.service->state().message, c.message) << c.name;
    EXPECT_EQ(rig.keyReads(), 0) << "the managed path never reads the key: " << c.name;
    EXPECT_EQ(rig.server.connectionCount(), 0u) << c.name;
    ASSERT_TRUE(rig.service->lastMintFailure().has_value()) << c.name;
    // Stopping after a failure must not wipe the reason, which the application may still want to
    // show.
    rig.service->stop();
    EXPECT_TRUE(rig.service->lastMintFailure().has_value()) << "stop keeps the mint failure: " << c.name;
    EXPECT_EQ(rig.service->phase(), Phase::failed) << "stop keeps the failure: " << c.name;
  }
  // A minted secret connects with its own token and model.
  testing::AccountRig account;
  account.storeSlot(account.issued("u1", 3600));
  ManagedRealtimeVoice minter(account.context());
  RealtimeRig rig;
  rig.managed = [&minter] { return minter.mintClientSecret(); };
  ASSERT_TRUE(rig.goLive());
  // This model name differs from the own-key one in the first test, so the query shows that the
  // minted model was used.
  EXPECT_EQ(rig.connection(0).query, "model=gpt-realtime");
  EXPECT_EQ(rig.connection(0).header("Authorization"), "Bearer ek_test_secret");
  EXPECT_EQ(rig.keyReads(), 0);
}

TEST(RealtimeVoiceService, FailsAHangingHandshakeAtTwentySeconds) {
  RealtimeRig rig;
  // The server takes the connection but doesn't complete the handshake, which keeps the service in
  // connecting.
  rig.server.holdHandshakes(true);
  rig.make().start();
  ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 1; }));
  rig.settle();
  // 19.9 and then 0.1 test the limit from both sides: still connecting just before 20 s, failed on
  // reaching it.
  rig.scheduler.advance(19.9);
  EXPECT_EQ(rig.service->phase(), Phase::connecting);
  rig.scheduler.advance(0.1);
  EXPECT_EQ(rig.service->state(), (RealtimeVoiceService::State{Phase::failed, "Couldn't connect \u2014 check your network and try again."}));
  EXPECT_TRUE(rig.logged("connect watchdog: still connecting after 20s \u2014 failing so the next start gets a fresh session"));
  rig.service->stop();
  EXPECT_EQ(rig.service->state().message, "Couldn't connect \u2014 check your network and try again.");
  EXPECT_EQ(rig.input.startAttempts(), 0) << "no audio before the socket is open";
}

TEST(RealtimeVoiceService, OpensASpeculativeSocketAndClosesItWhenUnused) {
  // Unused for 20 s: closed as going away.
  {
    RealtimeRig rig;
    rig.make().preconnect();
    ASSERT_TRUE(rig.waitFor([&] { return rig.service->isPreconnected(); }));
    EXPECT_EQ(rig.service->phase(), Phase::idle);
    ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "session.update") == 1; }));
    rig.scheduler.advance(20);
    EXPECT_TRUE(rig.logged("preconnect: unused after 20s \u2014 closed speculative socket"));
    ASSERT_TRUE(rig.waitFor([&] { return rig.connection(0).closeCode.has_value(); }));
    EXPECT_EQ(rig.connection(0).closeCode, 1001);
    EXPECT_FALSE(rig.service->isPreconnected());
  }
  // Still being made when the user starts: closed as orphaned, the start connects cold.
  {
    RealtimeRig rig;
    // Holding the tool list back stops the preconnect between the opened socket and its
    // configuration, the state in which start() must find it.
    rig.toolsOpen = false;
    rig.make().preconnect();
    ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 1 && rig.connection(0).upgraded; }));
    rig.service->start();
    EXPECT_EQ(rig.service->phase(), Phase::connecting);
    rig.toolsOpen = true;
    ASSERT_TRUE(rig.waitPhase(Phase::live));
    EXPECT_TRUE(rig.logged("preconnect: socket unusable \u2014 connecting cold \u2014 closed orphaned mid-flight socket"));
    // The orphan and the cold one. The orphan gets no session.update even though the tool list is
    // released after the start.
    EXPECT_EQ(rig.server.connectionCount(), 2u);
    ASSERT_TRUE(rig.waitFor([&] { return rig.connection(0).ended; }));
    EXPECT_EQ(rig.connection(0).count("session.update"), 0u);
  }
  // Never configured (the tool list never comes): closed all the same, 20 s after it opened.
  {
    RealtimeRig rig;
    rig.toolsOpen = false;
    rig.make().preconnect();
    ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 1 && rig.connection(0).upgraded; }));
    rig.scheduler.advance(19.9);
    // Lets a close sent too early reach the server before the check that there was none.
    rig.settle();
    EXPECT_FALSE(rig.connection(0).ended);
    rig.scheduler.advance(0.1);
    EXPECT_TRUE(rig.logged("preconnect: unused after 20s \u2014 closed orphaned mid-flight socket"));
    ASSERT_TRUE(rig.waitFor([&] { return rig.connection(0).ended; }));
    EXPECT_FALSE(rig.service->hasPreconnectTask());
  }
  // Started within 20 s: adopted, configured again, pinged every 20 s.
  RealtimeRig rig;
  rig.make().preconnect();
  ASSERT_TRUE(rig.waitFor([&] { return rig.service->isPreconnected() && rig.count(0, "session.update") == 1; }));
  rig.scheduler.advance(10);
  ASSERT_TRUE(rig.goLive());
  EXPECT_TRUE(rig.logged("adopting preconnected socket"));
  // The second configuration goes over the same socket: the count of connections stays 1.
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "session.update") == 2; }));
  EXPECT_EQ(rig.server.connectionCount(), 1u);
  rig.scheduler.advance(10);  // 20 s after the socket opened
  ASSERT_TRUE(rig.waitFor([&] { return rig.connection(0).pings == 1; }));
  // Now 40 s after opening. Pings run from the socket's opening and not from its adoption at 10 s,
  // hence one at 20 and one at 40.
  rig.scheduler.advance(20);
  ASSERT_TRUE(rig.waitFor([&] { return rig.connection(0).pings == 2; }));
  EXPECT_EQ(rig.service->phase(), Phase::live) << "adoption cancelled the teardown";
}

// A server that floods the speculative socket with outsized audio: what the idle service holds
// for a graph that is not up stays small, and the main thread keeps turning.
TEST(RealtimeVoiceService, AServerFloodingTheSpeculativeSocketCostsBoundedMemory) {
  RealtimeRig rig;
  rig.make().preconnect();
  ASSERT_TRUE(rig.waitFor([&] { return rig.service->isPreconnected() && rig.count(0, "session.update") == 1; }));
  testing::ResourceMeter meter;
  // Five seconds of audio per delta: 64 MB of them held as samples would be 96 MB.
  const QByteArray delta = testing::FakeRealtimeServer::frame(
      0x1, QByteArray::fromStdString(RealtimeRig::audioDelta(120'000).dump()));
  // Enough that a client holding what it is sent would break the memory bound. A sanitized
  // build, where that bound is not held, sends a quarter: still four times what the held audio
  // may grow to, in what an instrumented build on a busy machine gets through.
  const std::size_t floodBytes = testing::kSanitizerAllocator ? (16u << 20) : (64u << 20);
  // A delta of 120,000 frames is 240,000 bytes of PCM and 320,000 characters of base64, so 64 MiB
  // takes about 210 of them.
  rig.server.flood(0, {}, delta);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.server.floodedBytes(0) > floodBytes; }, std::chrono::seconds(120)));
  EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound));
  EXPECT_LT(meter.longestStall(), testing::kHostileStallBound);
  // Shows that some audio was held; a service that ignored the deltas would meet the memory bound
  // without proving anything.
  EXPECT_GT(rig.service->preGraphPlaybackCount(), 0u);
  rig.server.stopFlood(0);
  rig.scheduler.advance(20);
  EXPECT_TRUE(rig.logged("preconnect: unused after 20s \u2014 closed speculative socket"));
}

TEST(RealtimeVoiceService, StopResetsTheConversationAndKeepsWhatTheApplicationReads) {
  // reach brings a rig into the state to be stopped, and after is the phase expected once it has
  // been. An ASSERT inside reach returns from that function alone, so the test goes on past it.
  struct Case {
    const char* name;
    std::function<void(RealtimeRig&)> reach;
    Phase after;
  };
  const std::vector<Case> cases = {
      {"idle", [](RealtimeRig& rig) { rig.make(); }, Phase::idle},
      {"connecting with a typed turn held",
       [](RealtimeRig& rig) {
         rig.toolsOpen = false;
         rig.make().start();
         // Typed before the session is live, with the tool list held back, so the text can't have
         // been sent when stop() comes.
         rig.service->submitUserText("book a table");
         ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 1; }));
       },
       Phase::idle},
      {"live",
       [](RealtimeRig& rig) {
         ASSERT_TRUE(rig.goLive());
         rig.service->submitUserText("hello");
       },
       Phase::idle},
      {"failed without a microphone",
       [](RealtimeRig& rig) {
         rig.systemAudio.setHasInput(false);
         rig.make().start();
         ASSERT_TRUE(rig.waitPhase(Phase::failed));
         EXPECT_EQ(rig.service->state().message,
                   "No microphone was found (connect one, or choose an input device in your sound settings).");
       },
       Phase::failed},
  };
  for (const Case& c : cases) {
    RealtimeRig rig;
    c.reach(rig);
    RealtimeVoiceService& service = *rig.service;
    const std::string message = service.state().message;
    // The second round stops a service already stopped: phase, message and empty transcripts must
    // be the same again.
    for (int round = 0; round < 2; ++round) {
      service.stop();
      EXPECT_EQ(service.phase(), c.after) << c.name << " round " << round;
      EXPECT_EQ(service.state().message, message) << c.name;
      EXPECT_FALSE(service.isRunning()) << c.name;
      EXPECT_EQ(service.partialUserTranscript(), "") << c.name;
      EXPECT_EQ(service.assistantTranscript(), "") << c.name;
      EXPECT_FALSE(service.isPreconnected() || service.hasPreconnectTask() || service.hasPendingIdleEnd()) << c.name;
      EXPECT_FALSE(service.pttModeActive()) << c.name;
    }
    if (std::string(c.name) == "connecting with a typed turn held") {
      EXPECT_EQ(service.droppedTypedText(), "book a table");
      // The tool list the stopped attempt was waiting for arrives now, and must not make it go on.
      rig.toolsOpen = true;
      rig.settle();
      EXPECT_EQ(rig.count(0, "session.update"), 0u) << "the stopped attempt configures nothing";
    }
    if (std::string(c.name) == "live") {
      ASSERT_TRUE(rig.waitFor([&] { return rig.connection(0).closeCode.has_value(); }));
      EXPECT_EQ(rig.connection(0).closeCode, 1001);
      // The capture stops on the audio worker, behind the stop's teardowns.
      rig.graph->barrier();
      EXPECT_GE(rig.input.stopCount(), 2);
    }
    // Each stop() logs its line, even with nothing to stop, so two rounds give exactly two.
    EXPECT_EQ(std::count_if(rig.lines.begin(), rig.lines.end(),
                            [](const std::string& line) { return line.find("stop() called") != std::string::npos; }),
              2)
        << c.name;
  }
}

TEST(RealtimeVoiceService, GoesOnlyOnceItsMicrophoneLookUpHasAnswered) {
  // The look-up runs on a worker thread with the system audio the service was given, which its
  // owner may destroy right after the service: the service waits for it when it goes.
  RealtimeRig rig;
  // Set before the start, so that the look-up finds the hold and parks on its worker thread.
  rig.systemAudio.holdInputLookups(true);
  rig.make().start();
  ASSERT_TRUE(rig.waitFor([&] { return rig.systemAudio.inputLookupsWaiting() == 1; }));
  // The release has to come from another thread, since this one will be blocked in the destructor
  // until the look-up ends.
  std::thread releaser([&] {
    // Let go while the service is (very likely) already being destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rig.systemAudio.holdInputLookups(false);
  });
  rig.service.reset();
  // Checked before the join: a destructor that didn't wait would come back during the 100 ms pause
  // and find the look-up still waiting.
  EXPECT_EQ(rig.systemAudio.inputLookupsWaiting(), 0) << "the look-up outlived the service";
  // The thread uses rig by reference and must be joined before the rig goes; destroying a joinable
  // std::thread would end the program.
  releaser.join();
}

}  // namespace
}  // namespace kestro
