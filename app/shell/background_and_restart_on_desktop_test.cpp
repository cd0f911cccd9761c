// The real program on the private desktop (the kestro_desktop_background CTest entry): how the
// user hears of background work while the display is dark, and what survives an orderly quit in
// the middle of a delegated run. A freedesktop notification server of the test's own stands on
// the private session bus; the display goes dark through the X server's own screen saver.

#include "app/shell/kestro_desktop_fixture.h"
#include "app/testing/fake_session_services.h"
#include "core/agent/unfinished_run_store.h"

namespace kestro::desktop_test {
namespace {

using testing::FakeNotificationServer;
using testing::forceScreenSaver;

std::size_t notificationsWith(const FakeNotificationServer& server, const QString& summary, const QString& body) {
  std::size_t n = 0;
  for (const auto& shown : server.shown()) n += shown.summary == summary && shown.body == body;
  return n;
}

std::string dumpNotifications(const FakeNotificationServer& server) {
  std::string out;
  for (const auto& shown : server.shown()) out += "[" + shown.summary.toStdString() + " | " + shown.body.toStdString() + "] ";
  return out;
}

// The title between the typographic quotes of "… tracking “T”. …".
std::string trackedTitle(const std::string& told) {
  const std::string open = "\u201c", close = "\u201d";
  const std::size_t from = told.find(open);
  const std::size_t to = told.find(close, from == std::string::npos ? 0 : from);
  if (from == std::string::npos || to == std::string::npos) return {};
  return told.substr(from + open.size(), to - from - open.size());
}

// The words of a message's content: a plain string or its text blocks.
std::string textOf(const Json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string out;
  for (const Json& block : content)
    if (block.value("type", "") == "text") out += block.value("text", "");
  return out;
}

// A model answer that arrives after `delay` (the run waits on the model meanwhile).
FakeResponse answerAfter(const std::string& text, std::chrono::milliseconds delay) {
  return FakeMessagesApi::streamed(std::vector<FakeChunk>{
      {SseScript().messageStart().textBlock(0, {text}).end().text(), delay}});
}

class BackgroundWorkOnDesktop : public KestroOnDesktop {
 protected:
  void SetUp() override {
    KestroOnDesktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    notifications_ = std::make_unique<FakeNotificationServer>(
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    ASSERT_TRUE(notifications_->isRegistered()) << "the notification server did not take its name";
  }
  void TearDown() override {
    forceScreenSaver(false);
    notifications_.reset();
    KestroOnDesktop::TearDown();
  }

  // Started: in the tray, its key monitor listening and its launch done (the warm-up of the
  // model API, the launch's last step, reached the fake: one more than `warmUpsBefore`).
  void waitUntilLaunched(RunningKestro& kestro, FakeMessagesApi& api, XDesktop& x, std::size_t warmUpsBefore) {
    ASSERT_TRUE(kestro.started());
    ASSERT_TRUE(waitForTrayIcon(x, kestro.pid()))
        << kestro.standardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return api.requestsTo("HEAD", "/").size() > warmUpsBefore; }, 20s))
        << "no warm-up reached the model API: " << kestro.standardError().toStdString();
  }

  // A double tap of Control opens a live conversation; its connection's index at the fake.
  std::size_t openConversation(testing::FakeRealtimeServer& voice, RunningKestro& kestro, XDesktop& x,
                               testing::XTestInput& input) {
    const std::size_t before = voice.connectionCount();
    auto panelShown = [&] {
      auto panel = panelOf(x, kestro.pid());
      return panel && panel->viewable;
    };
    // The key monitor attaches to the X server on a thread of its own just after the launch: a
    // tap that came before it is tapped again.
    testing::askUntil([&] { doubleTap(input, XK_Control_L); },
                      [&] { return panelShown() || voice.connectionCount() > before; }, 15s, 5s);
    const bool opened = waitUntil([&] {
      return voice.connectionCount() > before && voice.connection(voice.connectionCount() - 1).count("session.update") >= 1;
    }, 20s);
    EXPECT_TRUE(opened) << "no conversation reached the realtime model: " << kestro.standardError().toStdString();
    if (!opened) return 0;
    EXPECT_TRUE(waitUntil(panelShown, 10s));
    return voice.connectionCount() - 1;
  }

  std::unique_ptr<FakeNotificationServer> notifications_;
};

// A background thread that ends while its little cloud shows is told by the cloud alone; one
// that ends while the display is dark is also told by a notification. Either way the `done` cue
// sounds and the live conversation is told.
TEST_F(BackgroundWorkOnDesktop, AFinishedThreadIsNotifiedOnlyWhenItsCloudCannotBeSeen) {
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
  ASSERT_TRUE(forceScreenSaver(false));

  RunningKestro kestro(home_, &api, Snapshots().folder(),
                       {{QStringLiteral("KESTRO_TEST_REALTIME_HOST"), QString::fromStdString(voice.host())}});
  waitUntilLaunched(kestro, api, x, 0);
  ASSERT_FALSE(HasFatalFailure());
  const std::size_t conversation = openConversation(voice, kestro, x, input);
  ASSERT_FALSE(HasFailure());
  voice.setAutoReply(true);  // the model answers every response it is asked for
  auto announcedWith = [&](const std::string& words) {
    for (const Json& e : voice.connection(conversation).eventsOfType("conversation.item.create"))
      if (e.dump().find(words) != std::string::npos) return true;
    return false;
  };
  auto announced = [&](const std::string& title) {
    return announcedWith("Background task \u201c" + title + "\u201d just finished.");
  };

  // Lit: the cloud tracks the thread to its end; no notification.
  api.queueMessages(answerAfter("Solar panels turn light into power. Costs fell 90% in ten years.", 4000ms));
  const std::string told =
      delegateToAgent(voice, conversation, "call_lit", "in the background, write a short report on solar panels", 20s);
  const std::string litTitle = trackedTitle(told);
  ASSERT_FALSE(litTitle.empty()) << told << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return api.messageRequests().size() == 1; }, 20s)) << kestro.standardError().toStdString();
  testing::processEventsFor(1500ms);
  snapshots.save("lit-background-satellite");
  ASSERT_TRUE(waitUntil([&] { return announced(litTitle); }, 30s))
      << "the finished thread was not announced: " << fs::readFile(home_ / "receipts.jsonl").value_or("");
  ASSERT_TRUE(waitForQuiet(sink, 1s));

  // Dark: the X server's screen saver is on when the next thread starts and ends.
  ASSERT_TRUE(forceScreenSaver(true));
  sink.clear();
  api.queueMessages(answerAfter("Wind turbines turn moving air into power.", 3000ms));
  const std::string darkTitle =
      trackedTitle(delegateToAgent(voice, conversation, "call_dark",
                                   "in the background, write a short report on wind turbines", 20s));
  ASSERT_FALSE(darkTitle.empty());
  ASSERT_TRUE(waitUntil([&] { return api.messageRequests().size() == 2; }, 20s)) << kestro.standardError().toStdString();
  const QString darkBody = QString::fromStdString("Background task \u201c" + darkTitle + "\u201d is done.");
  ASSERT_TRUE(waitUntil([&] {
    return notificationsWith(*notifications_, QStringLiteral("Kestro finished your task"), darkBody) == 1;
  }, 30s)) << "no notification of the finished thread: " << dumpNotifications(*notifications_)
           << kestro.standardError().toStdString();
  snapshots.save("dark-display-finished");
  // The announcement and the notification go their own ways: either may arrive first.
  EXPECT_TRUE(waitUntil([&] { return announced(darkTitle); }, 20s)) << "the conversation was not told of the thread's end";
  // With the thread's result.
  EXPECT_TRUE(announcedWith("Result: Wind turbines turn moving air into power."))
      << Json(voice.connection(conversation).eventsOfType("conversation.item.create")).dump();
  // The first thread's notification would have reached the server before this one.
  EXPECT_EQ(notificationsWith(*notifications_, QStringLiteral("Kestro finished your task"),
                              QString::fromStdString("Background task \u201c" + litTitle + "\u201d is done.")),
            0u)
      << "notified while its cloud showed: " << dumpNotifications(*notifications_);
  EXPECT_EQ(notifications_->shown().size(), 1u) << dumpNotifications(*notifications_);
  // The `done` cue: two short beeps, a fifth of a second, the only sound the end makes here (the
  // conversation's answers carry no audio).
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() > 0 && sink.quietSeconds() > 0.5; }, 20s))
      << "no cue was heard at the sink";
  // Judged by how much sound was heard, not from its first to its last sample: a playback a busy
  // machine starves stalls with silence in between, which stretches the span but adds no sound.
  const double heard = static_cast<double>(sink.loudSamples()) / 16000.0;
  EXPECT_GT(heard, 0.12) << heard << " s heard over " << sink.loudSpanSeconds() << " s";
  EXPECT_LT(heard, 0.35) << heard << " s heard over " << sink.loudSpanSeconds() << " s";
  for (const auto& shown : notifications_->shown()) EXPECT_EQ(shown.app, "Kestro");

  ASSERT_TRUE(forceScreenSaver(false));
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// SIGTERM while a delegated run waits on the model and a background thread runs: an orderly
// quit. After a restart "continue" hands the model the stored task and its notes as two turns
// before the new words; the thread cut by the quit is reported once, not again at the start after.
TEST_F(BackgroundWorkOnDesktop, AQuitMidRunIsContinuedAfterARestartAndItsCutThreadReportedOnce) {
  FakeMessagesApi api;
  FakeAccountService account;
  testing::FakeRealtimeServer voice;
  prepareAccount(account, 4, "sk-rt-test-key");
  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;
  // The run cut by the quit is left where it waits (the model's answer), held by the HTTP client
  // it waits on, and is taken up again from what was saved; the leak check at that exit finds
  // nothing of it.
  const std::map<QString, QString> environment{
      {QStringLiteral("KESTRO_TEST_REALTIME_HOST"), QString::fromStdString(voice.host())}};
  const std::string foregroundTask = "find the opening hours of the city library";
  std::string threadTitle;

  {
    const std::size_t warmUps = api.requestsTo("HEAD", "/").size();
    RunningKestro kestro(home_, &api, Snapshots().folder(), environment);
    waitUntilLaunched(kestro, api, x, warmUps);
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t conversation = openConversation(voice, kestro, x, input);
    ASSERT_FALSE(HasFailure());
    voice.setAutoReply(true);
    // Both model answers are held past the quit.
    api.queueMessages(answerAfter("Tidal power is steady.", 120s));
    api.queueMessages(answerAfter("The library opens at nine.", 120s));
    threadTitle = trackedTitle(delegateToAgent(voice, conversation, "call_bg",
                                               "in the background, write a short report on tidal power", 20s));
    ASSERT_FALSE(threadTitle.empty());
    ASSERT_TRUE(waitUntil([&] { return api.messageRequests().size() == 1; }, 20s)) << kestro.standardError().toStdString();
    voice.send(conversation, {{"type", "response.output_item.done"},
                              {"item", {{"type", "function_call"}, {"name", "delegate_to_agent"}, {"call_id", "call_fg"},
                                        {"arguments", Json{{"task", foregroundTask}}.dump()}}}});
    ASSERT_TRUE(waitUntil([&] { return api.messageRequests().size() == 2; }, 20s))
        << "the delegated run never asked the model: " << kestro.standardError().toStdString();
    snapshots.save("quit-mid-run");

    EXPECT_EQ(kestro.stop(SIGTERM), 0) << kestro.standardError().toStdString();
  }
  {
    UserDefaults defaults(home_ / "defaults.json");
    EXPECT_EQ(defaults.stringValue(UnfinishedRunStore::taskKey), std::optional<std::string>(foregroundTask));
    EXPECT_FALSE(defaults.stringValue(UnfinishedRunStore::notesKey).value_or("").empty());
    const auto interrupted = home_ / "interrupted-threads.json";
    ASSERT_TRUE(std::filesystem::exists(interrupted));
    EXPECT_EQ(std::filesystem::status(interrupted).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  const QString cutBody = QString::fromStdString("Background task \u201c" + threadTitle +
                                                 "\u201d stopped before finishing \u2014 open Kestro for the reason.");
  auto cutReports = [&] { return notificationsWith(*notifications_, QStringLiteral("Kestro needs a look"), cutBody); };
  EXPECT_EQ(cutReports(), 0u) << "reported at the quit itself: " << dumpNotifications(*notifications_);
  const std::string storedNotes = UserDefaults(home_ / "defaults.json").stringValue(UnfinishedRunStore::notesKey).value_or("");

  {
    const std::size_t warmUps = api.requestsTo("HEAD", "/").size();
    RunningKestro kestro(home_, &api, Snapshots().folder(), environment);
    waitUntilLaunched(kestro, api, x, warmUps);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return cutReports() == 1; }, 20s))
        << "the cut thread was not reported: " << dumpNotifications(*notifications_);
    EXPECT_FALSE(std::filesystem::exists(home_ / "interrupted-threads.json"));

    const std::size_t conversation = openConversation(voice, kestro, x, input);
    ASSERT_FALSE(HasFailure());
    voice.setAutoReply(true);
    api.queueMessages(FakeMessagesApi::streamed(
        SseScript().messageStart().textBlock(0, {"The library opens at nine and closes at six."}).end()));
    const std::size_t asked = api.messageRequests().size();
    const std::string told = delegateToAgent(voice, conversation, "call_continue", "continue", 40s);
    EXPECT_NE(told.find("The library opens at nine and closes at six."), std::string::npos)
        << told << kestro.standardError().toStdString();
    ASSERT_GT(api.messageRequests().size(), asked);
    const Json sent = Json::parse(api.messageRequests().at(asked).body);
    const Json& messages = sent["messages"];
    ASSERT_GE(messages.size(), 3u) << messages.dump();
    EXPECT_EQ(messages[0]["role"], "user");
    EXPECT_EQ(textOf(messages[0]["content"]), foregroundTask) << messages.dump();
    EXPECT_EQ(messages[1]["role"], "assistant");
    EXPECT_EQ(textOf(messages[1]["content"]), storedNotes) << messages.dump();
    EXPECT_EQ(messages.back()["role"], "user");
    EXPECT_NE(textOf(messages.back()["content"]).find("continue"), std::string::npos) << messages.dump();
    // Picked up and finished: nothing is left to continue.
    EXPECT_TRUE(waitUntil([&] {
      return !UserDefaults(home_ / "defaults.json").stringValue(UnfinishedRunStore::taskKey).has_value();
    }, 10s));
    snapshots.save("continued-after-restart");
    EXPECT_EQ(kestro.stop(SIGTERM), 0) << kestro.standardError().toStdString();
  }

  {
    // The next start reports nothing again.
    const std::size_t warmUps = api.requestsTo("HEAD", "/").size();
    RunningKestro kestro(home_, &api, Snapshots().folder(), environment);
    waitUntilLaunched(kestro, api, x, warmUps);
    ASSERT_FALSE(HasFatalFailure());
    testing::processEventsFor(1500ms);
    EXPECT_EQ(kestro.stop(SIGTERM), 0);
  }
  EXPECT_EQ(cutReports(), 1u) << dumpNotifications(*notifications_);
}

}  // namespace
}  // namespace kestro::desktop_test
