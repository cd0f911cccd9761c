#pragma once
// The ear of the classic session path: one microphone and one speech recogniser turned into the
// session's live transcript, a submitted command, or a spoken yes or no for a pending
// confirmation. It listens only while the session is active and listening or awaiting a
// confirmation, never while the assistant's own voice plays (and not for 0.35 s after), and keeps
// the microphone running between the commands of one session; it stops when the session ends.
// A sentence the voice says while the session listens (why the on-device voice answers) is the
// one the user may talk over: the microphone is held meanwhile, and when the user is heard above
// the voice's echo (TalkOverDetector) the session stops the voice and the recogniser starts at
// once on what was held, from a moment before the user began.
//
//   boot      microphone access, then the microphone with echo cancellation when the machine
//             allows it (not while another process records, not on a topology where it failed
//             within the last day), else without
//   buffers   each 2,048-frame buffer on the audio queue ("com.kestro.audio"): level, near-field
//             gate, the display's 32-bar wave, one channel for the recogniser, fed while a
//             command or answer is listened for
//   results   hypotheses become the live transcript; a command is submitted 0.45 s after the
//             hypothesis stopped changing (1.5 s per window while it ends in a word that promises
//             more, and after the second such window as it stands); a yes or no answers the
//             pending confirmation once it stood for 0.6 s
//
// The application calls updateCommandListening for every change of the session's (active,
// state) pair (or followSession() does) and sets the narrator flag whenever the assistant's voice
// starts or stops. The recogniser gets ready as a session starts to listen and is released after
// a quiet spell without one. Every decision runs on the main thread; timers run on the scheduler. Lines go
// to the speech log (speech_log.h).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "core/hud/hud_state.h"
#include "core/voice/command_end_policies.h"
#include "core/voice/speech_near_field_gate.h"
#include "platform/audio_input.h"
#include "platform/speech_recognizer.h"

class QObject;

namespace kestro {

class CommandSession;
class UserDefaults;

namespace platform {
class AudioOutput;
class SystemAudio;
}  // namespace platform

class WakeSpeechCoordinator {
 public:
  using Task = std::function<void()>;

  struct Services {
    Scheduler& scheduler;
    const Clock& clock;
    platform::AudioInput& input;
    platform::SpeechRecognizer& recognizer;
    // The default input's use by others, and the output volume around echo cancellation.
    platform::SystemAudio& systemAudio;
    // The list of topologies where echo cancellation failed.
    UserDefaults& defaults;
    // Microphone access (MicPermission); the answer may come on any thread.
    std::function<void(std::function<void(bool granted)>)> requestMicAccess;
    // Runs work on the main thread later; callable from any thread.
    std::function<void(Task)> postToMain;
    // Runs the per-buffer path on the audio queue, one buffer at a time in order.
    std::function<void(Task)> runOnAudioQueue;
  };
  // postToMain onto `context`'s thread with a queued call, and a serial "com.kestro.audio" queue.
  static std::function<void(Task)> mainQueueOf(QObject* context);
  static std::function<void(Task)> audioQueue();

  static constexpr const char* speechNotAuthorizedText =
      "Turn on speech recognition: install the speech model (the Debian package pocketsphinx-en-us).";
  static constexpr const char* micRefusedText =
      "Microphone access needed for voice commands. Connect a microphone, or choose an input device in your sound "
      "settings.";
  static constexpr const char* engineFailedText =
      "Audio engine couldn't start. Try restarting Kestro or switching audio devices.";
  static constexpr const char* recognizerUnavailableText = "Speech recognizer unavailable.";
  static constexpr double narratorSettle = 0.35;
  static constexpr double restartDelay = 0.3;
  static constexpr double confirmationStable = 0.6;
  static constexpr double completePause = 0.45;
  static constexpr double incompletePause = 1.5;
  // Once nobody has listened for this long, the recogniser lets its model go (about 100 MB); the
  // next session's listening loads it again while the microphone starts.
  static constexpr double recognizerQuietSpell = 120;

  // The session must outlive the coordinator. Nothing touches the microphone yet.
  WakeSpeechCoordinator(CommandSession& session, Services services);
  // Stops recognition and the microphone; queued work finds it gone.
  ~WakeSpeechCoordinator();
  WakeSpeechCoordinator(const WakeSpeechCoordinator&) = delete;
  WakeSpeechCoordinator& operator=(const WakeSpeechCoordinator&) = delete;

  // Settles whether speech is authorised: asking (here, checking the speech model) or reading the
  // current answer. A recogniser nobody has asked yet is asked when a session first listens.
  void start(bool requestSpeechAuthorization);
  void updateCommandListening(bool active, HUDState state);
  // Calls updateCommandListening for every change of the session's pair from now on.
  void followSession();
  bool isNarratorSpeaking() const;
  void setNarratorSpeaking(bool speaking);
  // Runs `then` once the microphone runs, starting it when needed.
  void ensureAudioReady(Task then);
  // Feeds what `output` plays to the echo canceller, until the coordinator goes.
  void listenForEchoOf(const std::shared_ptr<platform::AudioOutput>& output);

  // ---- State, for the owner and tests
  bool engineIsRunning() const { return engineIsRunning_; }
  bool speechAuthorized() const { return speechAuthorized_; }
  bool bootInProgress() const { return bootInProgress_; }
  bool voiceProcessingActive() const { return voiceProcessingActive_; }
  bool hasRecognitionTask() const { return commandRecognitionTask_ != nullptr; }
  bool userTurnCaptureComplete() const;
  const std::string& latchedCommandTranscript() const { return latchedCommandTranscript_; }
  const std::string& peakCommandTranscript() const { return peakCommandTranscript_; }

  // The per-buffer path; on the audio queue (public for the benchmark).
  void handleBuffer(const std::shared_ptr<const platform::AudioInputBuffer>& buffer);

  // The text shown for a hypothesis: itself, or "…" and its last 320 characters.
  static std::string displayTranscript(const std::string& text);

 private:
  // True when speech may be listened for now. Otherwise asks the recogniser that nobody asked yet
  // (listening follows its answer), or tells the session why listening cannot start.
  bool speechReadyOrAsked();
  struct AudioPath;

  // The user talks over the voice while the session listens: the session stops it.
  void userTalkedOverVoice();
  void dropHeldSpeech();

  bool listeningState(HUDState state) const {
    return state == HUDState::listening || state == HUDState::awaitingConfirm;
  }
  void post(Task work);  // to the main thread, dropped when the coordinator is gone
  ScheduledWork after(double seconds, Task work);

  // Engine
  void bootEngine();
  bool attemptStartEngine(bool withAEC);
  void disableVoiceProcessingAndRestoreVolume();
  void stopEngine();
  void startBoot();
  void onMicAnswer(bool granted);

  // Recognition
  void startCommandRecognitionIfNeeded(bool preserveTranscript);
  void resetCommandSilenceDetector(bool preserveTranscript);
  void handleCommandSpeech(std::uint64_t generation, std::optional<platform::SpeechRecognitionResult> result,
                           std::optional<platform::SpeechRecognitionError> error);
  void decideConfirmation(const std::string& text);
  // The echo canceller runs and the assistant's voice output feeds it.
  bool cancellerHearsTheVoice() const;
  void restartCommandRecognition(double delay);
  void stopCommandRecognition();
  void cancelCommandRecognitionForRestart();
  void dropTask(bool cancel);
  static bool isNoSpeechEnd(const platform::SpeechRecognitionError& error, const std::string& normalizedMessage);

  // Capture and submit
  void latchCommandTranscript(const std::string& text);
  void noteCommandTranscriptStillGrowing();
  void scheduleCommandSubmitAfterPause();
  bool attemptSubmitCommandTranscript(int retry);
  std::string bestCommandTranscriptForSubmit() const;
  bool hasUsableCommandTranscript() const;
  void submitCapturedCommandTranscript(bool acceptedAfterStableWindows);

  CommandSession& session_;
  Services services_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<AudioPath> path_;
  std::shared_ptr<void> sessionObservation_;
  std::optional<std::pair<bool, HUDState>> followedPair_;
  std::vector<std::pair<std::weak_ptr<platform::AudioOutput>, std::uint64_t>> farEndTaps_;

  bool engineIsRunning_ = false;
  bool speechAuthorized_ = false;
  // A session asked the recogniser for its authorisation and waits for the answer.
  bool speechAskPending_ = false;
  bool bootInProgress_ = false;
  bool voiceProcessingActive_ = false;
  std::optional<float> systemVolumeBeforeVoiceProcessing_;
  std::optional<float> systemVolumeWhileDucked_;
  std::vector<Task> pendingAudioReadyCallbacks_;
  ScheduledWork narratorSettleWork_;
  ScheduledWork recognizerReleaseWork_;
  bool recognizerPrepared_ = false;  // since the last release

  std::shared_ptr<platform::SpeechRecognitionTask> commandRecognitionTask_;
  std::uint64_t taskGeneration_ = 0;
  ScheduledWork commandRestartWorkItem_;
  ScheduledWork commandStablePartialWorkItem_;
  ScheduledWork commandSubmitTimerWorkItem_;
  std::string lastCommandPartialNormalized_;
  std::string incompleteWaitCommand_;
  int incompleteWaitWindows_ = 0;
  CommandTranscriptTurnEnder commandTurnEnder_{0.55, 10};
  CommandTranscriptEndDetector commandEndDetector_{0.55, 10, 1};
  std::string peakCommandTranscript_;
  std::string latchedCommandTranscript_;
  // A new confirmation starts each time the session enters awaitingConfirm.
  std::uint64_t confirmationEpoch_ = 0;
  std::optional<HUDState> lastState_;
};

}  // namespace kestro
