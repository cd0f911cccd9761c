// The listening path against the real things. On this process's private PulseAudio server (its
// null sink's monitor is the default source): flite's speech played into the sink is heard by
// the microphone, recognised by PocketSphinx with Debian's en-us model and submitted once as a
// command. Inside the private X desktop (voice_app_x11): an XTest double tap of the left Alt key
// starts a session through the real keyboard tap.

#include <gtest/gtest.h>

#include <QObject>
#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <mutex>
#include <optional>

#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/testing/event_loop.h"
#include "app/testing/private_pulse_audio.h"
#include "app/testing/sanitized_build.h"
#include "app/testing/temp_home.h"
#include "app/testing/test_speech.h"
#include "app/testing/x11_session.h"
#include "app/voice/mic_permission.h"
#include "app/voice/recording_command_session.h"
#include "app/voice/speech_log.h"
#include "app/voice/tap_wake_monitor.h"
#include "app/voice/wake_speech_coordinator.h"
#include "core/testing/spoken_commands.h"
#include "core/voice/wake_word_filter.h"
#include "platform/audio_input.h"
#include "platform/audio_output.h"
#include "platform/key_tap.h"
#include "platform/linux/deferred_speech_recognizer.h"
#include "platform/linux/x11_key_tap.h"
#include "platform/speech_recognizer.h"
#include "platform/system_audio.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

namespace kestro {
namespace {

using testing::waitUntil;

TEST(ListeningOnPulseAudio, SpokenCommandGivesPartialsThenOneSubmittedCommand) {
  auto& pulse = testing::PrivatePulseAudio::shared();
  if (!pulse.isRunning()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
  const auto& speech = testing::speechWave("please turn on the lights in the kitchen");
  if (!speech.ok()) GTEST_SKIP() << "no test speech: " << speech.error;
  testing::ensureCoreApplication();
  testing::TempHome home;

  auto recognizer = platform::makeSystemSpeechRecognizer();
  auto input = platform::makeSystemAudioInput();
  auto systemAudio = platform::makeSystemAudio();
  UserDefaults defaults(home.path() / "defaults.json");
  QObject context;
  QtScheduler scheduler(&context);
  MicPermission mic(*systemAudio);
  RecordingCommandSession session;
  // As the session model does: a submitted command starts the model turn.
  session.onSubmit = [&] { session.set(true, HUDState::thinking); };
  {
    WakeSpeechCoordinator coordinator(
        session, {scheduler, Clock::system(), *input, *recognizer, *systemAudio, defaults,
                  [&mic](std::function<void(bool)> answer) { mic.requestIfNeeded(std::move(answer)); },
                  WakeSpeechCoordinator::mainQueueOf(&context), WakeSpeechCoordinator::audioQueue()});
    coordinator.start(true);
    ASSERT_TRUE(waitUntil([&] { return recognizer->authorizationStatus() != platform::SpeechAuthorization::notDetermined; }));
    testing::processEventsFor(std::chrono::milliseconds(50));
    if (!coordinator.speechAuthorized()) GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed";
    coordinator.followSession();
    session.set(true, HUDState::listening);
    ASSERT_TRUE(waitUntil([&] { return coordinator.engineIsRunning() && coordinator.hasRecognitionTask(); }));

    auto output = platform::makeSystemAudioOutput(platform::AudioFormat{speech.sampleRate, 1});
    ASSERT_FALSE(output->start());
    std::vector<float> said(speech.sampleRate / 2, 0.0f);
    said.insert(said.end(), speech.samples.begin(), speech.samples.end());
    output->enqueue(said);
    ASSERT_TRUE(waitUntil([&] { return !session.submitted.empty(); }, std::chrono::seconds(30)))
        << "heard: " << (session.transcriptWrites.empty() ? "nothing" : session.transcriptWrites.back());
    testing::processEventsFor(std::chrono::milliseconds(1500));

    ASSERT_EQ(session.submitted.size(), 1u);
    // Partials came first, growing into the command; the command has a few words.
    std::size_t partials = 0;
    for (const auto& write : session.transcriptWrites) partials += write.empty() ? 0 : 1;
    EXPECT_GE(partials, 2u);
    const std::string& command = session.submitted[0];
    EXPECT_GE(std::count(command.begin(), command.end(), ' '), 1) << command;
    EXPECT_FALSE(coordinator.hasRecognitionTask());  // the session moved on to thinking
    EXPECT_TRUE(coordinator.engineIsRunning());
    session.set(false, HUDState::idle);
    EXPECT_FALSE(coordinator.engineIsRunning());
  }
  SpeechLog::flush();
}

// The stock pocketsphinx tool reading a WAV file (its default configuration, the same model),
// started at once and read when done; absent when the tool is not installed.
std::unique_ptr<QProcess> startStockRecognition(const std::filesystem::path& wav) {
  if (QStandardPaths::findExecutable(QStringLiteral("pocketsphinx_continuous")).isEmpty()) return nullptr;
  auto tool = std::make_unique<QProcess>();
  tool->start(QStringLiteral("pocketsphinx_continuous"),
              {QStringLiteral("-infile"), QString::fromStdString(wav.string()), QStringLiteral("-logfn"),
               QStringLiteral("/dev/null")});
  return tool;
}

// The system's recogniser, with a record of the final result of every task (the listener has
// submitted its command by then and no longer looks).
class FinalsRecordingRecognizer final : public platform::SpeechRecognizer {
 public:
  explicit FinalsRecordingRecognizer(std::unique_ptr<platform::SpeechRecognizer> inner) : inner_(std::move(inner)) {}
  platform::SpeechAuthorization authorizationStatus() const override { return inner_->authorizationStatus(); }
  void requestAuthorization(std::function<void(platform::SpeechAuthorization)> answer) override {
    inner_->requestAuthorization(std::move(answer));
  }
  bool isAvailable() const override { return inner_->isAvailable(); }
  bool supportsOnDeviceRecognition() const override { return inner_->supportsOnDeviceRecognition(); }
  void prepare() override { inner_->prepare(); }
  std::shared_ptr<platform::SpeechRecognitionTask> startTask(ResultHandler handler) override {
    return inner_->startTask([this, handler = std::move(handler)](std::optional<platform::SpeechRecognitionResult> result,
                                                                  std::optional<platform::SpeechRecognitionError> error) {
      if (result && result->isFinal) {
        std::lock_guard lock(mutex_);
        finals_.push_back(result->text);
      }
      handler(std::move(result), std::move(error));
    });
  }
  std::vector<std::string> finals() {
    std::lock_guard lock(mutex_);
    return finals_;
  }

 private:
  std::unique_ptr<platform::SpeechRecognizer> inner_;
  std::mutex mutex_;
  std::vector<std::string> finals_;
};

// Spoken commands said by flite's "slt" voice, played into the private PulseAudio server's sink
// and heard through the real microphone path: the sink's monitor as the microphone (44.1 kHz
// stereo), the listener's buffers, downmix and hand-over, PocketSphinx with Debian's en-us model,
// and the submit of the command. Answers and interruptions are submitted word for word; what the
// recogniser made of the rest stays near what the stock pocketsphinx tool reads from the same
// audio (the capture's alignment varies from run to run, and a word or two with it; on the whole
// set, fed the same way every time, PocketSphinx.ReadsTheSpokenCommandsAtLeastAsWellAsTheStockTool
// holds it to no more errors). The set is split in four (separate test entries, each with its
// own sound server) to keep each short.
class SpokenCommandsOnPulseAudio : public ::testing::Test {
 protected:
  void heardAsSaid(std::size_t from, std::size_t to) {
    auto& pulse = testing::PrivatePulseAudio::shared();
    if (!pulse.isRunning()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
    testing::ensureCoreApplication();
    testing::TempHome home;
    std::unique_ptr<platform::SpeechRecognizer> system = platform::makeSystemSpeechRecognizer();
    const auto* deferred = dynamic_cast<const platform::DeferredSpeechRecognizer*>(system.get());
    auto recognizer = std::make_unique<FinalsRecordingRecognizer>(std::move(system));
    auto input = platform::makeSystemAudioInput();
    auto systemAudio = platform::makeSystemAudio();
    UserDefaults defaults(home.path() / "defaults.json");
    QObject context;
    QtScheduler scheduler(&context);
    // The session stays in listening after a submit until the final has come (the test then
    // moves it on itself): moving on at once would cancel the recognition before its final.
    RecordingCommandSession session;
    WakeSpeechCoordinator coordinator(
        session, {scheduler, Clock::system(), *input, *recognizer, *systemAudio, defaults,
                  [](std::function<void(bool)> answer) { answer(true); }, WakeSpeechCoordinator::mainQueueOf(&context),
                  WakeSpeechCoordinator::audioQueue()});
    coordinator.start(true);
    ASSERT_TRUE(waitUntil([&] { return recognizer->authorizationStatus() != platform::SpeechAuthorization::notDetermined; }));
    testing::processEventsFor(std::chrono::milliseconds(50));
    if (!coordinator.speechAuthorized()) GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed";
    // The model loads when a session first listens, and the first command's audio waits for it
    // (the recogniser's own tests, and the test above, hold that it hears all of it). Here every
    // command is timed from a loaded model: a sanitized build on a busy machine took longer over
    // the load than a command is given to be heard.
    ASSERT_NE(deferred, nullptr);
    recognizer->prepare();
    ASSERT_TRUE(waitUntil([&] { return deferred->isLoaded(); }, std::chrono::seconds(60) * testing::kSanitizedSlowdown))
        << "the speech model did not load";
    coordinator.followSession();
    testing::WordErrors submitted, recognised, stock;
    bool stockKnown = true;
    std::vector<std::pair<std::size_t, std::unique_ptr<QProcess>>> stockRuns;
    const auto& commands = testing::spokenCommands();
    for (std::size_t i = from; i < to && i < commands.size(); ++i) {
      const testing::SpokenCommand& command = commands[i];
      const testing::FliteSpeech speech = testing::fliteSay(command.text);
      if (!speech.ok()) GTEST_SKIP() << "no test speech: " << speech.error;
      // Half a second of silence first: a new stream makes the sound server rewind the sink, and
      // its monitor may skip a moment at the start.
      std::vector<float> said(static_cast<std::size_t>(speech.sampleRate / 2), 0.0f);
      said.insert(said.end(), speech.samples.begin(), speech.samples.end());
      said.insert(said.end(), static_cast<std::size_t>(speech.sampleRate * 3 / 10), 0.0f);
      const auto wav = home.path() / ("command-" + std::to_string(i) + ".wav");
      ASSERT_TRUE(testing::writeWave(wav, said, speech.sampleRate));

      session.set(true, HUDState::listening);
      ASSERT_TRUE(waitUntil([&] { return coordinator.engineIsRunning() && coordinator.hasRecognitionTask(); }));
      const std::size_t submittedBefore = session.submitted.size();
      const std::size_t writesBefore = session.transcriptWrites.size();
      const std::size_t finalsBefore = recognizer->finals().size();
      // The user speaks: paplay plays the command into the sink with the sound server's own
      // generous buffering, so that a busy machine never puts a gap into a word.
      QProcess speaker;
      speaker.start(QStringLiteral("paplay"), {QString::fromStdString(wav.string())});
      ASSERT_TRUE(speaker.waitForStarted(10000)) << "paplay (Debian's pulseaudio-utils) did not start";
      // A wake phrase alone is never submitted: what it was heard as is the last transcript.
      const bool wakeOnly = WakeWordFilter::strip(command.text).empty();
      std::string heard;
      if (wakeOnly) {
        ASSERT_TRUE(waitUntil([&] { return speaker.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
        testing::processEventsFor(std::chrono::milliseconds(1500));
        for (std::size_t w = writesBefore; w < session.transcriptWrites.size(); ++w)
          if (!session.transcriptWrites[w].empty()) heard = session.transcriptWrites[w];
      } else {
        EXPECT_TRUE(waitUntil([&] { return session.submitted.size() > submittedBefore; }, std::chrono::seconds(30)))
            << command.text;
        if (session.submitted.size() > submittedBefore) heard = session.submitted.back();
      }
      waitUntil([&] { return speaker.state() == QProcess::NotRunning; }, std::chrono::seconds(30));
      // The final the submit's end of audio brings (a wake phrase alone has none: its transcript).
      std::string final = heard;
      if (!wakeOnly && waitUntil([&] { return recognizer->finals().size() > finalsBefore; }, std::chrono::seconds(30)))
        final = recognizer->finals().back();
      session.set(true, HUDState::thinking);
      submitted += testing::wordErrors(command.text, heard);
      recognised += testing::wordErrors(command.text, final);
      if (command.mustBeExact) EXPECT_EQ(testing::wordsOf(heard), testing::wordsOf(command.text)) << heard;
      RecordProperty("command_" + std::to_string(i),
                     std::string(command.text) + " -> submitted: " + heard + "; recognised: " + final);
      if (auto tool = startStockRecognition(wav)) stockRuns.emplace_back(i, std::move(tool));
      else stockKnown = false;
    }
    for (auto& [i, tool] : stockRuns) {
      if (tool->state() != QProcess::NotRunning) tool->waitForFinished(60000);
      if (tool->state() != QProcess::NotRunning || tool->exitStatus() != QProcess::NormalExit) {
        stockKnown = false;
        continue;
      }
      const std::string byTool = tool->readAllStandardOutput().trimmed().toStdString();
      stock += testing::wordErrors(commands[i].text, byTool);
      RecordProperty("stock_tool_" + std::to_string(i), byTool);
    }
    session.set(false, HUDState::idle);
    RecordProperty("word_errors", "submitted " + std::to_string(submitted.errors) + ", recognised " +
                                      std::to_string(recognised.errors) + ", stock tool " +
                                      std::to_string(stock.errors) + " of " + std::to_string(recognised.words));
    if (stockKnown)
      EXPECT_LE(recognised.errors, stock.errors + 2) << recognised.errors << " word errors in " << recognised.words
                                                     << " words; the stock tool made " << stock.errors;
    // What went out may be an earlier hypothesis than the final on a busy machine, but barely.
    EXPECT_LE(submitted.errors, recognised.errors + 2) << "submitted with " << submitted.errors << " word errors";
    SpeechLog::flush();
  }
};

TEST_F(SpokenCommandsOnPulseAudio, AnswersAndInterruptions) { heardAsSaid(0, 5); }
TEST_F(SpokenCommandsOnPulseAudio, ShortCommandsAndQuestions) { heardAsSaid(5, 10); }
TEST_F(SpokenCommandsOnPulseAudio, LongerCommands) { heardAsSaid(10, 16); }
TEST_F(SpokenCommandsOnPulseAudio, MoreCommandsAndWakePhrases) { heardAsSaid(16, 21); }

TEST(TapWakeMonitorOnX11, AnXTestDoubleTapOfTheLeftAltKeyStarts) {
  // The gesture's time is the monitor's clock, moved by hand between the keys once each has
  // arrived: on a busy machine the keys may arrive bunched, which is no user's double tap.
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  auto keys = platform::makeSystemKeyTapService();
  ASSERT_TRUE(keys->isTrusted()) << keys->untrustedReason().value_or("");
  ManualScheduler scheduler;
  int starts = 0;
  std::vector<WakeGesture> gestures;
  TapWakeMonitor monitor({scheduler, scheduler.clock(), *keys, nullptr, nullptr, false}, [&] { ++starts; }, [] {});
  monitor.onGestureObserved = [&](WakeGesture g) { gestures.push_back(g); };
  monitor.start();
  ASSERT_TRUE(monitor.hasWakeTap());

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
  auto key = [&](bool down) {
    const auto before = monitor.deliveredFlagsChangedCount();
    XTestFakeKeyEvent(display, alt, down ? True : False, CurrentTime);
    XSync(display, False);
    return waitUntil([&] { return monitor.deliveredFlagsChangedCount() == before + 1; });
  };
  ASSERT_TRUE(key(true));
  scheduler.advance(0.08);
  ASSERT_TRUE(key(false));
  scheduler.advance(0.15);
  ASSERT_TRUE(key(true));
  scheduler.advance(0.08);
  ASSERT_TRUE(key(false));
  scheduler.advance(1.0);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(gestures, (std::vector<WakeGesture>{WakeGesture::optionSingle, WakeGesture::optionSingle,
                                                WakeGesture::optionDouble}));
  XCloseDisplay(display);
}

TEST(TapWakeMonitorOnX11, AKeyboardStreamThatStopsDeliveringIsNoticedAndRestarted) {
  // The server stops the wake tap's RECORD context; the keyboard's modifier changes go on and the
  // server counts them, the tap delivers nothing. The next watchdog tick restarts the capture,
  // and the new tap hears the keys again.
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  auto keys = platform::makeSystemKeyTapService();
  ASSERT_TRUE(keys->isTrusted()) << keys->untrustedReason().value_or("");
  ManualScheduler scheduler;
  std::vector<TapWakeMonitor::ReceiptDetail> receipts;
  TapWakeMonitor monitor({scheduler, scheduler.clock(), *keys,
                          [&](std::string_view, const TapWakeMonitor::ReceiptDetail& d) { receipts.push_back(d); },
                          nullptr, false},
                         [] {}, [] {});
  monitor.start();
  scheduler.advance(TapWakeMonitor::watchdogInterval);  // the first tick notes the counts

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  auto press = [&](KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
  };
  press(XK_Control_L);
  ASSERT_TRUE(waitUntil([&] { return monitor.deliveredFlagsChangedCount() == 2; }));

  // A tick sees nothing amiss while the tap delivers.
  scheduler.advance(TapWakeMonitor::watchdogInterval);
  EXPECT_TRUE(receipts.empty());

  // Stopped on the server, by another client.
  const std::uint32_t before = keys->flagsChangedCounter();
  ASSERT_TRUE(monitor.hasWakeTap());
  XRecordDisableContext(display, platform::recordContextOf(*monitor.wakeTap()));
  XSync(display, False);
  press(XK_Control_L);
  press(XK_Control_L);
  ASSERT_TRUE(waitUntil([&] { return keys->flagsChangedCounter() - before >= 4; }));
  testing::processEventsFor(std::chrono::milliseconds(100));
  EXPECT_EQ(monitor.deliveredFlagsChangedCount(), 2u);

  scheduler.advance(TapWakeMonitor::watchdogInterval);
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].at("outcome"), "self_healed");
  const std::string source = receipts[0].at("source");
  ASSERT_EQ(source.rfind("counter_gap system_delta=", 0), 0u) << source;
  EXPECT_GE(std::stoi(source.substr(25)), 4) << source;
  press(XK_Control_L);
  EXPECT_TRUE(waitUntil([&] { return monitor.deliveredFlagsChangedCount() == 4; }));
  XCloseDisplay(display);
}

}  // namespace
}  // namespace kestro
