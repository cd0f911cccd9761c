// The whole assistant as a person meets it, on the real program on the private desktop (the
// kestro_assistant_scenarios CTest entry): a new user who signs in and is walked through, and a
// spoken task handed to the agent, which asks aloud before it presses a button in another
// application. The hosted services are fakes on 127.0.0.1; the keyring is the throwaway one of
// the entry's session bus. Speech for the realtime model is said by espeak-ng into the null sink:
// the listener is the fake of the hosted speech API, which transcribes by script, so no
// recognition model needs to read it. Pictures of the desktop go to $KESTRO_DESKTOP_SNAPSHOT_DIR.

// Before the desktop fixture: Xlib's macros (Status) would break its types.
#include "app/workspace/coding_agent_engine.h"

#include "app/shell/kestro_desktop_fixture.h"

#include <set>

namespace kestro {
namespace {

using namespace desktop_test;

const std::string kPassword = "correct horse battery";

// Every secret of Kestro's in the keyring, gone: a first launch on this machine.
void emptyKeyring() {
  auto secrets = platform::makeSecretServiceStore();
  for (KeychainStore::Slot slot : KeychainStore::allSlots)
    secrets->remove(std::string(KeychainStore::kService), std::string(KeychainStore::rawValue(slot)));
}

// Says `speech` to the microphone with the push-to-talk key (left Alt) held, as the live
// conversation takes the user's words only while it is held; its release commits them. The
// words start once Kestro has taken the key as held, as a user starts when the panel listens:
// on a busy machine the hold's moment can come well after the key went down, and a short word
// said at a fixed time after the press fell before it.
bool sayHoldingAlt(testing::XTestInput& input, const RunningKestro& kestro, const testing::TestSpeechWave& speech) {
  const auto holdsTaken = [&] { return kestro.standardError().count(QStringLiteral("PTT begin (hold)")); };
  const auto before = holdsTaken();
  input.press(XK_Alt_L);
  const bool held = waitUntil([&] { return holdsTaken() > before; }, 10s * kSanitizedSlowdown);
  EXPECT_TRUE(held) << "Kestro did not take the held key: " << kestro.standardError().toStdString();
  const bool played = held && play(speech);
  testing::processEventsFor(200ms);
  input.release(XK_Alt_L);
  return played;
}

// Samples of the microphone's stream to the realtime model (24 kHz 16-bit PCM) at or above a
// speaking voice's level, from the `from`-th append on.
std::size_t loudSamplesSentUp(const testing::FakeRealtimeConnection& connection, std::size_t from) {
  const std::vector<Json> appends = connection.eventsOfType("input_audio_buffer.append");
  std::size_t loud = 0;
  for (std::size_t i = from; i < appends.size(); ++i) {
    const std::string pcm = encoding::base64Decode(appends[i].value("audio", "")).value_or("");
    for (std::size_t at = 0; at + 1 < pcm.size(); at += 2) {
      const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[at]) |
                                               (static_cast<std::uint8_t>(pcm[at + 1]) << 8));
      if (std::abs(static_cast<int>(v)) >= 1500) ++loud;
    }
  }
  return loud;
}

class AssistantScenarioOnDesktop : public KestroOnDesktop {
 protected:
  void SetUp() override {
    KestroOnDesktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    emptyKeyring();
    ASSERT_TRUE(x.isOpen());
    x.paintBackground(kDesktopColour);
    sink.emplace();
  }
  void TearDown() override {
    emptyKeyring();
    KestroOnDesktop::TearDown();
  }

  bool panelShown(long pid) {
    auto panel = panelOf(x, pid);
    return panel && panel->viewable;
  }
  // A picture of the window, where it is now.
  static QImage pictureOf(const QRect& frame) {
    return QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  }
  // Double taps of `key` until the realtime model hears of a conversation (a tap a starved
  // machine took for two single ones is tapped again, as a person would).
  std::size_t openConversation(testing::FakeRealtimeServer& voice, KeySym key) {
    const std::size_t before = voice.countAll("session.update");
    for (int attempt = 0; attempt < 3 && voice.countAll("session.update") == before; ++attempt) {
      doubleTap(input, key);
      waitUntil([&] { return voice.countAll("session.update") > before; }, 10s);
    }
    EXPECT_GT(voice.countAll("session.update"), before) << "no conversation reached the realtime model";
    return voice.connectionCount() - 1;
  }

  Snapshots snapshots;
  XDesktop x;
  testing::XTestInput input;
  std::optional<testing::MonitorRecorder> sink;  // the null sink, heard from the start of the test
};

// A first launch on an empty home: only the sign-in window; gestures do nothing until an account
// is signed in; then the walkthrough, whose gesture pages hear real double taps without starting
// a conversation; finished, the next launch is an ordinary one whose typed ask is answered aloud.
TEST_F(AssistantScenarioOnDesktop, ANewUserSignsInIsWalkedThroughAndIsAnsweredAloud) {
  FakeMessagesApi api;
  FakeAccountService account;
  account.addAccount({"ann@example.com", kPassword, "u-ann", true, true});
  testing::FakeRealtimeServer voice;
  voice.setAutoReply(true);
  // Nothing but where the account service is (as the start-up injects every hosted address).
  UserDefaults(home_ / "defaults.json").setString("Kestro.kestroAPIBaseURL", account.baseURL());

  {
    RunningKestro kestro(home_, &api, snapshots.folder(), conversationsWith(voice));
    ASSERT_TRUE(kestro.started());
    const long pid = kestro.pid();
    std::optional<::Window> signIn;
    ASSERT_TRUE(waitUntil([&] {
      signIn = x.clientNamed("Set up Kestro");
      return signIn && x.pidOf(*signIn) == pid && hasKeyboard(x, input, pid);
    }, 30s)) << kestro.standardError().toStdString();
    // The key monitor is in place: the gestures are heard, and do nothing while locked.
    ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "wake_monitor").empty(); }, 20s));
    testing::processEventsFor(500ms);
    snapshots.save("first-launch-sign-in-only");
    EXPECT_FALSE(walkthroughOf(x, pid).has_value());
    EXPECT_FALSE(panelShown(pid));
    doubleTap(input, XK_Alt_L);
    testing::processEventsFor(600ms);
    doubleTap(input, XK_Control_L);
    testing::processEventsFor(1500ms);
    EXPECT_FALSE(panelShown(pid)) << "a gesture opened the assistant before anyone signed in";
    EXPECT_EQ(voice.connectionCount(), 0u) << "a gesture started a conversation before anyone signed in";
    EXPECT_EQ(x.clientNamed("Set up Kestro"), signIn);
    snapshots.save("first-launch-gestures-ignored");

    // Signed in with the address and password.
    QRect window;
    for (const auto& w : x.windowsOf(pid))
      if (w.id == *signIn) window = w.frame;
    ASSERT_FALSE(window.isEmpty());
    signInThrough(input, window, "ann@example.com", kPassword, &snapshots, "first-launch-sign-in-page");
    ASSERT_TRUE(waitUntil([&] { return account.requestCount("/api/auth/sign-in") == 1; }, 15s))
        << "no sign-in reached the account service (sign-ups: " << account.requestCount("/api/auth/sign-up") << ")";
    EXPECT_EQ(Json::parse(account.requestsTo("/api/auth/sign-in").at(0).body)["email"], "ann@example.com");

    // Signed in: the sign-in window goes and the walkthrough comes.
    ASSERT_TRUE(waitUntil([&] { return walkthroughOf(x, pid).has_value(); }, 20s)) << kestro.standardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !x.clientNamed("Set up Kestro"); }, 10s));
    testing::processEventsFor(500ms);
    snapshots.save("walkthrough-after-sign-in");
    const QRect frame = walkthroughOf(x, pid)->frame;
    auto at = [&] { return walkthroughOf(x, pid).value_or(XWindowInfo{0, frame, true, {}}).frame; };
    auto grab = [&] { return pictureOf(at()); };
    auto pressRight = [&] { input.click(at().x() + 455, at().y() + 532); };
    // "Get started", then the permission pages to the wake page (accessibility allowed on the way).
    pressRight();
    ASSERT_TRUE(waitUntil([&] { return !x.keptAbove(walkthroughOf(x, pid)->id); }, 10s));
    for (int page = 0; page < 5; ++page) {
      testing::processEventsFor(300ms);
      if (page == 2 && greenPixels(grab()) < 50) {
        switchAssistiveTechnologies(true);  // as the page's steps say
        waitUntil([&] { return greenPixels(grab()) > 100; }, 15s);
        testing::processEventsFor(300ms);
      }
      const QImage before = grab();
      pressRight();
      ASSERT_TRUE(waitUntil([&] { return grab() != before; }, 10s)) << "page " << page;
    }
    ASSERT_TRUE(waitUntil([&] { return x.keptAbove(walkthroughOf(x, pid)->id); }, 10s));
    testing::processEventsFor(300ms);
    snapshots.save("walkthrough-wake-page");
    ASSERT_LT(greenPixels(grab()), 50);
    std::size_t connections = voice.connectionCount();
    // A double tap the key monitor missed (two taps too far apart on a loaded machine) is tapped
    // again, as a person would.
    ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); }, [&] { return greenPixels(grab()) > 500; }, 40s, 8s))
        << "the wake page did not hear the double tap";
    snapshots.save("walkthrough-wake-heard");
    EXPECT_FALSE(panelShown(pid));
    EXPECT_EQ(voice.connectionCount(), connections) << "the practised gesture started a conversation";
    // The hello page follows by itself; then the interrupt page (skipped) and the type page.
    ASSERT_TRUE(waitUntil([&] { return greenPixels(grab()) < 50; }, 10s));
    testing::processEventsFor(300ms);
    snapshots.save("walkthrough-hello");
    pressRight();
    ASSERT_TRUE(waitUntil([&] { return x.keptAbove(walkthroughOf(x, pid)->id) && greenPixels(grab()) < 50; }, 10s));
    testing::processEventsFor(300ms);
    const QImage interrupt = grab();
    pressRight();
    ASSERT_TRUE(waitUntil([&] { return grab() != interrupt; }, 10s));
    testing::processEventsFor(300ms);
    snapshots.save("walkthrough-type-page");
    connections = voice.connectionCount();
    ASSERT_TRUE(
        testing::askUntil([&] { doubleTap(input, XK_Control_L); }, [&] { return greenPixels(grab()) > 500; }, 40s, 8s))
        << "the type page did not hear the double tap";
    snapshots.save("walkthrough-type-heard");
    EXPECT_FALSE(panelShown(pid));
    EXPECT_EQ(voice.connectionCount(), connections) << "the practised gesture started a conversation";

    // On to the end; Finish records the walkthrough done.
    auto finished = [&] { return UserDefaults(home_ / "defaults.json").integerValue("Kestro.onboardingVersion") == 4; };
    for (int page = 0; page < 10 && walkthroughOf(x, pid) && !finished(); ++page) {
      testing::processEventsFor(300ms);
      const QImage before = grab();
      pressRight();
      ASSERT_TRUE(waitUntil([&] { return !walkthroughOf(x, pid) || grab() != before; }, 10s)) << "page " << page;
    }
    ASSERT_TRUE(waitUntil(finished, 10s)) << "the walkthrough was not recorded as finished";
    ASSERT_TRUE(waitUntil([&] { return !walkthroughOf(x, pid).has_value(); }, 10s));
    EXPECT_EQ(kestro.stop(SIGTERM), 0);
  }

  // The next launch: neither window, and a double tap of Control opens a conversation with the
  // account's realtime secret, whose typing row sends the ask; the answer is heard.
  const std::size_t launches = receiptsOf(home_, "wake_monitor").size();
  RunningKestro kestro(home_, &api, snapshots.folder(), conversationsWith(voice));
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitUntil([&] { return receiptsOf(home_, "wake_monitor").size() == launches + 1; }, 30s))
      << kestro.standardError().toStdString();
  ASSERT_TRUE(waitForTrayIcon(x, pid));
  testing::processEventsFor(500ms);
  snapshots.save("second-launch-tray-only");
  EXPECT_FALSE(walkthroughOf(x, pid).has_value());
  EXPECT_FALSE(x.clientNamed("Set up Kestro").has_value());
  EXPECT_FALSE(x.clientNamed("Kestro Settings").has_value()) << "the model setup was asked for with a session in place";
  voice.setAutoReply(false);
  const std::size_t conversation = openConversation(voice, XK_Control_L);
  ASSERT_FALSE(HasFailure()) << kestro.standardError().toStdString();
  EXPECT_EQ(voice.connection(conversation).header("Authorization"), std::optional<std::string>("Bearer ek_test_secret"));
  ASSERT_TRUE(waitUntil([&] { return hasKeyboard(x, input, pid); }, 10s)) << "the typing row did not take the keyboard";
  sink->clear();
  typeText(input, "how tall is the eiffel tower");
  input.tap(XK_Return);
  auto asked = [&] {
    for (const Json& e : voice.connection(conversation).eventsOfType("conversation.item.create"))
      if (e.dump().find("how tall is the eiffel tower") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(asked, 20s)) << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return voice.connection(conversation).count("response.create") >= 1; }, 10s));
  answerAloud(voice, conversation, "It is about three hundred and thirty metres tall.");
  ASSERT_TRUE(waitUntil([&] { return sink->loudSamples() >= 16000 * 3 / 2; }, 20s))
      << "less than 1.5 s of the answer at the sink: " << sink->loudSamples() << " loud samples";
  snapshots.save("second-launch-answered");
  ASSERT_TRUE(waitForQuiet(*sink, 1s));
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
  EXPECT_TRUE(receiptsOf(home_, "unclean_exit").empty());
}

// "Press Send in the test app", said aloud with the push-to-talk key held: the realtime model hands it to the agent, whose model
// looks at the screen and asks to press the fixture's Send button; the question goes to the
// conversation, a spoken yes lets the press go over the accessibility bus, and the result is
// spoken.
TEST_F(AssistantScenarioOnDesktop, ASpokenTaskPressesSendInAnotherAppAfterASpokenYes) {
  const testing::TestSpeechWave& ask = testing::espeakWave("press Send in the test app");
  const testing::TestSpeechWave& yes = testing::espeakWave("yes");
  if (!ask.ok() || !yes.ok()) GTEST_SKIP() << "no espeak-ng speech: " << ask.error << yes.error;
  FakeMessagesApi api;
  FakeAccountService account;
  testing::FakeRealtimeServer voice;
  prepareAccount(account, 4, "sk-rt-test-key");
  const std::string summary = "I pressed Send in Kestro Fixture.";
  std::optional<Json> firstAgentStep;  // the agent's first request, as the model got it
  // The agent's model: a look at the screen, a press of what it lists as the button "Send", then
  // its summary in words. Other asks (memory, titles) get a short answer.
  api.server().handle("POST", "/v1/messages", [&](const testing::RecordedRequest& request) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (!firstAgentStep && !body.is_discarded() && body.contains("tools")) firstAgentStep = body;
    if (body.is_discarded() || !body.contains("tools")) return agentSays("Okay.");
    if (auto step = stepTowardPressingSend(conversationText(body))) return *step;
    return agentSays(summary);
  });

  testing::FixtureApp fixture;
  ASSERT_TRUE(fixture.start(QPoint(80, 420))) << fixture.error().toStdString();
  RunningKestro kestro(home_, &api, snapshots.folder(), conversationsWith(voice));
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "wake_monitor").empty(); }, 30s))
      << kestro.standardError().toStdString();
  // The fixture is the window the user works in.
  const QRect canvas = fixture.widget("canvas");
  input.click(canvas.center().x(), canvas.center().y());
  ASSERT_TRUE(fixture.waitForLine("canvas release", true));

  // A double tap of Alt opens a conversation; the ask, said with the key held, streams up.
  const std::size_t conversation = openConversation(voice, XK_Alt_L);
  ASSERT_FALSE(HasFailure()) << kestro.standardError().toStdString();
  const auto& live = voice.connection(conversation);
  testing::processEventsFor(500ms);
  std::size_t appended = live.count("input_audio_buffer.append");
  std::size_t commits = live.count("input_audio_buffer.commit");
  ASSERT_TRUE(sayHoldingAlt(input, kestro, ask));
  ASSERT_TRUE(waitUntil([&] { return loudSamplesSentUp(live, appended) > 24000 / 5; }, 20s))
      << "the spoken ask did not stream to the realtime model: " << loudSamplesSentUp(live, appended)
      << " loud samples in " << live.count("input_audio_buffer.append") - appended << " appends; "
      << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return live.count("input_audio_buffer.commit") > commits; }, 10s));
  snapshots.save("spoken-ask");
  // The model hears it and hands it over.
  voice.send(conversation, {{"type", "conversation.item.input_audio_transcription.completed"},
                            {"transcript", "Press Send in the test app."}});
  voice.send(conversation, {{"type", "response.created"}, {"response", {{"id", "resp_ask"}, {"status", "in_progress"}}}});
  voice.send(conversation,
             {{"type", "response.output_item.done"},
              {"item", {{"type", "function_call"}, {"name", "delegate_to_agent"}, {"call_id", "call_send"},
                        {"arguments", Json{{"task", "press Send in the test app"}}.dump()}}}});
  voice.send(conversation, {{"type", "response.done"}, {"response", {{"status", "completed"}, {"usage", testing::FakeRealtimeReply().usage}}}});

  // The agent looks, then asks through the conversation before pressing: the question is the
  // answer to the model's call, which says it aloud.
  std::string question;
  ASSERT_TRUE(waitUntil([&] {
    for (const Json& e : live.eventsOfType("conversation.item.create"))
      if (e["item"].value("type", "") == "function_call_output" && e["item"].value("call_id", "") == "call_send")
        question = e["item"].value("output", "");
    return !question.empty();
  }, 60s)) << kestro.standardError().toStdString() << fs::readFile(home_ / "receipts.jsonl").value_or("");
  EXPECT_TRUE(text::startsWith(question, "NOT DONE YET")) << question;
  // Its first step knew the window the user works in, and was offered no tool this machine
  // cannot run: no web search without a search key, no coding task without a coding agent.
  ASSERT_TRUE(firstAgentStep.has_value());
  EXPECT_NE(conversationText(*firstAgentStep).find("[Current window: Kestro Fixture]"), std::string::npos)
      << conversationText(*firstAgentStep);
  std::set<std::string> offered;
  for (const Json& tool : (*firstAgentStep)["tools"]) offered.insert(tool.value("name", ""));
  EXPECT_TRUE(offered.contains("screen_snapshot")) << firstAgentStep->dump();
  EXPECT_FALSE(offered.contains("web_search"));
  EXPECT_EQ(offered.contains("start_coding_task"),
            CodingAgentEngine::shared().isAvailable(LLMAccessMode::bringYourOwnKey));
  EXPECT_NE(question.find("Send"), std::string::npos) << question;
  EXPECT_TRUE(fixture.lines().filter(QStringLiteral("pressed Send")).isEmpty()) << "pressed before the yes";
  ASSERT_TRUE(waitUntil([&] { return live.count("response.create") >= 1; }, 10s));
  sink->clear();
  answerAloud(voice, conversation, "Should I press Send in Kestro Fixture?");
  ASSERT_TRUE(waitUntil([&] { return sink->loudSamples() >= 16000; }, 20s)) << "the question was not heard";
  snapshots.save("agent-asks");
  ASSERT_TRUE(waitForQuiet(*sink, 1s));
  EXPECT_TRUE(fixture.lines().filter(QStringLiteral("pressed Send")).isEmpty()) << "pressed before the yes";
  const std::size_t createsAtQuestion = live.count("response.create");

  // "Yes", said to the microphone: the press goes over the accessibility bus.
  appended = live.count("input_audio_buffer.append");
  commits = live.count("input_audio_buffer.commit");
  ASSERT_TRUE(sayHoldingAlt(input, kestro, yes));
  ASSERT_TRUE(waitUntil([&] { return loudSamplesSentUp(live, appended) > 24000 / 20; }, 20s))
      << "the spoken yes did not stream to the realtime model: " << loudSamplesSentUp(live, appended)
      << " loud samples; " << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return live.count("input_audio_buffer.commit") > commits; }, 10s));
  voice.send(conversation, {{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "Yes."}});
  ASSERT_TRUE(fixture.waitForLine(QStringLiteral("pressed Send"), false, 30s)) << kestro.standardError().toStdString();

  // The summary goes to the model, which says it. (The call's output was the question; the
  // result follows as a note from the app.)
  ASSERT_TRUE(waitUntil([&] {
    for (const Json& e : live.eventsOfType("conversation.item.create"))
      if (e["item"].value("role", "") == "system" && e["item"].dump().find(summary) != std::string::npos) return true;
    return false;
  }, 30s)) << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return live.count("response.create") > createsAtQuestion; }, 10s));
  sink->clear();
  answerAloud(voice, conversation, "Done \u2014 I pressed Send in the test app.");
  ASSERT_TRUE(waitUntil([&] { return sink->loudSamples() >= 16000; }, 20s)) << "the result was not heard";
  snapshots.save("result-spoken");
  ASSERT_TRUE(waitForQuiet(*sink, 1s));

  // One run recorded, the press approved aloud, its spend on the brain's line.
  ASSERT_TRUE(waitUntil([&] { return receiptsOf(home_, "voice_agent_run").size() == 1; }, 10s));
  bool confirmed = false;
  for (const Json& r : receiptsOf(home_, "voice_agent_tool"))
    confirmed = confirmed || (r["detail"].value("tool", "") == "screen_act" && r["detail"].value("outcome", "") == "voice_confirmed");
  EXPECT_TRUE(confirmed) << fs::readFile(home_ / "receipts.jsonl").value_or("");
  EXPECT_EQ(kestro.stop(SIGTERM), 0) << kestro.standardError().toStdString();
  const SpendLedgerStore spend(home_ / SpendLedgerStore::kFileName, Clock::system());
  EXPECT_GT(spend.ledger().total(SpendLedgerStore::todayKey(std::chrono::system_clock::now()), SpendLedger::Category::brain), 0.0)
      << fs::readFile(home_ / SpendLedgerStore::kFileName).value_or("");
}

}  // namespace
}  // namespace kestro
