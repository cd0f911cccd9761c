// The real program on a private desktop (the kestro_desktop CTest entry): a private session bus
// with a throwaway keyring, Xvfb with openbox, a tray (trayer), this process's own PulseAudio
// with a null sink whose monitor is the microphone, and fakes of the Messages API and the account
// service on 127.0.0.1. The keyring holds a far-expiry account session and an own Anthropic key;
// the preferences say own-key mode and a finished walkthrough. Gestures, typing and clicks come
// from XTest; spoken asks are said by flite's "slt" voice into the sink (PocketSphinx cannot read
// espeak-ng's voice, which is the assistant's own). Pictures of the desktop are saved for a look
// ($KESTRO_DESKTOP_SNAPSHOT_DIR).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>

#include "app/base/user_defaults.h"
#include "app/logs/launch_profiler.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/fake_messages_api.h"
#include "app/testing/fixture_app.h"
#include "app/testing/private_pulse_audio.h"
#include "app/testing/test_speech.h"
#include "app/testing/x11_session.h"
#include "core/account/managed_session.h"
#include "core/fs/atomic_file.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"
#include "platform/audio_output.h"
#include "platform/secret_store.h"

#include "app/shell/desktop_test_support.h"
#include "app/testing/x11_input.h"
#include <X11/keysym.h>

namespace kestro {
namespace {

using testing::FakeAccountService;
using testing::FakeChunk;
using testing::FakeResponse;
using testing::FakeMessagesApi;
using testing::SseScript;
using testing::RunningKestro;
using testing::Snapshots;
using testing::waitUntil;
using testing::XDesktop;
using testing::XWindowInfo;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// ---- Helpers --------------------------------------------------------------------------------

constexpr unsigned long kDesktopColour = 0x5a7a9a;

std::vector<Json> jsonLines(const std::filesystem::path& file) {
  std::vector<Json> out;
  for (const std::string& line : text::split(fs::readFile(file).value_or(""), '\n')) {
    if (auto j = Json::parse(line, nullptr, false); !j.is_discarded()) out.push_back(j);
  }
  return out;
}

std::vector<Json> receiptsOf(const std::filesystem::path& home, const std::string& kind) {
  std::vector<Json> out;
  for (const Json& r : jsonLines(home / "receipts.jsonl"))
    if (r.value("kind", "") == kind) out.push_back(r);
  return out;
}

// flite's "slt" voice says the text into the null sink (the assistant's microphone); answers
// once all of it has played.
bool say(const std::string& words) {
  const testing::TestSpeechWave& speech = testing::speechWave(words);
  if (!speech.ok()) return false;
  auto output = platform::makeSystemAudioOutput(platform::AudioFormat{speech.sampleRate, 1});
  if (output->start()) return false;
  std::vector<float> said(speech.sampleRate / 4, 0.0f);
  said.insert(said.end(), speech.samples.begin(), speech.samples.end());
  const std::uint64_t frames = said.size();
  output->enqueue(std::move(said));
  return waitUntil([&] { return output->processedFrames() >= frames; }, 20s);
}

// Waits until nothing new was heard at the sink for `quiet` (the assistant stopped talking).
bool waitForQuiet(const testing::MonitorRecorder& sink, std::chrono::milliseconds quiet) {
  std::size_t heard = sink.loudSamples();
  auto since = std::chrono::steady_clock::now();
  return waitUntil([&] {
    if (sink.loudSamples() != heard) {
      heard = sink.loudSamples();
      since = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - since >= quiet;
  }, 30s);
}

// A reply streamed in three pieces 300 ms apart.
FakeResponse threeChunks(const SseScript& script) {
  std::vector<FakeChunk> chunks = script.chunks(1, 0ms);
  std::string all;
  for (const auto& c : chunks) all += c.data;
  const std::size_t third = (all.size() + 2) / 3;
  std::vector<FakeChunk> out;
  for (std::size_t at = 0; at < all.size(); at += third) out.push_back({all.substr(at, third), 300ms});
  return FakeMessagesApi::streamed(std::move(out));
}

class KestroOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION_AND_BUS();
    testing::ensureCoreApplication();
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) GTEST_SKIP() << "trayer is not installed";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(testing::kestroProgramPath()))) << testing::kestroProgramPath();
    // The program's sound goes to this process's own server (never to a desktop's).
    auto& pulse = testing::PrivatePulseAudio::shared();
    if (!pulse.isRunning()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
    home_ = std::filesystem::path(homeDir_.path().toStdString());
    // The tray: trayer docks icons at the top right.
    tray_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                           QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                           QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                                           QStringLiteral("true"), QStringLiteral("--tint"), QStringLiteral("0x404040"),
                                           QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--alpha"),
                                           QStringLiteral("0")});
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s)) << "trayer did not take the tray";
  }
  void TearDown() override {
    if (tray_.state() != QProcess::NotRunning) {
      tray_.terminate();
      if (!tray_.waitForFinished(5000)) tray_.kill();
      tray_.waitForFinished(2000);
    }
  }

  // The keyring's account session (far from expiry) and own Anthropic key; own-key mode, the
  // walkthrough finished, the account service at the fake.
  void prepareAccount(const std::string& accountBase) {
    auto secrets = platform::makeSecretServiceStore();
    KeychainStore keychain(*secrets);
    ManagedSession session{"access-token", "refresh-token", "u1", "ann@example.com",
                           std::chrono::system_clock::now() + std::chrono::hours(24 * 365)};
    ASSERT_TRUE(keychain.save(KeychainStore::Slot::kestroSession, *session.encodeKeychainString()));
    ASSERT_TRUE(keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test-key"));
    UserDefaults defaults(home_ / "defaults.json");
    defaults.setInteger("Kestro.onboardingVersion", 4);
    defaults.setString("Kestro.llmAccessMode", "byok");
    defaults.setString("Kestro.kestroAPIBaseURL", accountBase);
  }

  std::optional<XWindowInfo> panelOf(XDesktop& x, long pid) {
    for (const auto& w : x.windowsOf(pid))
      if (w.frame.width() == 516 && w.frame.height() >= 300) return w;
    return std::nullopt;
  }
  std::optional<XWindowInfo> trayIconOf(XDesktop& x, long pid) {
    for (const auto& w : x.windowsOf(pid)) {
      for (const auto& cls : w.ancestorClasses)
        if (cls.find("trayer") != std::string::npos && w.viewable) return w;
    }
    return std::nullopt;
  }
  void typeText(testing::XTestInput& input, const std::string& words) {
    for (char c : words) {
      const KeySym sym = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
      input.tap(sym);
      testing::processEventsFor(15ms);
    }
  }
  void doubleTap(testing::XTestInput& input, KeySym key) {
    input.tap(key);
    testing::processEventsFor(120ms);
    input.tap(key);
  }

  QTemporaryDir homeDir_;
  std::filesystem::path home_;
  QProcess tray_;
};

TEST_F(KestroOnDesktop, TheTrayThePanelAndTypedAndSpokenAsksAnsweredAloud) {
  FakeMessagesApi api;
  FakeAccountService account;
  prepareAccount(account.baseURL());
  Snapshots snapshots;
  testing::MonitorRecorder sink;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;

  RunningKestro kestro(home_, &api, Snapshots().folder());
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();

  // In the tray, with its launch marks, its key monitor and the gate decided.
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(x, pid).has_value(); }, 20s)) << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !api.requestsTo("HEAD", "/").empty(); }, 20s)) << "no warm-up reached the model API";
  snapshots.save("tray-only");
  const auto wake = receiptsOf(home_, "wake_monitor");
  ASSERT_EQ(wake.size(), 1u);
  EXPECT_EQ(wake[0]["detail"]["outcome"], "startup");
  EXPECT_EQ(wake[0]["detail"]["primary_tap"], "installed");
  const double spentBefore = [&] {
    SpendLedgerStore ledger(home_ / "spend-ledger.json", Clock::system());
    return ledger.ledger().total(SpendLedgerStore::todayKey(std::chrono::system_clock::now()), SpendLedger::Category::brain);
  }();

  // A double tap of Control: the panel, its typing row holding the keyboard.
  doubleTap(input, XK_Control_L);
  ASSERT_TRUE(waitUntil([&] {
    auto panel = panelOf(x, pid);
    return panel && panel->viewable;
  }, 10s));
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& w : x.windowsOf(pid))
      if (w.id == input.focusWindow()) return true;
    return false;
  }, 10s)) << "the typing row did not take the keyboard";
  snapshots.save("typing");

  // A typed ask, answered in three pieces: thinking, responding, spoken aloud, priced, logged.
  api.queueMessages(threeChunks(SseScript().messageStart().textBlock(
      0, {"Two plus two is four. ", "That is the whole sum, ", "and it is always four."}).end()));
  sink.clear();
  typeText(input, "what is two plus two");
  input.tap(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return api.messageRequests().size() == 1; }, 10s))
      << kestro.standardError().toStdString() << fs::readFile(home_ / "receipts.jsonl").value_or("") << fs::readFile(home_ / "transcript.jsonl").value_or("");
  testing::processEventsFor(150ms);
  snapshots.save("thinking");
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() > 4000; }, 20s)) << "nothing was heard at the sink";
  snapshots.save("responding");
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() >= 16000 * 3 / 2; }, 20s))
      << "less than 1.5 s of speech: " << sink.loudSamples() << " loud samples";
  const Json firstRequest = Json::parse(api.messageRequests().at(0).body);
  EXPECT_NE(firstRequest["messages"].back()["content"].dump().find("what is two plus two"), std::string::npos);
  ASSERT_TRUE(waitUntil([&] { return receiptsOf(home_, "llm_chat").size() == 1; }, 10s));
  {
    SpendLedgerStore ledger(home_ / "spend-ledger.json", Clock::system());
    const double spent =
        ledger.ledger().total(SpendLedgerStore::todayKey(std::chrono::system_clock::now()), SpendLedger::Category::brain);
    const double price = ProviderPrices::anthropicUSD(firstRequest["model"].get<std::string>(), 10, 0, 0, 5);
    EXPECT_NEAR(spent - spentBefore, price, 1e-12);
  }
  EXPECT_TRUE(waitUntil([&] { return jsonLines(home_ / "transcript.jsonl").size() == 2; }, 10s));

  // A double tap of the left Alt key listens; a spoken ask reaches the model word for word. A
  // person asks again when misheard: so may the test, once (a busy machine can garble a word).
  ASSERT_TRUE(waitForQuiet(sink, 1s));  // the answer has been said
  std::string heard;
  for (int attempt = 0; attempt < 2 && heard.find("what time is it") == std::string::npos; ++attempt) {
    api.queueMessages(FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {"It is noon."}).end()));
    const std::size_t asked = api.messageRequests().size();
    doubleTap(input, XK_Alt_L);
    testing::processEventsFor(800ms);
    if (attempt == 0) snapshots.save("listening");
    ASSERT_TRUE(say("what time is it"));
    ASSERT_TRUE(waitUntil([&] { return api.messageRequests().size() == asked + 1; }, 20s))
        << "the spoken ask never reached the model";
    heard = Json::parse(api.messageRequests().back().body)["messages"].back().dump();
    if (heard.find("what time is it") == std::string::npos) std::cerr << "misheard, asking again: " << heard << std::endl;
    ASSERT_TRUE(waitForQuiet(sink, 1s));
  }
  EXPECT_NE(heard.find("what time is it"), std::string::npos) << heard;

  // The assistant never answers itself: its own "Send it?" is not taken for a yes.
  api.queueMessages(FakeMessagesApi::streamed(
      SseScript()
          .messageStart()
          .toolUseBlock(0, "tu1", "send_imessage", {R"({"to":"Ann","text":"see you at eight"})"})
          .messageDelta("tool_use")
          .messageStop()));
  api.queueMessages(FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {"Done."}).end()));
  const std::size_t beforeQuestion = api.messageRequests().size();
  doubleTap(input, XK_Control_L);
  testing::processEventsFor(600ms);
  sink.clear();
  typeText(input, "text ann see you at eight");
  input.tap(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return api.messageRequests().size() == beforeQuestion + 1; }, 10s));
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() > 16000; }, 20s)) << "the question was not spoken";
  // The question ends; the listener stays open for an answer and must not take it for one.
  ASSERT_TRUE(waitForQuiet(sink, 2s));
  EXPECT_EQ(api.messageRequests().size(), beforeQuestion + 1) << "the assistant approved its own question";
  EXPECT_TRUE(receiptsOf(home_, "tool_call").empty());
  ASSERT_TRUE(say("yes"));
  ASSERT_TRUE(waitUntil([&] { return !receiptsOf(home_, "tool_call").empty(); }, 20s)) << "the spoken yes was not heard";
  {
    // The yes ran the call (a declined one does not run); this desktop has no contact named Ann.
    const auto calls = receiptsOf(home_, "tool_call");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["detail"]["tool"], "send_imessage");
    EXPECT_EQ(calls[0]["detail"]["outcome"], "failed") << calls[0].dump();
    EXPECT_TRUE(calls[0]["detail"].contains("duration_ms")) << calls[0].dump();
  }

  // Show and Hide from the tray menu (its first entry), then put away by a tap on the cloud.
  auto menuFirstEntry = [&] {
    auto icon = trayIconOf(x, pid);
    ASSERT_TRUE(icon);
    input.click(icon->frame.center().x(), icon->frame.center().y());
    testing::processEventsFor(700ms);
    input.tap(XK_Down);
    testing::processEventsFor(200ms);
    input.tap(XK_Return);
  };
  auto panelShown = [&] {
    auto panel = panelOf(x, pid);
    return panel && panel->viewable;
  };
  ASSERT_TRUE(waitForQuiet(sink, 1s));
  if (panelShown()) {
    menuFirstEntry();  // Hide HUD
    ASSERT_TRUE(waitUntil([&] { return !panelShown(); }, 10s));
  }
  menuFirstEntry();  // Show HUD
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
  prepareAccount(account.baseURL());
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
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(x, pid).has_value(); }, 20s)) << kestro.standardError().toStdString();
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
  auto icon = trayIconOf(x, pid);
  ASSERT_TRUE(icon);
  input.click(icon->frame.center().x(), icon->frame.center().y());
  testing::processEventsFor(700ms);
  for (int i = 0; i < 8; ++i) {
    input.tap(XK_Down);
    testing::processEventsFor(60ms);
  }
  input.tap(XK_Return);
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
  EXPECT_TRUE(fixtureHasFocus());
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

}  // namespace
}  // namespace kestro
