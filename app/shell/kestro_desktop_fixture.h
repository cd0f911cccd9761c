#pragma once
// The fixture of the real program on a private desktop (the kestro_desktop CTest entries): a private session bus
// with a throwaway keyring, Xvfb with openbox, a tray (trayer), this process's own PulseAudio
// with a null sink whose monitor is the microphone, and fakes of the hosted services on 127.0.0.1.
// Gestures, typing and clicks come from XTest; spoken asks are said by flite's "slt" voice into the sink
// (PocketSphinx cannot read espeak-ng's voice, which is the assistant's own), or by espeak-ng where
// no recognition model listens (play). Include it after Qt's headers.


#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <signal.h>
#include <sys/wait.h>

#include "app/base/user_defaults.h"
#include "app/logs/launch_profiler.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/fake_messages_api.h"
#include "app/testing/fake_program.h"
#include "app/testing/fake_realtime_server.h"
#include "core/encoding/base64.h"
#include "app/testing/fixture_app.h"
#include "app/testing/private_pulse_audio.h"
#include "app/testing/say_aloud.h"
#include "app/testing/test_speech.h"
#include "app/testing/x11_session.h"
#include "core/account/managed_session.h"
#include "core/fs/atomic_file.h"
#include "core/memory/memory_store.h"
#include "core/proactive/morning_draft_store.h"
#include "core/spend/provider_prices.h"
#include "core/text/local_time.h"
#include "core/text/text.h"
#include "platform/audio_output.h"
#include "platform/secret_store.h"

#include "app/testing/desktop_test_support.h"
#include "app/testing/x11_input.h"
#include <X11/keysym.h>


namespace kestro::desktop_test {


using testing::FakeAccountService;
using testing::FakeChunk;
using testing::FakeResponse;
using testing::FakeMessagesApi;
using testing::SseScript;
using testing::RunningKestro;
using testing::Snapshots;
using testing::waitUntil;
using testing::waitForTrayIcon;
using testing::kSanitizedSlowdown;
using testing::XDesktop;
using testing::XWindowInfo;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// ---- Helpers --------------------------------------------------------------------------------

constexpr unsigned long kDesktopColour = 0x5a7a9a;

inline std::vector<Json> jsonLines(const std::filesystem::path& file) {
  std::vector<Json> out;
  for (const std::string& line : text::split(fs::readFile(file).value_or(""), '\n')) {
    if (auto j = Json::parse(line, nullptr, false); !j.is_discarded()) out.push_back(j);
  }
  return out;
}

// A whole-hour time zone (for the program's TZ) in which it is `hour` o'clock at `now`.
inline QString zoneAtHour(int hour, std::chrono::system_clock::time_point now) {
  int offset = (hour - text::localTime(now, "UTC").hour + 24) % 24;
  if (offset > 12) offset -= 24;
  return QStringLiteral("Etc/GMT%1%2").arg(QLatin1String(offset > 0 ? "-" : "+")).arg(std::abs(offset));
}

inline std::vector<Json> receiptsOf(const std::filesystem::path& home, const std::string& kind) {
  std::vector<Json> out;
  for (const Json& r : jsonLines(home / "receipts.jsonl"))
    if (r.value("kind", "") == kind) out.push_back(r);
  return out;
}

using testing::play;
using testing::say;

// What the walkthrough's steps tell the user to do (their gsettings command, which the session's
// accessibility bus follows): the desktop's assistive technologies switched on, or off again.
inline void switchAssistiveTechnologies(bool on) {
  QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Set"));
  set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
  QDBusConnection::sessionBus().call(set);
}

// The realtime model answers aloud on `conversation`: its caption, then `seconds` of a 440 Hz
// tone in 40 ms pieces of 24 kHz audio, then the end of the response with its usage.
inline void answerAloud(testing::FakeRealtimeServer& voice, std::size_t conversation, const std::string& transcript,
                        int seconds = 2) {
  voice.send(conversation, {{"type", "response.created"}, {"response", {{"id", "resp_1"}, {"status", "in_progress"}}}});
  voice.send(conversation, {{"type", "response.output_audio_transcript.delta"}, {"delta", transcript}});
  for (int piece = 0; piece < seconds * 25; ++piece) {
    std::string pcm(960 * 2, '\0');
    for (int i = 0; i < 960; ++i) {
      const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * (piece * 960 + i) / 24000.0));
      pcm[2 * i] = static_cast<char>(v & 0xFF);
      pcm[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    voice.send(conversation, {{"type", "response.output_audio.delta"}, {"delta", encoding::base64Encode(pcm)}});
  }
  voice.send(conversation, {{"type", "response.output_audio_transcript.done"}, {"transcript", transcript}});
  voice.send(conversation,
             {{"type", "response.done"}, {"response", {{"status", "completed"}, {"usage", testing::FakeRealtimeReply().usage}}}});
}

// Waits until nothing new was heard at the sink for `quiet` (the assistant stopped talking).
inline bool waitForQuiet(const testing::MonitorRecorder& sink, std::chrono::milliseconds quiet) {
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

// The program's environment for live conversations with `voice`.
inline std::map<QString, QString> conversationsWith(const testing::FakeRealtimeServer& voice) {
  return {{QStringLiteral("KESTRO_TEST_REALTIME_HOST"), QString::fromStdString(voice.host())}};
}

// The agent's model answering in words, or calling one tool.
inline FakeResponse agentSays(const std::string& words) {
  return FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {words}).end());
}
inline FakeResponse agentCalls(const std::string& id, const std::string& name, const Json& input) {
  return FakeMessagesApi::streamed(
      SseScript().messageStart().toolUseBlock(0, id, name, {input.dump()}).messageDelta("tool_use").messageStop());
}

// The agent's next step toward pressing the button "Send", from the words of its conversation
// so far: a press of the button as the latest snapshot lists it, else a snapshot; none once the
// press is done.
inline std::optional<FakeResponse> stepTowardPressingSend(const std::string& results) {
  if (results.find("Pressed 'Send'") != std::string::npos) return std::nullopt;
  const std::size_t button = results.rfind(": button 'Send'");
  const std::size_t id = results.rfind("snapshot_id ");
  if (button != std::string::npos && id != std::string::npos) {
    const std::size_t line = results.rfind('\n', button);
    const std::string index = text::trimmed(results.substr(line + 1, button - line - 1));
    const std::string snapshot = results.substr(id + 12, results.find_first_of(" )\n", id + 12) - id - 12);
    return agentCalls("press", "screen_act", {{"snapshot_id", snapshot}, {"index", std::stoi(index)}, {"action", "press"}});
  }
  return agentCalls("snap", "screen_snapshot", Json::object());
}

// A reply streamed in three pieces 300 ms apart.
inline FakeResponse threeChunks(const SseScript& script) {
  std::vector<FakeChunk> chunks = script.chunks(1, 0ms);
  std::string all;
  for (const auto& c : chunks) all += c.data;
  const std::size_t third = (all.size() + 2) / 3;
  std::vector<FakeChunk> out;
  for (std::size_t at = 0; at < all.size(); at += third) out.push_back({all.substr(at, third), 300ms});
  return FakeMessagesApi::streamed(std::move(out));
}

// What the program answered the realtime model's call `callID` with in that conversation, once it
// has (empty when it has not within `bound`).
inline std::string realtimeCallAnswer(testing::FakeRealtimeServer& voice, std::size_t conversation,
                                      const std::string& callID, std::chrono::milliseconds bound) {
  std::string told;
  waitUntil([&] {
    for (const Json& e : voice.connection(conversation).eventsOfType("conversation.item.create"))
      if (e["item"].value("type", "") == "function_call_output" && e["item"].value("call_id", "") == callID)
        told = e["item"].value("output", "");
    return !told.empty();
  }, bound);
  return told;
}

// The realtime model hands `task` to the agent (delegate_to_agent); what the program answers the
// call with (empty when it has not within `bound`).
inline std::string delegateToAgent(testing::FakeRealtimeServer& voice, std::size_t conversation,
                                   const std::string& callID, const std::string& task,
                                   std::chrono::milliseconds bound) {
  voice.send(conversation, {{"type", "response.output_item.done"},
                            {"item", {{"type", "function_call"}, {"name", "delegate_to_agent"}, {"call_id", callID},
                                      {"arguments", Json{{"task", task}}.dump()}}}});
  return realtimeCallAnswer(voice, conversation, callID, bound);
}

// The words of every message of a Messages API request (the agent hands tool results back in
// its own turns), in order.
inline std::string conversationText(const Json& body) {
  std::string out;
  for (const Json& message : body["messages"]) {
    const Json& content = message["content"];
    if (content.is_string()) out += content.get<std::string>() + "\n";
    if (content.is_array())
      for (const Json& block : content) {
        if (block.value("type", "") == "text") out += block.value("text", "") + "\n";
        if (block.value("type", "") == "tool_result") out += block["content"].dump() + "\n";
      }
  }
  return out;
}

// The keyring's account session (one the fake issued, far from expiry) and own Anthropic key
// (and realtime key, where given); own-key mode, the walkthrough at `onboardingVersion`, the
// account service at the fake. For the program that will run with `home`.
inline void signInForTheProgram(const std::filesystem::path& home, FakeAccountService& account, int onboardingVersion,
                                const std::string& realtimeKey) {
  const std::string accountBase = account.baseURL();
  auto secrets = platform::makeSecretServiceStore();
  KeychainStore keychain(*secrets);
  const auto tokens = account.issueSession("u1");
  ManagedSession session{tokens.accessToken, tokens.refreshToken, "u1", "ann@example.com",
                         std::chrono::system_clock::now() + std::chrono::hours(24 * 365)};
  ASSERT_TRUE(keychain.save(KeychainStore::Slot::kestroSession, *session.encodeKeychainString()));
  ASSERT_TRUE(keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test-key"));
  // The keyring outlives one test: a realtime key only where this one gives it.
  if (!realtimeKey.empty()) ASSERT_TRUE(keychain.save(KeychainStore::Slot::brain, realtimeKey));
  else keychain.remove(KeychainStore::Slot::brain);
  UserDefaults defaults(home / "defaults.json");
  defaults.setInteger("Kestro.onboardingVersion", onboardingVersion);
  defaults.setString("Kestro.llmAccessMode", "byok");
  defaults.setString("Kestro.kestroAPIBaseURL", accountBase);
}

// The notch panel of process `pid`: its 516-wide window.
inline std::optional<XWindowInfo> notchPanelOf(XDesktop& x, long pid) {
  for (const auto& w : x.windowsOf(pid))
    if (w.frame.width() == 516 && w.frame.height() >= 300) return w;
  return std::nullopt;
}

class KestroOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION_AND_BUS();
    testing::ensureCoreApplication();
    if (!testing::DesktopTray::installed()) GTEST_SKIP() << "trayer is not installed";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(testing::kestroProgramPath()))) << testing::kestroProgramPath();
    // The program's sound goes to this process's own server (never to a desktop's).
    auto& pulse = testing::PrivatePulseAudio::shared();
    if (!pulse.isRunning()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
    home_ = std::filesystem::path(homeDir_.path().toStdString());
    // The tray: trayer docks icons at the top right.
    tray_.start();
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s)) << "trayer did not take the tray";
  }

  // The keyring's account session and own Anthropic key (signInForTheProgram).
  void prepareAccount(FakeAccountService& account, int onboardingVersion = 4, const std::string& realtimeKey = {}) {
    signInForTheProgram(home_, account, onboardingVersion, realtimeKey);
  }

  // The test's own desktop, painted, with XTest's input, and Kestro on it signed in with the fake
  // account service and reaching the fake model API.
  struct Desktop {
    FakeMessagesApi api;
    FakeAccountService account;
    Snapshots snapshots;
    XDesktop x;
    testing::XTestInput input;
    std::optional<RunningKestro> kestro;
    long pid = 0;
  };
  // Signs in (prepareAccount), starts Kestro on `desktop` and waits for its tray icon.
  void launchOn(Desktop& desktop, int onboardingVersion = 4) {
    ASSERT_NO_FATAL_FAILURE(prepareAccount(desktop.account, onboardingVersion));
    ASSERT_TRUE(desktop.x.isOpen());
    desktop.x.paintBackground(kDesktopColour);
    desktop.kestro.emplace(home_, &desktop.api, desktop.snapshots.folder());
    ASSERT_TRUE(desktop.kestro->started());
    desktop.pid = desktop.kestro->pid();
    ASSERT_TRUE(waitForTrayIcon(desktop.x, desktop.pid))
        << desktop.kestro->standardError().toStdString();
  }

  std::optional<XWindowInfo> panelOf(XDesktop& x, long pid) { return notchPanelOf(x, pid); }
  // Whether the keyboard is in a window of process `pid`.
  static bool hasKeyboard(XDesktop& x, testing::XTestInput& input, long pid) {
    for (const auto& w : x.windowsOf(pid))
      if (w.id == input.focusWindow()) return true;
    return false;
  }
  // The walkthrough window (520 × 560), while it shows.
  std::optional<XWindowInfo> walkthroughOf(XDesktop& x, long pid) {
    for (const auto& w : x.windowsOf(pid))
      if (w.viewable && w.frame.size() == QSize(520, 560)) return w;
    return std::nullopt;
  }
  // Pixels of a clear green in the middle of a picture of the walkthrough: the keycaps of a
  // gesture page that heard its gesture, or an allowed permission.
  static int greenPixels(const QImage& walkthrough) {
    int green = 0;
    for (int y = 100; y < 200; ++y)
      for (int x0 = 150; x0 < 370; ++x0) {
        const QColor c = walkthrough.pixelColor(x0, y);
        if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) ++green;
      }
    return green;
  }
  std::optional<XWindowInfo> trayIconOf(XDesktop& x, long pid) { return testing::trayIconOf(x, pid); }
  // Opens the tray icon's menu with a click.
  void openTrayMenu(XDesktop& x, long pid, testing::XTestInput& input) {
    ASSERT_TRUE(testing::TrayMenu(x, pid, input).open())
        << "the tray menu did not open\n" << testing::desktopState(x, input, pid);
  }
  // Opens the tray icon's menu and picks its `entry`-th entry (from 1) by keys.
  void chooseFromTrayMenu(XDesktop& x, long pid, testing::XTestInput& input, int entry) {
    ASSERT_TRUE(testing::TrayMenu(x, pid, input).choose(entry))
        << "the tray menu did not open, or stayed open\n" << testing::desktopState(x, input, pid);
  }
  // Signs in through the sign-in window at `window`, in its first-time face: "I already have an
  // account" (the quiet link under the page's button), then the address and the password, each
  // ended with Return. The page with the two fields is saved as `pageName` when one is given.
  void signInThrough(testing::XTestInput& input, const QRect& window, const std::string& email,
                     const std::string& password, Snapshots* snapshots = nullptr, const char* pageName = nullptr) {
    input.click(window.center().x(), window.top() + 214);
    testing::processEventsFor(500ms);
    if (snapshots && pageName) snapshots->save(pageName);
    input.typeText(email, [] { testing::processEventsFor(15ms); });
    input.tap(XK_Return);
    testing::processEventsFor(100ms);
    input.typeText(password, [] { testing::processEventsFor(15ms); });
    input.tap(XK_Return);
  }
  void typeText(testing::XTestInput& input, const std::string& words) {
    for (char c : words) {
      const KeySym sym = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
      input.tap(sym);
      testing::processEventsFor(15ms);
    }
  }
  static std::string callAnswer(testing::FakeRealtimeServer& voice, std::size_t conversation, const std::string& callID,
                                std::chrono::milliseconds bound) {
    return realtimeCallAnswer(voice, conversation, callID, bound);
  }
  void doubleTap(testing::XTestInput& input, KeySym key) {
    input.tap(key);
    testing::processEventsFor(120ms);
    input.tap(key);
  }

  QTemporaryDir homeDir_;
  std::filesystem::path home_;
  testing::DesktopTray tray_;
};


}  // namespace kestro::desktop_test
