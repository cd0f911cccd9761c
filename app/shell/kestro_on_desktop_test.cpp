// The real program on a private desktop (the kestro_desktop CTest entry): a private session bus
// with a throwaway keyring, Xvfb with openbox, a tray (trayer), this process's own PulseAudio
// with a null sink whose monitor is the microphone, and fakes of the Messages API, the realtime
// speech API and the account service on 127.0.0.1. The keyring holds a far-expiry account session
// and an own Anthropic key; the preferences say own-key mode and a finished walkthrough. Gestures, typing and clicks come
// from XTest; spoken asks are said by flite's "slt" voice into the sink (PocketSphinx cannot read
// espeak-ng's voice, which is the assistant's own). Pictures of the desktop are saved for a look
// ($KESTRO_DESKTOP_SNAPSHOT_DIR).

#include "app/shell/kestro_desktop_fixture.h"

namespace kestro {
namespace {

using namespace desktop_test;
using desktop_test::KestroOnDesktop;
TEST_F(KestroOnDesktop, TheTrayALiveConversationAndATaskHandedToTheBackground) {
  FakeMessagesApi api;
  FakeAccountService account;
  testing::FakeRealtimeServer voice;
  prepareAccount(account, 4, "sk-rt-test-key");
  Snapshots snapshots;
  testing::MonitorRecorder sink;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;

  RunningKestro kestro(home_, &api, Snapshots().folder(),
                       {{QStringLiteral("KESTRO_TEST_REALTIME_HOST"), QString::fromStdString(voice.host())}});
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();

  // In the tray, with its launch marks, its key monitor and the gate decided.
  ASSERT_TRUE(waitForTrayIcon(x, pid)) << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !api.requestsTo("HEAD", "/").empty(); }, 20s)) << "no warm-up reached the model API";
  snapshots.save("tray-only");
  const auto wake = receiptsOf(home_, "wake_monitor");
  ASSERT_EQ(wake.size(), 1u);
  EXPECT_EQ(wake[0]["detail"]["outcome"], "startup");
  EXPECT_EQ(wake[0]["detail"]["primary_tap"], "installed");
  // A double tap of Control: a live conversation with the realtime model (its two tools
  // offered), the panel, its typing row holding the keyboard.
  // A double tap a starved machine took for two single ones is tapped again, as a person would.
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Control_L); }, [&] {
    auto panel = panelOf(x, pid);
    return panel && panel->viewable;
  }, 40s, 10s));
  ASSERT_TRUE(waitUntil([&] { return voice.countAll("session.update") >= 1; }, 20s))
      << "no conversation reached the realtime model: " << kestro.standardError().toStdString();
  const std::size_t conversation = voice.connectionCount() - 1;
  const std::string offered = voice.connection(conversation).eventsOfType("session.update").back().dump();
  EXPECT_NE(offered.find("delegate_to_agent"), std::string::npos) << offered;
  EXPECT_NE(offered.find("cancel_agent_task"), std::string::npos) << offered;
  EXPECT_EQ(voice.connection(conversation).header("Authorization"), std::optional<std::string>("Bearer sk-rt-test-key"));
  ASSERT_TRUE(waitUntil([&] { return hasKeyboard(x, input, pid); }, 10s)) << "the typing row did not take the keyboard";
  snapshots.save("typing");

  // A typed ask reaches the realtime model; its spoken answer is heard at the sink.
  sink.clear();
  typeText(input, "what is two plus two");
  input.tap(XK_Return);
  auto itemsWith = [&](const std::string& needle) {
    std::size_t n = 0;
    for (const Json& e : voice.connection(conversation).eventsOfType("conversation.item.create"))
      if (e.dump().find(needle) != std::string::npos) ++n;
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return itemsWith("what is two plus two") == 1; }, 20s))
      << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return voice.connection(conversation).count("response.create") >= 1; }, 10s));
  snapshots.save("thinking");
  answerAloud(voice, conversation, "Two plus two is four.");
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() > 4000; }, 20s)) << "nothing was heard at the sink";
  snapshots.save("responding");
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() >= 16000 * 3 / 2; }, 20s))
      << "less than 1.5 s of the answer: " << sink.loudSamples() << " loud samples";
  ASSERT_TRUE(waitForQuiet(sink, 1s));

  // Held, the left Alt key talks to the conversation: the spoken words stream to the model and
  // are committed when the key comes up.
  const std::size_t appendsBefore = voice.connection(conversation).count("input_audio_buffer.append");
  const std::size_t commitsBefore = voice.connection(conversation).count("input_audio_buffer.commit");
  input.press(XK_Alt_L);
  testing::processEventsFor(400ms);
  snapshots.save("push-to-talk");
  ASSERT_TRUE(say("what time is it"));
  input.release(XK_Alt_L);
  ASSERT_TRUE(waitUntil([&] {
    return voice.connection(conversation).count("input_audio_buffer.commit") > commitsBefore;
  }, 20s)) << "the held key's speech was never committed: " << kestro.standardError().toStdString();
  EXPECT_GT(voice.connection(conversation).count("input_audio_buffer.append"), appendsBefore + 10);

  // "In the background, …": the model hands the task over; a thread starts at once and the
  // model is told so; a little cloud beside the panel tracks it; its end is announced into the
  // conversation.
  voice.setAutoReply(true);  // the model answers every response it is asked for from now on
  api.queueMessages(FakeMessagesApi::streamed(std::vector<FakeChunk>{
      {SseScript().messageStart().textBlock(0, {"Solar panels turn light into power. Costs fell 90% in ten years."}).end().text(), 6000ms}}));
  voice.send(conversation,
             {{"type", "response.output_item.done"},
              {"item", {{"type", "function_call"}, {"name", "delegate_to_agent"}, {"call_id", "call_bg"},
                        {"arguments", Json{{"task", "in the background, write a short report on solar panels"}}.dump()}}}});
  const std::string told = callAnswer(voice, conversation, "call_bg", 20s);
  ASSERT_FALSE(told.empty()) << kestro.standardError().toStdString();
  EXPECT_NE(told.find("Started in the background \u2014 a little cloud beside Kestro\u2019s panel at the top of the "
                      "screen is tracking \u201c"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("\u201d. I\u2019ll let you know when it\u2019s done."), std::string::npos) << told;
  ASSERT_TRUE(waitUntil([&] { return api.messageRequests().size() == 1; }, 20s))
      << "the background thread never asked the model: " << fs::readFile(home_ / "receipts.jsonl").value_or("")
      << kestro.standardError().toStdString();
  testing::processEventsFor(1500ms);
  snapshots.save("background-satellite");
  ASSERT_TRUE(waitUntil([&] { return itemsWith("just finished.") >= 1; }, 30s))
      << "the finished thread was not announced in the conversation: "
      << Json(voice.connection(conversation).eventsOfType("conversation.item.create")).dump()
      << fs::readFile(home_ / "receipts.jsonl").value_or("");

  // Show and Hide from the tray menu (its first entry), then put away by a tap on the cloud.
  auto menuFirstEntry = [&] { chooseFromTrayMenu(x, pid, input, 1); };
  auto panelShown = [&] {
    auto panel = panelOf(x, pid);
    return panel && panel->viewable;
  };
  ASSERT_TRUE(waitForQuiet(sink, 1s));
  if (panelShown()) {
    menuFirstEntry();  // Hide panel
    ASSERT_TRUE(waitUntil([&] { return !panelShown(); }, 10s));
  }
  menuFirstEntry();  // Show panel
  ASSERT_TRUE(waitUntil(panelShown, 10s));
  // Dropped in to its resting place at the top of the screen.
  ASSERT_TRUE(waitUntil([&] {
    auto p = panelOf(x, pid);
    return p && p->frame.y() == 0;
  }, 10s));
  auto panel = panelOf(x, pid);
  ASSERT_TRUE(panel);
  testing::processEventsFor(800ms);
  {
    // A point of the cloud that shows now (without a compositor the panel is cut to its paint):
    // the one nearest the notch's centre that is not the desktop's colour.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QPoint centre = panel->frame.topLeft() + QPoint(258, 36);
    QPoint target = centre;
    double best = 1e9;
    for (int y = panel->frame.y() + 4; y < panel->frame.y() + 110; ++y)
      for (int x = panel->frame.x() + 40; x < panel->frame.x() + 476; ++x) {
        if ((screen.pixel(x, y) & 0xffffff) == kDesktopColour) continue;
        const double d = std::hypot(x - centre.x(), y - centre.y());
        if (d < best) best = d, target = QPoint(x, y);
      }
    ASSERT_LT(best, 1e9) << "no part of the cloud shows";
    input.click(target.x(), target.y());
  }
  ASSERT_TRUE(waitUntil([&] { return !panelShown(); }, 10s)) << "a tap on the cloud did not put the assistant away";
  testing::processEventsFor(500ms);
  snapshots.save("put-away");

  // SIGTERM: an orderly quit, no sentinel left.
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
  EXPECT_TRUE(std::filesystem::is_empty(home_ / "run-sentinels"));
  // The launch line, with its marks in order.
  const std::string launchLine = fs::readFile(home_ / "launch.log").value_or("");
  std::size_t at = 0;
  for (const char* mark : {"didFinishLaunching=", "fonts=", "voice-stack=", "status-menu=", "wake-start=",
                           "monitors-updater=", "didFinishLaunching-end="}) {
    const std::size_t found = launchLine.find(std::string(" ") + mark, at);
    ASSERT_NE(found, std::string::npos) << mark << " in " << launchLine;
    at = found + 1;
  }
}

// The menu's "Smart Reader…" on the real program: the floating reader panel comes up over the
// application in front without taking its focus, shows the model's note about that window (its
// text read over the accessibility bus, its picture attached on the user's own key), and a click
// on its close button takes it down.
TEST_F(KestroOnDesktop, TheSmartReaderSummarizesTheWindowInFront) {
  FakeMessagesApi api;
  FakeAccountService account;
  prepareAccount(account);
  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;
  testing::FixtureApp fixture;
  ASSERT_TRUE(fixture.start(QPoint(80, 420))) << fixture.error().toStdString();

  RunningKestro kestro(home_, &api);
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitForTrayIcon(x, pid)) << kestro.standardError().toStdString();
  // The fixture is the window the user works in.
  const QRect canvas = fixture.widget("canvas");
  input.click(canvas.center().x(), canvas.center().y());
  ASSERT_TRUE(fixture.waitForLine("canvas release", true));
  auto fixtureHasFocus = [&] {
    for (const auto& w : x.windowsOf(fixture.pid()))
      if (w.id == input.focusWindow()) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(fixtureHasFocus, 10s));

  api.queueMessages(FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {
      R"({"spoken":"The fixture says its drafts save themselves.","written":"The Kestro Fixture window shows )"
      R"(a message field, a volume slider and two lines of status: it is ready, and drafts are saved )"
      R"(automatically.\n\nNothing needs doing here."})"}).end()));
  // "Smart Reader…" is the eighth entry of the tray menu.
  chooseFromTrayMenu(x, pid, input, 8);
  auto readerPanel = [&]() -> std::optional<XWindowInfo> {
    for (const auto& w : x.windowsOf(pid))
      if (w.frame.width() == 440 && w.viewable) return w;
    return std::nullopt;
  };
  ASSERT_TRUE(waitUntil([&] { return readerPanel().has_value(); }, 10s)) << "the reader panel did not come up";
  ASSERT_TRUE(waitUntil([&] { return api.messageRequests().size() == 1; }, 20s)) << kestro.standardError().toStdString();
  const Json ask = Json::parse(api.messageRequests().at(0).body);
  const std::string sent = ask["messages"].back()["content"].dump();
  EXPECT_NE(sent.find("Status: ready\\nDrafts are saved automatically"), std::string::npos) << sent;
  EXPECT_EQ(ask["messages"].back()["content"][0]["type"], "image") << "a picture of the window on the user's own key";
  testing::processEventsFor(1500ms);
  snapshots.save("smart-reader-summary");
  EXPECT_TRUE(fixtureHasFocus()) << "the reader panel took the keyboard";

  // Its close button, at its top right corner.
  const auto panel = readerPanel();
  ASSERT_TRUE(panel);
  input.click(panel->frame.right() - 16 - 13, panel->frame.top() + 16 + 13);
  ASSERT_TRUE(waitUntil([&] { return !readerPanel().has_value(); }, 10s)) << "the close button did not hide the panel";
  // The click gave the panel the keyboard; gone, it goes back to the window in front.
  EXPECT_TRUE(waitUntil(fixtureHasFocus, 10s));
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// Settings… in the tray opens one 720 × 640 "Kestro Settings" window of Kestro's own; closed and
// asked for again with Ctrl+, (the tray menu's shortcut) the same X window comes back on the same
// pane; moved, it opens where it was left in the next run.
TEST_F(KestroOnDesktop, SettingsFromTheTrayAndCtrlCommaKeepsItsWindowPaneAndPlace) {
  FakeMessagesApi api;
  FakeAccountService account;
  prepareAccount(account);
  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;

  auto settingsWindowOf = [&](long pid) -> std::optional<XWindowInfo> {
    auto client = x.clientNamed("Kestro Settings");
    if (!client || x.pidOf(*client) != pid) return std::nullopt;
    for (const auto& w : x.windowsOf(pid))
      if (w.id == *client) return w;
    return std::nullopt;
  };
  auto picture = [](const QRect& r) { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(r); };
  // Waits until the window is drawn (its middle no longer the desktop's colour).
  auto drawn = [&](const XWindowInfo& w) {
    return waitUntil([&] {
      return (picture(QRect(w.frame.center(), QSize(1, 1))).pixel(0, 0) & 0xFFFFFF) != kDesktopColour;
    }, 10s);
  };
  // A click in the sidebar, then the pane's side redrawn.
  auto clickInWindow = [&](const XWindowInfo& w, int dx, int dy) {
    const QRect detail(w.frame.left() + 220, w.frame.top(), w.frame.width() - 220, w.frame.height());
    const QImage before = picture(detail);
    input.click(w.frame.left() + dx, w.frame.top() + dy);
    EXPECT_TRUE(waitUntil([&] { return picture(detail) != before; }, 10s)) << "no pane change at " << dy;
    testing::processEventsFor(100ms);
  };

  // Ctrl+, in the open tray menu brings the settings window.
  auto ctrlComma = [&](long pid) {
    openTrayMenu(x, pid, input);
    input.press(XK_Control_L);
    input.tap(XK_comma);
    input.release(XK_Control_L);
    return waitUntil([&] { auto w = settingsWindowOf(pid); return w && w->viewable; }, 20s);
  };

  std::optional<XWindowInfo> first;
  {
    RunningKestro kestro(home_, &api, Snapshots().folder());
    ASSERT_TRUE(kestro.started());
    const long pid = kestro.pid();
    ASSERT_TRUE(waitForTrayIcon(x, pid)) << kestro.standardError().toStdString();

    // Settings… is the menu's second entry.
    chooseFromTrayMenu(x, pid, input, 2);
    ASSERT_TRUE(waitUntil([&] { auto w = settingsWindowOf(pid); return w && w->viewable; }, 20s))
        << kestro.standardError().toStdString();
    first = settingsWindowOf(pid);
    EXPECT_EQ(first->frame.size(), QSize(720, 640));
    ASSERT_TRUE(drawn(*first));
    snapshots.save("settings-integrations");

    // Every pane, through the sidebar: the card, then the rows.
    struct Stop {
      int y;
      const char* picture;
    };
    for (const Stop& stop : {Stop{50, "settings-spending"}, Stop{209, "settings-skills"}, Stop{255, "settings-general"},
                             Stop{301, "settings-voice"}, Stop{163, "settings-brain"}}) {
      clickInWindow(*first, 100, stop.y);
      snapshots.save(stop.picture);
    }

    // Closed by the window manager, then Ctrl+, in the tray menu: the same window, same pane.
    input.press(XK_Alt_L);
    input.tap(XK_F4);
    input.release(XK_Alt_L);
    ASSERT_TRUE(waitUntil([&] { auto w = settingsWindowOf(pid); return !w || !w->viewable; }, 10s));
    ASSERT_TRUE(ctrlComma(pid));
    EXPECT_EQ(settingsWindowOf(pid)->id, first->id);
    ASSERT_TRUE(drawn(*first));
    snapshots.save("settings-brain-again");

    // Moved by its title bar: the frame is kept for the next run.
    const auto before = UserDefaults(home_ / "defaults.json").dataValue("KestroSettingsSidebarWindow");
    input.moveTo(first->frame.left() + 300, first->frame.top() - 10);
    input.button(1, true);
    for (int i = 1; i <= 10; ++i) {
      input.moveTo(first->frame.left() + 300 - i * 15, first->frame.top() - 10 + i * 8);
      testing::processEventsFor(30ms);
    }
    input.button(1, false);
    ASSERT_TRUE(waitUntil([&] { return settingsWindowOf(pid)->frame.topLeft() != first->frame.topLeft(); }, 10s));
    ASSERT_TRUE(waitUntil([&] {
      return UserDefaults(home_ / "defaults.json").dataValue("KestroSettingsSidebarWindow") != before;
    }, 10s));
    // The place it came to rest (a loaded window manager may still be applying the drag's last
    // moves when the first one is saved).
    ASSERT_TRUE(waitUntil([&] {
      const auto now = settingsWindowOf(pid);
      testing::processEventsFor(500ms);
      return now && settingsWindowOf(pid) && settingsWindowOf(pid)->frame == now->frame;
    }, 10s));
    testing::processEventsFor(500ms);  // and is saved there
    first = settingsWindowOf(pid);
    EXPECT_EQ(kestro.stop(SIGTERM), 0);
    EXPECT_FALSE(kestro.standardError().contains(QStringLiteral("sk-ant"))) << "a key on standard error";
  }
  RunningKestro again(home_, &api, Snapshots().folder());
  ASSERT_TRUE(again.started());
  const long pid = again.pid();
  ASSERT_TRUE(waitForTrayIcon(x, pid)) << again.standardError().toStdString();
  ASSERT_TRUE(ctrlComma(pid));
  EXPECT_EQ(settingsWindowOf(pid)->frame, first->frame);
  ASSERT_TRUE(drawn(*settingsWindowOf(pid)));
  snapshots.save("settings-next-run");
  EXPECT_EQ(again.stop(SIGTERM), 0);
}

// A signed-in first launch: the walkthrough opens by itself, its footer walks the pages to the
// wake page, and the real double tap of Alt there turns the keycaps green without starting a
// session; the hello page follows.
TEST_F(KestroOnDesktop, AFirstLaunchOpensTheWalkthroughThatHearsTheRealAltDoubleTap) {
  Desktop desktop;
  ASSERT_NO_FATAL_FAILURE(launchOn(desktop, 0));
  auto& [api, account, snapshots, x, input, running, pid] = desktop;
  RunningKestro& kestro = *running;
  auto walkthrough = [&] { return walkthroughOf(x, pid); };
  ASSERT_TRUE(waitUntil([&] { return walkthrough().has_value(); }, 30s)) << kestro.standardError().toStdString();
  // Centred on the work area (the tray's strip aside).
  const QRect frame = walkthrough()->frame;
  EXPECT_NEAR(frame.center().x(), 720, 4);
  EXPECT_TRUE(x.keptAbove(walkthrough()->id));
  testing::processEventsFor(500ms);  // painted
  snapshots.save("walkthrough-welcome");

  // The footer's right button: "Get started", then "Continue" or "Skip for now" on each
  // permission page (signed in, the sign-in page is passed by).
  // Where the window is now (it re-centres once its frame is known, and steps aside while the
  // user is sent to a settings program).
  auto at = [&] { return walkthrough().value_or(XWindowInfo{0, frame, true, {}}).frame; };
  auto pressRight = [&] { input.click(at().x() + 455, at().y() + 532); };
  auto grabWindow = [&] {
    const QRect now = at();
    return QGuiApplication::primaryScreen()->grabWindow(0, now.x(), now.y(), now.width(), now.height()).toImage();
  };
  // The permission pages let a settings program come in front of the window.
  pressRight();
  ASSERT_TRUE(waitUntil([&] { return !x.keptAbove(walkthrough()->id); }, 10s));
  testing::processEventsFor(300ms);
  snapshots.save("walkthrough-microphone");
  for (int page = 0; page < 5; ++page) {
    const QImage before = grabWindow();
    pressRight();
    ASSERT_TRUE(waitUntil([&] { return grabWindow() != before; }, 10s)) << "page " << page;
    testing::processEventsFor(300ms);
    if (page != 1) continue;
    // Accessibility: the desktop's assistive-technology switch is off, and the page says how to
    // switch it on; done as it says, the page turns green by itself, the window never having
    // moved aside.
    snapshots.save("walkthrough-accessibility");
    EXPECT_LT(greenPixels(grabWindow()), 50);
    const QRect placed = at();
    switchAssistiveTechnologies(true);
    EXPECT_TRUE(waitUntil([&] { return greenPixels(grabWindow()) > 100; }, 15s)) << "accessibility did not turn green";
    EXPECT_EQ(at(), placed);
    testing::processEventsFor(300ms);
    snapshots.save("walkthrough-accessibility-granted");
  }
  // The wake page: above again, its keycaps waiting.
  ASSERT_TRUE(waitUntil([&] { return x.keptAbove(walkthrough()->id); }, 10s));
  testing::processEventsFor(300ms);
  snapshots.save("walkthrough-wake-waiting");
  EXPECT_LT(greenPixels(grabWindow()), 50);

  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); },
                                [&] { return greenPixels(grabWindow()) > 500; }, 40s, 10s));
  snapshots.save("walkthrough-wake-done");
  // No session: the notch panel stays away.
  EXPECT_FALSE(panelOf(x, pid).has_value() && panelOf(x, pid)->viewable);
  // The hello page follows by itself.
  ASSERT_TRUE(waitUntil([&] { return greenPixels(grabWindow()) < 50; }, 10s));
  testing::processEventsFor(300ms);
  snapshots.save("walkthrough-hello");

  // The type page: a double tap of Control satisfies it, and opens no typing panel.
  pressRight();  // to the interrupt page
  ASSERT_TRUE(waitUntil([&] { return x.keptAbove(walkthrough()->id) && greenPixels(grabWindow()) < 50; }, 10s));
  const QImage interrupt = grabWindow();
  pressRight();  // Skip
  ASSERT_TRUE(waitUntil([&] { return grabWindow() != interrupt; }, 10s));
  testing::processEventsFor(300ms);
  snapshots.save("walkthrough-type-waiting");
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Control_L); },
                                [&] { return greenPixels(grabWindow()) > 500; }, 40s, 10s));
  snapshots.save("walkthrough-type-done");
  EXPECT_FALSE(panelOf(x, pid).has_value() && panelOf(x, pid)->viewable);

  // The window manager's close: the window goes and the program keeps running.
  x.askToClose(walkthrough()->id);
  ASSERT_TRUE(waitUntil([&] { return !walkthrough().has_value(); }, 10s));
  testing::processEventsFor(300ms);

  // The tray menu's "Setup walkthrough…" (its fourth entry) opens it again at the welcome page;
  // Return and the footer walk every page to the end, and Finish records the walkthrough done.
  chooseFromTrayMenu(x, pid, input, 4);
  ASSERT_TRUE(waitUntil([&] { return walkthrough().has_value(); }, 10s)) << "the menu did not reopen the walkthrough";
  testing::processEventsFor(500ms);
  snapshots.save("walkthrough-reopened");
  QImage before = grabWindow();
  input.tap(XK_Return);  // Get started
  ASSERT_TRUE(waitUntil([&] { return grabWindow() != before; }, 10s)) << "Return did not start the walkthrough";
  for (int page = 0; page < 12; ++page) {
    testing::processEventsFor(300ms);
    before = grabWindow();
    pressRight();
    ASSERT_TRUE(waitUntil([&] { return grabWindow() != before; }, 10s)) << "page " << page;
  }
  testing::processEventsFor(300ms);
  snapshots.save("walkthrough-done");
  input.tap(XK_Return);  // Finish
  ASSERT_TRUE(waitUntil([&] { return !walkthrough().has_value(); }, 10s)) << "Finish did not close the walkthrough";
  EXPECT_TRUE(waitUntil([&] {
    return UserDefaults(home_ / "defaults.json").integerValue("Kestro.onboardingVersion") == 4;
  }, 10s));
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// highlight_article on the real program: a spoken ask, the model's call, the window in front
// read over the accessibility bus and analysed by the account service, the passages shown
// marked in the floating reader panel.
TEST_F(KestroOnDesktop, TheModelHighlightsTheWindowInFront) {
  FakeMessagesApi api;
  FakeAccountService account;
  account.setReaderAnalysis(R"({"exactMatches":["Drafts are saved automatically"],"relatedConcepts":[]})");
  testing::FakeRealtimeServer voice;
  prepareAccount(account, 4, "sk-rt-test-key");
  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;
  testing::FixtureApp fixture;
  ASSERT_TRUE(fixture.start(QPoint(80, 420))) << fixture.error().toStdString();

  RunningKestro kestro(home_, &api, snapshots.folder(),
                       {{QStringLiteral("KESTRO_TEST_REALTIME_HOST"), QString::fromStdString(voice.host())}});
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitForTrayIcon(x, pid)) << kestro.standardError().toStdString();
  const QRect canvas = fixture.widget("canvas");
  input.click(canvas.center().x(), canvas.center().y());
  ASSERT_TRUE(fixture.waitForLine("canvas release", true));
  auto readerPanel = [&]() -> std::optional<XWindowInfo> {
    for (const auto& w : x.windowsOf(pid))
      if (w.frame.width() == 440 && w.viewable) return w;
    return std::nullopt;
  };

  // The conversation's model hands "highlight the drafts" to the agent, whose model asks for the
  // highlight, then answers in words.
  api.queueMessages(FakeMessagesApi::streamed(SseScript()
                                                  .messageStart()
                                                  .toolUseBlock(0, "tu1", "highlight_article", {R"({"query":"drafts"})"})
                                                  .messageDelta("tool_use")
                                                  .messageStop()));
  api.queueMessages(FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {"Marked."}).end()));
  ASSERT_TRUE(waitUntil([&] { return !api.requestsTo("HEAD", "/").empty(); }, 20s)) << "no warm-up reached the model API";
  // Whether a request carries `text` (a tool's answer).
  auto sent = [&](const std::string& text) {
    for (const auto& request : api.messageRequests())
      if (Json::parse(request.body)["messages"].dump().find(text) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); },
                                [&] { return voice.countAll("session.update") >= 1; }, 40s, 10s))
      << "no conversation reached the realtime model: " << kestro.standardError().toStdString();
  const std::size_t conversation = voice.connectionCount() - 1;
  voice.setAutoReply(true);
  voice.send(conversation, {{"type", "response.output_item.done"},
                            {"item", {{"type", "function_call"}, {"name", "delegate_to_agent"}, {"call_id", "call_hl"},
                                      {"arguments", Json{{"task", "highlight the drafts"}}.dump()}}}});
  ASSERT_TRUE(waitUntil([&] { return sent("Found 1 match for \u201Cdrafts\u201D in kestro-fixture-app"); }, 40s))
      << kestro.standardError().toStdString();
  EXPECT_EQ(account.requestCount("/api/reader/analyze"), 1u);
  ASSERT_TRUE(waitUntil([&] { return readerPanel().has_value(); }, 10s)) << "the reader panel did not come up";
  testing::processEventsFor(1000ms);
  snapshots.save("highlight-window-text");

  // Both highlight tools are offered to the model.
  std::string tools;
  for (const auto& request : api.messageRequests()) {
    const std::string offered = Json::parse(request.body)["tools"].dump();
    if (offered.find("\"highlight_article\"") != std::string::npos) tools = offered;
  }
  EXPECT_NE(tools.find("\"highlight_article\""), std::string::npos);
  EXPECT_NE(tools.find("\"clear_highlights\""), std::string::npos);
  EXPECT_EQ(receiptsOf(home_, "highlight_article").size(), 1u);
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// Documents on the real program. In a live conversation the model hands the ask to the agent,
// whose model writes a Word file (pandoc), reads it back (python-docx in the sandbox) and opens it
// on the desktop (xdg-open, a recording stand-in here); its last reply names a workbook its code
// container made, which lands on the Desktop.
TEST_F(KestroOnDesktop, AHandedOverAskWritesReadsAndOpensADocumentAndSavesTheContainersFile) {
  FakeMessagesApi api;
  FakeAccountService account;
  testing::FakeRealtimeServer voice;
  prepareAccount(account, 4, "sk-rt-test-key");
  UserDefaults(home_ / "defaults.json").setBool("Kestro.cloudDocumentSkills", true);
  const std::filesystem::path bin = home_ / "bin";
  std::filesystem::create_directories(bin);
  testing::FakePrograms opener(bin);
  opener.write("xdg-open", "exit 0");
  const std::string desktop = qEnvironmentVariable("HOME").toStdString() + "/Desktop";
  const std::string memo = desktop + "/Harbour plan " + std::to_string(::getpid()) + ".docx";
  const std::string cloudName = "harbour-costs-" + std::to_string(::getpid()) + ".xlsx";
  api.addFile("file_costs", "workbook bytes");
  auto toolUse = [](const std::string& id, const std::string& name, const Json& input) {
    return FakeMessagesApi::streamed(
        SseScript().messageStart().toolUseBlock(0, id, name, {input.dump()}).messageDelta("tool_use").messageStop());
  };
  // The agent's asks (they offer tools), not the memory extractor's.
  auto agentRequests = [&] {
    std::vector<std::string> out;
    for (const auto& request : api.messageRequests())
      if (Json::parse(request.body).contains("tools")) out.push_back(request.body);
    return out;
  };
  api.queueMessages(toolUse("tu1", "create_document",
                            {{"format", "docx"},
                             {"path", memo},
                             {"content", "# Harbour plan\n\nMoorings rise in **spring**.\n\n| Berth | Boats |\n|---|---|\n"
                                         "| North | 12 |\n| South | 7 |\n"}}));
  api.queueMessages(toolUse("tu2", "read_document", {{"path", memo}}));
  api.queueMessages(toolUse("tu3", "deliver_document", {{"destination", "desktop"}, {"path", memo}}));
  const Json produced = {
      {"type", "content_block_start"},
      {"index", 1},
      {"content_block",
       {{"type", "bash_code_execution_tool_result"},
        {"tool_use_id", "srv1"},
        {"content",
         {{"type", "bash_code_execution_result"},
          {"content", {{{"type", "bash_code_execution_output"}, {"file_id", "file_costs"}, {"filename", cloudName}}}}}}}}};
  api.queueMessages(FakeMessagesApi::streamed(
      SseScript()
          .messageStart()
          .textBlock(0, {"The plan is open."})
          .raw("event: content_block_start\ndata: " + produced.dump() + "\n\n")
          .raw("event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":1}\n\n")
          .end()));

  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;
  // The desktop's opener first on the program's PATH.
  RunningKestro kestro(home_, &api, {},
                       {{QStringLiteral("KESTRO_TEST_REALTIME_HOST"), QString::fromStdString(voice.host())},
                        {QStringLiteral("PATH"), QString::fromStdString(bin.string()) + ":" + qEnvironmentVariable("PATH")}});
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitForTrayIcon(x, pid)) << kestro.standardError().toStdString();
  // The key monitor is in place late in the launch: the gestures count from then on. A double
  // tap a starved machine took for two single ones is tapped again, as a person would.
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "wake_monitor").empty(); }, 20s));
  testing::askUntil([&] { doubleTap(input, XK_Control_L); }, [&] { return voice.countAll("session.update") >= 1; },
                    30s, 10s);
  ASSERT_GE(voice.countAll("session.update"), 1u) << "no conversation reached the realtime model: "
                                                   << kestro.standardError().toStdString();
  const std::size_t conversation = voice.connectionCount() - 1;
  voice.setAutoReply(true);
  voice.send(conversation,
             {{"type", "response.output_item.done"},
              {"item", {{"type", "function_call"}, {"name", "delegate_to_agent"}, {"call_id", "call_doc"},
                        {"arguments", Json{{"task", "make the harbour plan as a Word file, read it back and open it"}}.dump()}}}});

  ASSERT_TRUE(waitUntil([&] { return agentRequests().size() >= 4; }, 90s))
      << kestro.standardError().toStdString() << fs::readFile(home_ / "receipts.jsonl").value_or("");
  const std::vector<std::string> asks = agentRequests();
  EXPECT_NE(asks.at(0).find("\"skill_id\":\"docx\""), std::string::npos)
      << "the document skills ride along on the user's own key";
  // Written where asked, read back as Markdown, opened through the desktop's opener; each result
  // handed to the model.
  EXPECT_TRUE(std::filesystem::is_regular_file(memo));
  EXPECT_NE(asks.at(1).find(memo), std::string::npos);
  EXPECT_NE(asks.at(2).find("# Harbour plan\\n\\nMoorings rise in spring.\\n\\n| Berth | Boats |\\n|---|---|\\n| North | 12 |"),
            std::string::npos)
      << asks.at(2).substr(asks.at(2).size() > 3000 ? asks.at(2).size() - 3000 : 0);
  EXPECT_NE(asks.at(3).find("Opened " + std::filesystem::path(memo).filename().string() + " \u2014 it's at " + memo + "."),
            std::string::npos)
      << asks.at(3).substr(asks.at(3).size() > 3000 ? asks.at(3).size() - 3000 : 0);
  EXPECT_EQ(opener.recordedArguments(),
            std::vector<std::string>{
                QUrl::fromLocalFile(QString::fromStdString(memo)).toString(QUrl::FullyEncoded).toStdString()});
  // The container's workbook, fetched with the user's key onto the Desktop.
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(desktop + "/" + cloudName); }, 20s))
      << kestro.standardError().toStdString();
  EXPECT_EQ(fs::readFile(desktop + "/" + cloudName), "workbook bytes");
  EXPECT_EQ(api.fileRequests("file_costs").at(0).header("x-api-key"), "sk-ant-test-key");
  testing::processEventsFor(800ms);
  snapshots.save("documents-answered");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
  std::filesystem::remove(memo);
  std::filesystem::remove(desktop + "/" + cloudName);
}

// A tool that takes no arguments, as the service streams it: an empty text block first, then the
// call with "input":{} and one empty input delta, and a second call with no delta at all. The
// agent runs both and its ask completes in the conversation.
TEST_F(KestroOnDesktop, AHandedOverAskWhoseToolsTakeNoArgumentsCompletes) {
  FakeMessagesApi api;
  FakeAccountService account;
  testing::FakeRealtimeServer voice;
  prepareAccount(account, 4, "sk-rt-test-key");
  api.queueMessages(FakeMessagesApi::streamed(SseScript()
                                                  .messageStart()
                                                  .textBlock(0, {})
                                                  .toolUseBlock(1, "tu1", "clear_highlights", {""})
                                                  .toolUseBlock(2, "tu2", "check_background_tasks", {})
                                                  .messageDelta("tool_use")
                                                  .messageStop()));
  api.queueMessages(FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {"Nothing is marked now."}).end()));
  auto agentRequests = [&] {
    std::vector<Json> out;
    for (const auto& request : api.messageRequests()) {
      Json body = Json::parse(request.body);
      if (body.contains("tools")) out.push_back(std::move(body));
    }
    return out;
  };

  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  testing::XTestInput input;
  RunningKestro kestro(home_, &api, {},
                       {{QStringLiteral("KESTRO_TEST_REALTIME_HOST"), QString::fromStdString(voice.host())}});
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitForTrayIcon(x, pid)) << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "wake_monitor").empty(); }, 20s));
  testing::askUntil([&] { doubleTap(input, XK_Control_L); }, [&] { return voice.countAll("session.update") >= 1; },
                    30s, 10s);
  ASSERT_GE(voice.countAll("session.update"), 1u) << kestro.standardError().toStdString();
  const std::size_t conversation = voice.connectionCount() - 1;
  voice.setAutoReply(true);
  voice.send(conversation, {{"type", "response.output_item.done"},
                            {"item", {{"type", "function_call"}, {"name", "delegate_to_agent"}, {"call_id", "call_clear"},
                                      {"arguments", Json{{"task", "clear the marks on the screen"}}.dump()}}}});

  // The agent's second step carries what both calls returned.
  ASSERT_TRUE(waitUntil([&] { return agentRequests().size() >= 2; }, 60s))
      << kestro.standardError().toStdString() << fs::readFile(home_ / "receipts.jsonl").value_or("");
  const std::string second = agentRequests().at(1)["messages"].dump();
  EXPECT_NE(second.find("(clear_highlights returned)"), std::string::npos) << second;
  EXPECT_NE(second.find("(check_background_tasks returned)"), std::string::npos) << second;
  EXPECT_EQ(receiptsOf(home_, "clear_highlights").size(), 1u);
  // The ask completes: its result goes back to the conversation, and the program is still there to
  // quit in order.
  const std::string told = callAnswer(voice, conversation, "call_clear", 30s);
  ASSERT_FALSE(told.empty()) << kestro.standardError().toStdString();
  EXPECT_NE(told.find("Nothing is marked now."), std::string::npos) << told;
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

TEST_F(KestroOnDesktop, AKilledRunIsReportedAtTheNextStart) {
  FakeMessagesApi api;
  XDesktop x;
  std::string killedPid;
  {
    RunningKestro first(home_, &api, Snapshots().folder());
    ASSERT_TRUE(first.started());
    killedPid = std::to_string(first.pid());
    const auto sentinel = home_ / "run-sentinels" / ("pid-" + killedPid);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(sentinel); }, 20s));
    EXPECT_EQ(first.stop(SIGKILL), -1);
  }
  const std::size_t launchesBefore = receiptsOf(home_, "wake_monitor").size();
  RunningKestro second(home_, &api, Snapshots().folder());
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "unclean_exit").empty(); }, 20s));
  const auto unclean = receiptsOf(home_, "unclean_exit");
  ASSERT_EQ(unclean.size(), 1u);
  const std::string previous = unclean[0]["detail"]["previous_run"];
  EXPECT_TRUE(text::startsWith(previous, "pid " + killedPid + " 20")) << previous;
  EXPECT_EQ(previous.size(), std::string("pid " + killedPid + " 2026-01-02 03:04:05 +0000").size()) << previous;
  ASSERT_TRUE(waitUntil([&] {
    return second.standardError().contains(
        QString::fromStdString("[Kestro] previous instance (pid " + killedPid + ") exited uncleanly: "));
  }, 10s));
  // Quit once launching is over (its key monitor's receipt is written late in the sequence).
  ASSERT_TRUE(waitUntil([&] { return receiptsOf(home_, "wake_monitor").size() == launchesBefore + 1; }, 20s));
  EXPECT_EQ(second.stop(SIGTERM), 0);
}

// A project that long-term memory knows, named by the application brought to the front, is
// offered on the panel as the proactive chip.
TEST_F(KestroOnDesktop, AProjectInFrontOfTheUserIsOfferedOnThePanel) {
  FakeMessagesApi api;
  FakeAccountService account;
  prepareAccount(account);
  {
    MemoryStore memory = MemoryStore::open(home_ / "memory.sqlite").value();
    MemoryEntity project;
    project.id = "P-FIXTURE";
    project.kind = MemoryEntityKind::Project;
    project.name = "Fixture";
    project.validFrom = project.createdAt = project.updatedAt =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - std::chrono::hours(24));
    ASSERT_FALSE(memory.insert(project).has_value());
  }
  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  RunningKestro kestro(home_, &api, snapshots.folder());
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "wake_monitor").empty(); }, 20s))
      << kestro.standardError().toStdString();

  // The fixture application comes to the front; its window and its name mention the project.
  testing::FixtureApp app;
  ASSERT_TRUE(app.start()) << app.error().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "proactive_suggestion").empty(); }, 20s))
      << kestro.standardError().toStdString();
  const auto surfaced = receiptsOf(home_, "proactive_suggestion");
  EXPECT_EQ(surfaced[0]["detail"]["outcome"], "surfaced");
  EXPECT_EQ(surfaced[0]["detail"]["project"], "Fixture");
  EXPECT_EQ(surfaced[0]["detail"]["idle_days"], "0");
  ASSERT_TRUE(waitUntil([&] {
    auto panel = panelOf(x, pid);
    return panel && panel->viewable;
  }, 20s)) << "the panel did not come up for the chip";
  testing::processEventsFor(600ms);  // the panel's entrance
  snapshots.save("proactive-chip");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// The cards planned overnight come up beside the notch at launch, one puff per card.
TEST_F(KestroOnDesktop, TheMorningCardsComeUpBesideTheNotchAtLaunch) {
  FakeMessagesApi api;
  FakeAccountService account;
  prepareAccount(account);
  const auto now = std::chrono::system_clock::now();
  std::vector<MorningDraftItem> cards(2);
  for (std::size_t i = 0; i < cards.size(); ++i) {
    cards[i].id = i == 0 ? "A" : "B";
    cards[i].createdAt = now - std::chrono::hours(5);
    cards[i].title = i == 0 ? "Pantry brief" : "Board deck";
    cards[i].taskPrompt = "Finish it.";
    cards[i].dedupeKey = cards[i].id;
  }
  cards[0] = cards[0].withBuiltArtifact("https://docs.example.com/pantry", "Built the brief.");  // (Xlib owns `Status`)
  MorningDraftStore(home_ / MorningDraftStore::fileName, now).replaceLatest(cards, now);
  // Noon where the program is (a whole-hour zone of its own): past the morning hour.
  const QString zone = zoneAtHour(12, now);

  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  RunningKestro kestro(home_, &api, snapshots.folder(), {{QStringLiteral("TZ"), zone}});
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "morning_drafts_auto").empty(); }, 20s))
      << kestro.standardError().toStdString();
  const auto shown = receiptsOf(home_, "morning_drafts_auto");
  EXPECT_EQ(shown[0]["detail"]["outcome"], "presented");
  EXPECT_EQ(shown[0]["detail"]["count"], "2");
  // Two puffs in a row below the notch, right of the screen's centre.
  auto puffs = [&] {
    std::vector<QRect> out;
    for (const auto& w : x.windowsOf(pid))
      if (w.viewable && w.frame.width() == 44 && w.frame.height() == 44) out.push_back(w.frame);
    std::sort(out.begin(), out.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    return out;
  };
  // The cards fly in from the notch one after the other and are read once their flight is over:
  // on a busy machine the second's last frames of flight came after a fixed wait. The last frame
  // of flight can lie a pixel from the place the card is then set at, so the frames are read
  // again after the entrance's end.
  auto framesText = [](const std::vector<QRect>& frames) {
    std::string seen;
    for (const QRect& r : frames) seen += std::to_string(r.x()) + "," + std::to_string(r.y()) + " ";
    return seen;
  };
  std::vector<QRect> placed;
  ASSERT_TRUE(waitUntil([&] {
    placed = puffs();
    return placed.size() == 2 && placed[0].y() == placed[1].y() && placed[1].x() - placed[0].x() == 52;
  }, 20s)) << "the morning cards did not come to rest in a row, 52 apart; last seen: " << framesText(placed);
  testing::processEventsFor(1200ms);  // the entrance's end
  placed = puffs();
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[1].x() - placed[0].x(), 52) << framesText(placed);
  const int centre = QGuiApplication::primaryScreen()->geometry().center().x();
  EXPECT_GT(placed[0].x(), centre);
  snapshots.save("morning-cards");

  // Resting the pointer on the built one opens its card, with Open and Follow up.
  testing::XTestInput input;
  input.moveTo(placed[0].center().x(), placed[0].center().y());
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& w : x.windowsOf(pid))
      if (w.viewable && w.frame.topLeft() == placed[0].topLeft() && w.frame.size() == QSize(320, 226)) return true;
    return false;
  }, 20s)) << "the card did not open under the pointer";
  testing::processEventsFor(600ms);  // the card's growth
  snapshots.save("morning-card-open");

  // "Morning drafts…" in the tray menu lays the live cards out again.
  input.moveTo(40, 700);
  chooseFromTrayMenu(x, pid, input, 6);
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "morning_drafts_menu").empty(); }, 20s))
      << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return receiptsOf(home_, "morning_drafts_menu").size() >= 2; }, 20s));
  const auto menu = receiptsOf(home_, "morning_drafts_menu");
  EXPECT_EQ(menu[0]["detail"]["enabled"], "1");
  EXPECT_EQ(menu[0]["detail"]["live"], "2");
  EXPECT_EQ(menu[1]["detail"]["outcome"], "clouds_placed");
  EXPECT_EQ(menu[1]["detail"]["count"], "2");
  ASSERT_TRUE(waitUntil([&] { return puffs().size() == 2; }, 20s));
  testing::processEventsFor(1200ms);
  snapshots.save("morning-drafts-from-menu");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kestro
