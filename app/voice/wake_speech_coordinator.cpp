/*
 * Runs the microphone and the speech recogniser for a session and turns what is heard into a
 * submitted command or an answer to a confirmation. Session changes and the narrator flag decide
 * when the engine boots and when a recognition task starts or stops. Microphone buffers take a
 * separate path through AudioPath, which computes the wave, decides what is fed and holds speech
 * heard over the voice; atomics and locks in it link the two sides. Hypotheses come back tagged
 * with a task generation, are latched, and go out after a pause. Posted and delayed work checks a
 * weak token before it touches the coordinator.
 */
#include "app/voice/wake_speech_coordinator.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>

#include "app/base/serial_queue.h"
#include "app/voice/aec_topology_store.h"
#include "app/voice/command_session.h"
#include "app/voice/speech_log.h"
#include "app/voice/system_output_volume.h"
#include "core/text/text.h"
#include "core/voice/aec_topology_verdict.h"
#include "core/voice/listening_levels.h"
#include "core/voice/talk_over_detector.h"
#include "core/voice/voice_confirmation.h"
#include "core/voice/wake_word_filter.h"
#include "platform/audio_output.h"
#include "platform/system_audio.h"

namespace kestro {

using platform::AudioFormat;
using platform::AudioInputBuffer;
using platform::SpeechAuthorization;
using platform::SpeechRecognitionError;
using platform::SpeechRecognitionResult;
using BufferPtr = std::shared_ptr<const AudioInputBuffer>;

namespace {

void dbg(const std::string& message) { SpeechLog::dbg(message); }

std::string flag(bool value) { return value ? "true" : "false"; }

// A sample rate the way the platform writes a Double: "48000.0".
std::string rateText(int rate) { return std::to_string(rate) + ".0"; }

std::string fixed(double value, int decimals) { return text::fixedDecimals(value, decimals); }

// A float volume in its shortest form ("0.3").
std::string shortest(float value) {
  char text[32];
  // to_chars writes no terminating zero, so the string is built from the end it returns. If the
  // text did not fit the buffer, three fixed decimals are used instead.
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : fixed(value, 3);
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// A plain integer lets the settle deadline live in a std::atomic and be compared with the clock
// without a lock.
std::int64_t monoNanos(MonoTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

// What the per-buffer path shares with the main thread. The request and the gate have their own
// locks (never held together); the flags are atomic; the rest belongs to the audio queue.
struct WakeSpeechCoordinator::AudioPath {
  explicit AudioPath(const Clock& c) : clock(c) {}

  // A reference, not a copy. Queued buffers share the path and can keep it beyond the coordinator,
  // so the clock may be read only while `detached` is false.
  const Clock& clock;
  // Held while a buffer is handled; `detached` is set under it when the coordinator goes.
  std::mutex lifeLock;
  bool detached = false;
  std::mutex reqLock;
  // The audio queue's own reference to the running task. handle() copies it under reqLock and
  // appends after letting go, so a task dropped in between stays alive until that append returns.
  std::shared_ptr<platform::SpeechRecognitionTask> request;
  std::mutex speechGateLock;
  // Levels go in on the audio queue, while the main thread resets the gate and tells it of growing
  // transcripts; hence the lock around each use.
  SpeechNearFieldGate speechGate{12, 7.5, 3, 0.06, 40};

  std::atomic<bool> narratorSpeaking{false};
  // Set when a command is submitted. Until resetCommandSilenceDetector() clears it, no buffer is
  // fed and no hypothesis is latched.
  std::atomic<bool> captureComplete{false};
  // Nothing is fed before this monotonic time. The smallest value means there is nothing to wait
  // for, since no clock reading lies below it.
  std::atomic<std::int64_t> settleUntilNanos{std::numeric_limits<std::int64_t>::min()};
  // The session's pair as last delivered on the main thread (the audio queue never reads the
  // main-thread session itself).
  std::atomic<bool> sessionActive{false};
  std::atomic<HUDState> sessionState{HUDState::idle};
  // These flags keep a log line from repeating with each buffer: exchange(true) returns the old
  // value, so the first caller alone writes. Resets arm them again, for example when the engine
  // stops.
  std::atomic<bool> loggedDownmix{false};
  std::atomic<bool> loggedDownmixFail{false};
  std::atomic<bool> loggedFirstFeed{false};
  std::atomic<bool> loggedGateOpen{false};
  // The loudest level the assistant's voice played since the last microphone buffer (from the
  // echo canceller's far-end taps, on the output's thread).
  std::atomic<float> voicePeak{0};
  // The user talked over the voice; what they said is held until the recogniser starts.
  std::atomic<bool> talkedOver{false};
  // Guarded by reqLock: the microphone while the voice speaks as the session listens, from a
  // moment before the user began over it, and on until the recogniser takes it.
  std::deque<BufferPtr> heldSpeech;
  // The sum of the frames in heldSpeech. hold() trims by this number, so the two must change
  // together, under reqLock.
  std::size_t heldFrames = 0;

  // Audio queue only.
  double smoothedRMS = 0.04;
  std::optional<AudioFormat> monoSourceFormat;
  TalkOverDetector talkOver;
  // Whether the previous buffer was watched. handle() compares it with the present answer to find
  // the moments at which watching begins and ends.
  bool watchingTalkOver = false;

  // Hands the wave to the main thread: (bins while a session is active, the idle ripple).
  std::function<void(const ListeningLevels::Bins&, const ListeningLevels::Bins&)> publishBins;
  // Tells the main thread that the user talks over the voice.
  std::function<void()> reportTalkOver;

  void handle(const BufferPtr& buffer);
  // While the voice speaks and the session listens: the buffer is held, and judged for the user.
  void watchTalkOver(const BufferPtr& mono, double rms);
  // The caller must already hold reqLock. The mutex is not recursive, so locking it again in here
  // would deadlock.
  void hold(const BufferPtr& mono, bool trimToPreRoll);
  void updateSpeechGate(double rms);
  bool shouldFeedRecognizer(double rms, bool awaitingConfirm);
  BufferPtr downmixToMonoIfNeeded(const BufferPtr& buffer, int loudestIndex);
};

void WakeSpeechCoordinator::AudioPath::updateSpeechGate(double rms) {
  bool opened = false;
  {
    std::lock_guard lock(speechGateLock);
    const bool wasOpen = speechGate.userSpeechGateOpen();
    speechGate.process(rms);
    opened = !wasOpen && speechGate.userSpeechGateOpen();
  }
  // The change is found under the gate's lock but logged after it is released, so writing the line
  // does not keep the main thread waiting for the gate.
  if (opened && !loggedGateOpen.exchange(true)) dbg("near-field gate opened (rms=" + fixed(rms, 3) + ")");
}

// The order matters. A completed capture and the settle time block feeding in every state; after
// them, a pending confirmation or a listening session passes whatever the gate says. The
// near-field gate therefore decides only for the other states, and there it must be both
// calibrated and open.
bool WakeSpeechCoordinator::AudioPath::shouldFeedRecognizer(double, bool awaitingConfirm) {
  if (captureComplete) return false;
  if (monoNanos(clock.monotonicNow()) < settleUntilNanos) return false;
  if (awaitingConfirm) return true;
  if (sessionState == HUDState::listening) return true;
  std::lock_guard lock(speechGateLock);
  return speechGate.isCalibrated() && speechGate.userSpeechGateOpen();
}

// Gives back the same buffer when it has fewer than two channels, a new mono buffer otherwise, and
// null when the samples fall short of frames times channels: 480 frames of 2 channels need 960
// samples. The source is shared and const, so it is never changed in place.
BufferPtr WakeSpeechCoordinator::AudioPath::downmixToMonoIfNeeded(const BufferPtr& buffer, int loudestIndex) {
  const int channels = buffer->format.channelCount;
  if (channels < 2) return buffer;
  const std::size_t frames = buffer->frames;
  if (buffer->samples.size() < frames * static_cast<std::size_t>(channels)) return nullptr;
  auto out = std::make_shared<AudioInputBuffer>();
  out->format = {buffer->format.sampleRate, 1};
  out->frames = frames;
  if (!buffer->interleaved) {
    // The common case: the loudest channel as it is, one copy.
    auto channel = buffer->channel(loudestIndex);
    out->samples.assign(channel.begin(), channel.end());
    if (!loggedDownmix.exchange(true)) {
      const auto level = ListeningLevels::loudestChannel(buffer->samples, frames, channels);
      dbg(std::to_string(channels) + "ch \u2192 mono " + rateText(buffer->format.sampleRate) +
          "Hz: picked ch=" + std::to_string(loudestIndex) + " rms=" + fixed(level.rms, 4));
    }
    return out;
  }
  // Any other layout goes through a conversion that mixes the channels.
  if (!monoSourceFormat || *monoSourceFormat != buffer->format) {
    monoSourceFormat = buffer->format;
    loggedDownmix = false;
  }
  out->samples.resize(frames);
  const auto n = static_cast<std::size_t>(channels);
  // Interleaved samples lie frame by frame, so channel c of frame i is at i * n + c: with two
  // channels, frame 3 is at 6 and 7. Values of 0.2 and 0.4 there become 0.3; dividing by the
  // channel count keeps the mix within the range of its inputs.
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (std::size_t c = 0; c < n; ++c) sum += buffer->samples[i * n + c];
    out->samples[i] = sum / static_cast<float>(n);
  }
  if (!loggedDownmix.exchange(true))
    dbg("downmix (converter) " + std::to_string(channels) + "ch \u2192 mono " + rateText(buffer->format.sampleRate) +
        "Hz for recognizer");
  return out;
}

void WakeSpeechCoordinator::AudioPath::handle(const BufferPtr& buffer) {
  // A buffer still queued when the coordinator goes is dropped: the clock and the publisher it
  // would use belong to the coordinator's owner, who may be tearing them down.
  std::lock_guard life(lifeLock);
  if (detached) return;
  const int channels = buffer->format.channelCount;
  const auto loudest = ListeningLevels::loudestChannel(buffer->samples, buffer->frames, channels, buffer->interleaved);
  // The gate and the wave take in every buffer that gets this far, also while the assistant
  // speaks, because both come before the early returns below.
  updateSpeechGate(loudest.rms);

  smoothedRMS = ListeningLevels::smoothedLevel(smoothedRMS, ListeningLevels::waveLevel(loudest.rms));
  const double t = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
  // Both waves are sent, since the choice between them is made on the main thread, where the
  // session itself may be read.
  if (publishBins) publishBins(ListeningLevels::waveBins(smoothedRMS, t), ListeningLevels::idleWaveBins(t));

  std::shared_ptr<platform::SpeechRecognitionTask> target;
  {
    std::lock_guard lock(reqLock);
    target = request;
  }
  const bool awaitingConfirm = sessionState == HUDState::awaitingConfirm;
  // Nothing is fed while the assistant speaks; while it says something as the session listens,
  // the buffer is held in case the user talks over it.
  const bool watching = narratorSpeaking && sessionActive && sessionState == HUDState::listening;
  // Runs when watching begins and when it ends. The detector and the voice's peak start afresh, so
  // that levels from before do not count. Held buffers are cleared too, unless the user has talked
  // over the voice: then they must survive the end of the voice, until the recogniser takes them.
  if (watching != watchingTalkOver) {
    watchingTalkOver = watching;
    talkOver.reset();
    voicePeak = 0;
    if (!talkedOver) {
      std::lock_guard lock(reqLock);
      heldSpeech.clear();
      heldFrames = 0;
    }
  }
  if (narratorSpeaking && !watching) return;

  BufferPtr mono = buffer;
  if (channels >= 2) {
    mono = downmixToMonoIfNeeded(buffer, loudest.index);
    if (!mono) {
      if (!loggedDownmixFail.exchange(true))
        dbg("skip STT feed: could not downmix " + std::to_string(channels) + "ch tap buffer");
      return;
    }
  }
  if (watching) {
    watchTalkOver(mono, loudest.rms);
    return;
  }
  if (talkedOver) {
    // Heard over the voice: everything goes to the recogniser that is about to start.
    std::lock_guard lock(reqLock);
    // Read again under the lock, because startCommandRecognitionIfNeeded() sets the request and
    // empties the hold in one locked step. A buffer is therefore held before that step or not at
    // all; one added after it would sit there unheard.
    if (!request) {
      hold(mono, false);
      return;
    }
  }
  if (!shouldFeedRecognizer(loudest.rms, awaitingConfirm)) return;
  if (target) target->append(*mono);
  if (!loggedFirstFeed.exchange(true))
    dbg("first STT buffer appended (rms=" + fixed(loudest.rms, 4) + " ch=" + std::to_string(mono->format.channelCount) +
        ")");
}

void WakeSpeechCoordinator::AudioPath::hold(const BufferPtr& mono, bool trimToPreRoll) {
  // A little more than half a second before the user was heard above the voice (their first
  // syllable, which the detector needs a moment to tell from the echo), never more than half a
  // minute in all.
  const std::size_t rate = static_cast<std::size_t>(std::max(mono->format.sampleRate, 1));
  // At 48000 Hz the short limit is 33600 frames. With buffers of 4800 frames seven fit exactly,
  // and the eighth pushes out the oldest. The long limit is 1440000 frames at that rate.
  const std::size_t keep = trimToPreRoll ? rate * 7 / 10 : rate * 30;
  heldSpeech.push_back(mono);
  heldFrames += mono->frames;
  // The newest buffer stays even if it alone is over the limit, so the hold is never emptied by
  // trimming.
  while (heldFrames > keep && heldSpeech.size() > 1) {
    heldFrames -= heldSpeech.front()->frames;
    heldSpeech.pop_front();
  }
}

void WakeSpeechCoordinator::AudioPath::watchTalkOver(const BufferPtr& mono, double rms) {
  // Once the user has been heard over the voice, buffers are still held, now under the long limit,
  // but no longer judged, so one talk-over is reported once.
  const bool already = talkedOver;
  {
    std::lock_guard lock(reqLock);
    hold(mono, !already);
  }
  if (already) return;
  // The length of this buffer in time: 480 frames at 48000 Hz are 0.01 s. A rate of zero is raised
  // to 1 to avoid dividing by it.
  const double seconds = static_cast<double>(mono->frames) / std::max(mono->format.sampleRate, 1);
  // exchange(0) takes the peak and starts a new one in a single step, so the microphone level is
  // compared with what the voice played since the last buffer judged, and no level written
  // meanwhile by the output's thread is lost.
  if (!talkOver.process(rms, voicePeak.exchange(0), seconds)) return;
  talkedOver = true;
  dbg("the user talks over the voice (mic rms=" + fixed(rms, 3) + ", over " + fixed(talkOver.threshold(), 3) + ")");
  // This runs with lifeLock held, which the destructor also takes. The callback must therefore
  // hand its work on and return, and must not wait for the main thread.
  if (reportTalkOver) reportTalkOver();
}

// ---- Construction ------------------------------------------------------------------------

std::function<void(WakeSpeechCoordinator::Task)> WakeSpeechCoordinator::mainQueueOf(QObject* context) {
  QPointer<QObject> target(context);
  // A queued connection runs the work later in the context's thread, even when it is posted from
  // that thread, so the caller is not re-entered. If the context is already destroyed, the
  // QPointer reads null and the work is dropped.
  return [target](Task work) {
    if (QObject* object = target.data()) QMetaObject::invokeMethod(object, std::move(work), Qt::QueuedConnection);
  };
}

std::function<void(WakeSpeechCoordinator::Task)> WakeSpeechCoordinator::audioQueue() {
  auto queue = std::make_shared<SerialQueue>("com.kestro.audio");
  // The returned function owns the queue: its copies share the one queue, which lasts until the
  // last copy is gone.
  return [queue](Task work) { queue->async(std::move(work)); };
}

WakeSpeechCoordinator::WakeSpeechCoordinator(CommandSession& session, Services services)
    : session_(session), services_(std::move(services)), path_(std::make_shared<AudioPath>(services_.clock)) {
  std::weak_ptr<bool> alive = alive_;
  auto postToMain = services_.postToMain;
  CommandSession* target = &session_;
  // Captures the session's address and the weak token instead of the coordinator. The token is
  // tested inside the posted task, at the moment the session is about to be touched, because the
  // coordinator may go while the task waits.
  path_->publishBins = [alive, postToMain, target](const ListeningLevels::Bins& active,
                                                   const ListeningLevels::Bins& idle) {
    if (!postToMain) return;
    postToMain([alive, target, active, idle] {
      if (!alive.lock()) return;
      const auto& bins = target->activeSession() ? active : idle;
      target->setAudioBins(std::vector<double>(bins.begin(), bins.end()));
    });
  };
  // Capturing `this` works here because handle() makes the call under lifeLock after testing
  // `detached`, and the destructor sets `detached` under the same lock. The posted part is covered
  // by the token in post().
  path_->reportTalkOver = [this] { post([this] { userTalkedOverVoice(); }); };
}

void WakeSpeechCoordinator::userTalkedOverVoice() {
  // The report was posted, so the session may have ended or moved to another state by now. What
  // was held then belongs to no command and is dropped.
  if (!session_.activeSession() || session_.state() != HUDState::listening) {
    dropHeldSpeech();
    return;
  }
  // The voice stops for them; the narrator flag falling starts the recogniser, which hears what
  // was held first.
  session_.userTalkedOverVoice();
}

// The flag goes together with the buffers: left set, it would make handle() go on holding
// microphone buffers whenever there is no request.
void WakeSpeechCoordinator::dropHeldSpeech() {
  std::lock_guard lock(path_->reqLock);
  path_->talkedOver = false;
  path_->heldSpeech.clear();
  path_->heldFrames = 0;
}

WakeSpeechCoordinator::~WakeSpeechCoordinator() {
  *alive_ = false;
  sessionObservation_.reset();
  // Each tap keeps a bare pointer to the input, so it has to come off an output that lives on
  // after the coordinator. Outputs are held weakly here, and one that is already gone is passed
  // over.
  for (auto& [output, id] : farEndTaps_)
    if (auto o = output.lock()) o->remove(id);
  commandRestartWorkItem_.cancel();
  commandStablePartialWorkItem_.cancel();
  commandSubmitTimerWorkItem_.cancel();
  narratorSettleWork_.cancel();
  recognizerReleaseWork_.cancel();
  dropTask(/*cancel=*/true);
  if (engineIsRunning_) services_.input.stop();
  // Buffers already queued find the path detached (one being handled now is waited for).
  std::lock_guard life(path_->lifeLock);
  path_->detached = true;
}

void WakeSpeechCoordinator::post(Task work) {
  // The token is tested when the work runs, not when it is posted, so work still waiting when the
  // coordinator goes does nothing.
  std::weak_ptr<bool> alive = alive_;
  auto guarded = [alive, work = std::move(work)] {
    if (alive.lock()) work();
  };
  if (services_.postToMain) services_.postToMain(std::move(guarded));
  else services_.scheduler.after(0, std::move(guarded));
}

ScheduledWork WakeSpeechCoordinator::after(double seconds, Task work) {
  std::weak_ptr<bool> alive = alive_;
  // The caller keeps the returned handle if it wants to cancel the work. The token covers what is
  // still due after the coordinator is gone.
  return services_.scheduler.after(seconds, [alive, work = std::move(work)] {
    if (alive.lock()) work();
  });
}

bool WakeSpeechCoordinator::userTurnCaptureComplete() const { return path_->captureComplete; }

void WakeSpeechCoordinator::handleBuffer(const BufferPtr& buffer) { path_->handle(buffer); }

std::string WakeSpeechCoordinator::displayTranscript(const std::string& text) {
  // A text of 400 characters is shown as an ellipsis and its last 320; one of 320 or fewer is
  // shown whole.
  if (text::characterCount(text) > 320) return "\u2026" + text::suffix(text, 320);
  return text;
}

void WakeSpeechCoordinator::listenForEchoOf(const std::shared_ptr<platform::AudioOutput>& output) {
  if (!output) return;
  platform::AudioInput* input = &services_.input;
  std::shared_ptr<AudioPath> path = path_;
  // The tap runs on the output's thread, so it captures just the input and the shared path and
  // leaves the coordinator's main-thread members alone.
  const auto id = output->addFarEndTap([input, path](std::span<const float> samples, AudioFormat format) {
    input->feedFarEnd(samples, format);
    double sum = 0;
    for (float v : samples) sum += static_cast<double>(v) * v;
    // The root mean square of the block: samples 0.3 and -0.3 give a sum of 0.18, a mean of 0.09
    // and a level of 0.3. An empty block counts as silence and avoids a division by zero.
    const auto level = static_cast<float>(samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size())));
    float peak = path->voicePeak.load();
    // Keeps the maximum without a lock. A failed exchange reloads `peak`, so the loop ends once
    // this level is stored or a level at least as loud is there. With 0.2 stored, 0.3 replaces it
    // and a following 0.1 changes nothing. A plain store could overwrite a louder level.
    while (level > peak && !path->voicePeak.compare_exchange_weak(peak, level)) {
    }
  });
  farEndTaps_.emplace_back(output, id);
}

// ---- Listening rules ----------------------------------------------------------------------

void WakeSpeechCoordinator::start(bool requestSpeechAuthorization) {
  auto& recognizer = services_.recognizer;
  // Without a request the present status is only noted. If it is still undetermined,
  // speechReadyOrAsked() asks when a session first wants to listen.
  if (!requestSpeechAuthorization) {
    speechAuthorized_ = recognizer.authorizationStatus() == SpeechAuthorization::authorized;
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  auto postToMain = services_.postToMain;
  recognizer.requestAuthorization([this, alive, postToMain](SpeechAuthorization status) {
    Task answer = [this, alive, status] {
      // `this` is carried along but not used until the token has been tested here, since the
      // answer may arrive after the coordinator is gone.
      if (!alive.lock()) return;
      auto& r = services_.recognizer;
      dbg("authorization status = " + std::to_string(static_cast<int>(status)) + " (3 = authorized); recognizer=" +
          std::string(r.isAvailable() ? "ok" : "nil") + " available=" + flag(r.isAvailable()) +
          " onDeviceSupported=" + flag(r.supportsOnDeviceRecognition()));
      if (status != SpeechAuthorization::authorized) {
        speechAuthorized_ = false;
        // A session that listens now cannot hear: it is told and ends as every failure does.
        session_.failListening(speechNotAuthorizedText);
      } else {
        speechAuthorized_ = true;
      }
    };
    if (postToMain) postToMain(std::move(answer));
    else answer();
  });
}

void WakeSpeechCoordinator::followSession() {
  sessionObservation_ = session_.observeListeningPair([this] {
    const std::pair<bool, HUDState> pair{session_.activeSession(), session_.state()};
    // A notification that leaves the pair as it was must not start or stop anything again. The new
    // pair is stored before the call below, because that call can fail the session, and a
    // notification caused by it has to be compared with the current pair.
    if (followedPair_ == pair) return;
    followedPair_ = pair;
    updateCommandListening(pair.first, pair.second);
  });
}

void WakeSpeechCoordinator::updateCommandListening(bool active, HUDState state) {
  path_->sessionActive = active;
  path_->sessionState = state;
  // Counts entries into the confirmation state, not repeated updates within it. An answer heard
  // during confirmation 1 whose delay runs out during confirmation 2 carries the old number and is
  // ignored.
  if (state == HUDState::awaitingConfirm && lastState_ != HUDState::awaitingConfirm) ++confirmationEpoch_;
  lastState_ = state;

  if (active && !listeningState(state)) {
    // The microphone keeps running while the session lasts.
    stopCommandRecognition();
    return;
  }
  // On false there is nothing more to do here: the session has been failed, or the question is out
  // and its answer calls this method again.
  if (active && !speechReadyOrAsked()) return;
  // The recogniser loads what it needs while the microphone starts and the user begins to speak.
  if (active) {
    recognizerReleaseWork_.cancel();
    recognizerPrepared_ = true;
    services_.recognizer.prepare();
  }
  if (active && engineIsRunning_) {
    startCommandRecognitionIfNeeded(false);
    return;
  }
  if (active) {
    pendingAudioReadyCallbacks_.push_back([this] { startCommandRecognitionIfNeeded(false); });
    // The callback is queued and the flag set before startBoot(), because without a permission
    // callback or a main queue the answer arrives inside that call. onMicAnswer() then clears the
    // flag and runs what is queued. While a boot is under way, further callbacks just join the
    // list.
    if (!bootInProgress_) {
      bootInProgress_ = true;
      startBoot();
    }
    return;
  }
  stopCommandRecognition();
  // The microphone stops only when the session has really ended.
  if (!session_.activeSession() && !commandRecognitionTask_) stopEngine();
  // Nobody listens now: after a quiet spell what the recogniser loaded may go.
  recognizerReleaseWork_.cancel();
  // The wait is set only if prepare() was called since the last release. Each further update
  // without a session restarts it, and a new session cancels it, so commands in quick succession
  // keep the loaded recogniser.
  if (recognizerPrepared_) {
    recognizerReleaseWork_ = after(recognizerQuietSpell, [this] {
      recognizerPrepared_ = false;
      services_.recognizer.release();
    });
  }
}

// True means that listening may go on at once. On false the caller just returns: either the
// session has been failed here, or a question is pending whose answer resumes listening through
// updateCommandListening().
bool WakeSpeechCoordinator::speechReadyOrAsked() {
  if (speechAuthorized_) return true;
  auto& recognizer = services_.recognizer;
  if (recognizer.authorizationStatus() != SpeechAuthorization::notDetermined) {
    session_.failListening(speechNotAuthorizedText);
    return false;
  }
  // Nobody was asked yet (the walkthrough is unfinished). On this system asking prompts nobody
  // (it is the model's check), so the session that wants to listen asks, and listens on the answer.
  if (speechAskPending_) return false;
  speechAskPending_ = true;
  std::weak_ptr<bool> alive = alive_;
  auto postToMain = services_.postToMain;
  recognizer.requestAuthorization([this, alive, postToMain](SpeechAuthorization status) {
    Task answer = [this, alive, status] {
      if (!alive.lock()) return;
      // Cleared before anything else, so that a later session can ask again if the status is still
      // undetermined.
      speechAskPending_ = false;
      speechAuthorized_ = status == SpeechAuthorization::authorized;
      dbg("authorization asked on first listening: status = " + std::to_string(static_cast<int>(status)));
      const bool active = session_.activeSession();
      if (!active) return;
      if (!speechAuthorized_) {
        session_.failListening(speechNotAuthorizedText);
        return;
      }
      updateCommandListening(active, session_.state());
    };
    if (postToMain) postToMain(std::move(answer));
    else answer();
  });
  return false;
}

// Runs `then` at once if the microphone is running, otherwise after the boot. If the microphone is
// refused, the session has ended or the engine does not start, `then` is dropped without being
// called, so it must not carry work that has to happen.
void WakeSpeechCoordinator::ensureAudioReady(Task then) {
  if (!speechReadyOrAsked()) return;
  if (engineIsRunning_) {
    if (then) then();
    return;
  }
  pendingAudioReadyCallbacks_.push_back(std::move(then));
  if (!bootInProgress_) {
    bootInProgress_ = true;
    startBoot();
  }
}

void WakeSpeechCoordinator::startBoot() {
  std::weak_ptr<bool> alive = alive_;
  auto postToMain = services_.postToMain;
  auto answer = [this, alive, postToMain](bool granted) {
    Task handle = [this, alive, granted] {
      if (alive.lock()) onMicAnswer(granted);
    };
    if (postToMain) postToMain(std::move(handle));
    else handle();
  };
  // With no permission callback set, access counts as granted.
  if (services_.requestMicAccess) services_.requestMicAccess(std::move(answer));
  else answer(true);
}

void WakeSpeechCoordinator::onMicAnswer(bool granted) {
  bootInProgress_ = false;
  if (!granted) {
    pendingAudioReadyCallbacks_.clear();
    session_.failListening(micRefusedText);
    return;
  }
  if (!session_.activeSession()) {
    pendingAudioReadyCallbacks_.clear();
    dbg("audio boot skipped: session ended while mic permission was in flight");
    return;
  }
  bootEngine();
  // The list is moved out before its callbacks run, so one that queues more work does not change
  // the vector being walked. clear() brings the moved-from vector to a known empty state.
  auto callbacks = std::move(pendingAudioReadyCallbacks_);
  pendingAudioReadyCallbacks_.clear();
  // Work waiting for the microphone only makes sense when it runs.
  if (!engineIsRunning_) return;
  for (auto& callback : callbacks)
    if (callback) callback();
}

bool WakeSpeechCoordinator::isNarratorSpeaking() const { return path_->narratorSpeaking; }

void WakeSpeechCoordinator::setNarratorSpeaking(bool speaking) {
  // Only a change counts. A repeated false would otherwise set a new settle deadline and keep the
  // user unheard for longer.
  if (path_->narratorSpeaking == speaking) return;
  path_->narratorSpeaking = speaking;
  if (speaking) {
    cancelCommandRecognitionForRestart();
    return;
  }
  const auto settle = std::chrono::duration_cast<MonoTime::duration>(std::chrono::duration<double>(narratorSettle));
  // The same settle time is used twice: this deadline keeps the audio queue from feeding the tail
  // of the voice, and the timer below starts recognition once it has passed.
  path_->settleUntilNanos = monoNanos(services_.clock.monotonicNow() + settle);
  narratorSettleWork_.cancel();
  if (!session_.activeSession() || !listeningState(session_.state())) {
    dropHeldSpeech();
    return;
  }
  if (path_->talkedOver) {
    // Cut short for the user, who is speaking now: no echo tail to wait out.
    path_->settleUntilNanos = std::numeric_limits<std::int64_t>::min();
    ensureAudioReady([this] { startCommandRecognitionIfNeeded(false); });
    return;
  }
  narratorSettleWork_ = after(narratorSettle, [this] {
    // A new line from the assistant does not cancel this timer, so the narrator flag and the
    // session are looked at again when it fires.
    if (path_->narratorSpeaking || !session_.activeSession() || !listeningState(session_.state())) return;
    ensureAudioReady([this] { startCommandRecognitionIfNeeded(false); });
  });
}

// ---- Microphone ---------------------------------------------------------------------------

void WakeSpeechCoordinator::bootEngine() {
  const AudioFormat device = services_.input.deviceFormat();
  // What is remembered about echo cancellation is filed under the device's sample rate and channel
  // count, so a verdict holds for any device with the same pair.
  const std::string key = AECTopologyVerdict::key(device.sampleRate, device.channelCount);
  AECTopologyStore topologies(services_.defaults);
  bool tryEchoCancellation = true;
  if (services_.systemAudio.inputInUseElsewhere()) {
    dbg("skipping AEC: mic already in use by another app (call in progress?)");
    tryEchoCancellation = false;
  } else if (topologies.isKnownBad(key, services_.clock.now())) {
    dbg("skipping AEC: known-bad topology " + key);
    tryEchoCancellation = false;
  }
  if (tryEchoCancellation) {
    if (attemptStartEngine(true)) {
      topologies.markGood(key);
      return;
    }
    topologies.markBad(key, services_.clock.now());
    services_.input.stop();
    // The failed try may have left echo cancellation switched on and a saved volume behind. Both
    // are cleared before the plain attempt, which would otherwise start with the voice processing
    // still active.
    disableVoiceProcessingAndRestoreVolume();
  }
  if (!attemptStartEngine(false)) post([this] { session_.failListening(engineFailedText); });
}

bool WakeSpeechCoordinator::attemptStartEngine(bool withAEC) {
  SystemOutputVolume volume(services_.systemAudio);
  if (withAEC) {
    // Read before the echo canceller is switched on, because that can lower the system volume. A
    // value saved earlier is kept, since a new reading might already be the lowered one.
    if (!systemVolumeBeforeVoiceProcessing_) systemVolumeBeforeVoiceProcessing_ = volume.current();
    if (services_.input.setEchoCancellationEnabled(true)) return false;
    voiceProcessingActive_ = true;
  }
  const AudioFormat format = services_.input.bufferFormat();
  dbg("engine attempt (AEC=" + flag(withAEC) + ") tap format: " + rateText(format.sampleRate) +
      "Hz ch=" + std::to_string(format.channelCount) + " interleaved=false common=1");
  // The input's callback holds the path and not the coordinator, so a buffer delivered late meets
  // the `detached` test in handle() instead of a destroyed object.
  std::shared_ptr<AudioPath> path = path_;
  auto queue = services_.runOnAudioQueue;
  auto error = services_.input.start([path, queue](BufferPtr buffer) {
    if (queue) queue([path, buffer = std::move(buffer)] { path->handle(buffer); });
    else path->handle(buffer);
  });
  if (error) {
    dbg("engine.start() threw (AEC=" + flag(withAEC) + "): " + error->message);
    return false;
  }
  dbg("engine started OK (AEC=" + flag(withAEC) + ")");
  engineIsRunning_ = true;
  // The second of two readings. The teardown compares the volume with this one to tell whether
  // somebody has changed it since.
  if (voiceProcessingActive_) systemVolumeWhileDucked_ = volume.current();
  return true;
}

void WakeSpeechCoordinator::disableVoiceProcessingAndRestoreVolume() {
  if (voiceProcessingActive_) {
    services_.input.setEchoCancellationEnabled(false);
    voiceProcessingActive_ = false;
  }
  if (!systemVolumeBeforeVoiceProcessing_) return;
  SystemOutputVolume volume(services_.systemAudio);
  const float saved = *systemVolumeBeforeVoiceProcessing_;
  // With 0.80 saved and 0.30 read while lowered, a present volume of 0.31 goes back to 0.80. At
  // 0.50 it is more than 0.02 from the lowered reading, so it counts as the user's choice and
  // stays. Without a second reading nothing is set, but the saved value is still cleared below.
  if (systemVolumeWhileDucked_) {
    // Put back only a volume the echo cancellation lowered; one the user changed stays.
    if (auto current = volume.current();
        current && *current < saved - 0.01f && std::fabs(*current - *systemVolumeWhileDucked_) < 0.02f) {
      volume.set(saved);
      dbg("restored system output volume " + shortest(*current) + " \u2192 " + shortest(saved) +
          " after VPIO teardown");
    }
  }
  systemVolumeBeforeVoiceProcessing_.reset();
  systemVolumeWhileDucked_.reset();
}

void WakeSpeechCoordinator::stopEngine() {
  if (!engineIsRunning_) return;
  services_.input.stop();
  disableVoiceProcessingAndRestoreVolume();
  engineIsRunning_ = false;
  path_->loggedDownmix = false;
  path_->loggedDownmixFail = false;
  path_->loggedFirstFeed = false;
  dbg("engine stopped (idle, no session)");
}

// ---- Recognition --------------------------------------------------------------------------

void WakeSpeechCoordinator::startCommandRecognitionIfNeeded(bool preserveTranscript) {
  // Boot callbacks, timers and state changes all lead here, often some time after they were set
  // up, so every condition is tested again on entry.
  if (!session_.activeSession()) return;
  if (path_->narratorSpeaking) {
    dbg("command recognition blocked: narrator speaking");
    return;
  }
  const HUDState state = session_.state();
  if (!listeningState(state)) {
    dbg("command recognition blocked: state=" + std::string(rawValue(state)));
    return;
  }
  // Tested before the reset below: a second call while a task is running must not wipe the
  // transcript that task is building.
  if (commandRecognitionTask_) return;
  resetCommandSilenceDetector(preserveTranscript);
  // After a restart the new task knows nothing of the earlier words, so the caption shows the
  // longest text so far until a new hypothesis arrives.
  if (preserveTranscript && !peakCommandTranscript_.empty())
    session_.setLiveTranscript(displayTranscript(peakCommandTranscript_));
  auto& recognizer = services_.recognizer;
  if (!recognizer.isAvailable()) {
    session_.failListening(recognizerUnavailableText);
    return;
  }
  lastCommandPartialNormalized_.clear();
  dbg("command recognition starting (onDevice=" + flag(recognizer.supportsOnDeviceRecognition()) +
      " submit=timerv2 preserveTranscript=" + flag(preserveTranscript) + ")");
  // Raised before startTask(), so that a callback made from inside that call already carries the
  // current number.
  const std::uint64_t generation = ++taskGeneration_;
  std::weak_ptr<bool> alive = alive_;
  auto postToMain = services_.postToMain;
  auto task = recognizer.startTask([this, alive, postToMain, generation](std::optional<SpeechRecognitionResult> result,
                                                                        std::optional<SpeechRecognitionError> error) {
    Task handle = [this, alive, generation, result = std::move(result), error = std::move(error)] {
      if (alive.lock()) handleCommandSpeech(generation, result, error);
    };
    if (postToMain) postToMain(std::move(handle));
    else handle();
  });
  if (!task) {
    session_.failListening(recognizerUnavailableText);
    return;
  }
  {
    std::lock_guard lock(path_->reqLock);
    // The request becomes visible and the held buffers are appended under one lock. handle() needs
    // that lock to see the request, so no live buffer can reach the task ahead of the older held
    // ones.
    path_->request = task;
    // What the user said over the voice, from just before they began, is heard first, where the
    // canceller took the voice out of it; without one it is the two voices at once, which the
    // recogniser would only turn into other words: it hears the user from now on.
    if (path_->talkedOver && !path_->heldSpeech.empty() && cancellerHearsTheVoice()) {
      const int rate = std::max(path_->heldSpeech.front()->format.sampleRate, 1);
      for (const BufferPtr& held : path_->heldSpeech) task->append(*held);
      dbg("the recogniser hears first the " + fixed(static_cast<double>(path_->heldFrames) / rate, 2) +
          "s said over the voice");
    }
    // Cleared even when nothing was replayed, otherwise old speech could be played into a later
    // task.
    path_->talkedOver = false;
    path_->heldSpeech.clear();
    path_->heldFrames = 0;
  }
  commandRecognitionTask_ = std::move(task);
}

void WakeSpeechCoordinator::resetCommandSilenceDetector(bool preserveTranscript) {
  commandTurnEnder_.reset();
  commandEndDetector_.reset();
  // False begins a new command. True follows a restart in the middle of one: the words so far and
  // the count of incomplete windows carry over, while the detectors, the gate and the submit timer
  // start afresh either way.
  if (!preserveTranscript) {
    latchedCommandTranscript_.clear();
    peakCommandTranscript_.clear();
    incompleteWaitCommand_.clear();
    incompleteWaitWindows_ = 0;
  }
  path_->captureComplete = false;
  commandSubmitTimerWorkItem_.cancel();
  path_->loggedFirstFeed = false;
  path_->loggedDownmixFail = false;
  {
    std::lock_guard lock(path_->speechGateLock);
    path_->speechGate.reset();
  }
  path_->loggedGateOpen = false;
}

bool WakeSpeechCoordinator::isNoSpeechEnd(const SpeechRecognitionError& error, const std::string& normalizedMessage) {
  // The end counts as silence by its domain and code, or else by its wording. The search is for
  // lower case, so the caller must pass the message already lowercased.
  if (error.domain == platform::SpeechRecognitionErrors::noSpeechDomain &&
      error.code == platform::SpeechRecognitionErrors::noSpeechCode)
    return true;
  return normalizedMessage.find("no speech") != std::string::npos;
}

// Takes each hypothesis or error of the current task. dropTask() raises the generation, so a task
// started as number 4 that reports its cancellation when the counter stands at 5 is ignored. A
// result is handled in preference to an error that comes with it.
void WakeSpeechCoordinator::handleCommandSpeech(std::uint64_t generation,
                                                std::optional<SpeechRecognitionResult> result,
                                                std::optional<SpeechRecognitionError> error) {
  // A dropped task may still have spoken on its way out.
  if (generation != taskGeneration_) return;
  if (result) {
    const std::string& text = result->text;
    dbg("command hypothesis (final=" + flag(result->isFinal) + "): " + inQuotes(text));
    const HUDState state = session_.state();
    // The command has already gone out.
    if (state == HUDState::listening && path_->captureComplete) return;
    session_.setLiveTranscript(displayTranscript(text));
    // Only a listening session latches text. What is said to a confirmation appears in the caption
    // but is not latched as a command.
    if (state == HUDState::listening) latchCommandTranscript(text);

    if (state == HUDState::awaitingConfirm) {
      if (result->isFinal) {
        commandStablePartialWorkItem_.cancel();
        decideConfirmation(text);
        return;
      }
      const std::string normalized = normalizedForStability(text);
      if (text::characterCount(normalized) < 2) {
        commandStablePartialWorkItem_.cancel();
        lastCommandPartialNormalized_.clear();
        return;
      }
      // An unchanged partial leaves the timer running, so the answer is decided once the text has
      // stood still for the whole delay. Hearing “yes” twice lets the first wait finish; “yes but”
      // after “yes” begins a new one.
      if (normalized == lastCommandPartialNormalized_) return;
      lastCommandPartialNormalized_ = normalized;
      commandStablePartialWorkItem_.cancel();
      // The answer belongs to the confirmation pending now, and to no later one.
      const std::uint64_t epoch = confirmationEpoch_;
      commandStablePartialWorkItem_ = after(confirmationStable, [this, text, epoch] {
        if (!session_.activeSession() || session_.state() != HUDState::awaitingConfirm) return;
        if (epoch != confirmationEpoch_) return;
        commandStablePartialWorkItem_ = ScheduledWork();
        decideConfirmation(text);
      });
      return;
    }

    if (result->isFinal) {
      commandStablePartialWorkItem_.cancel();
      // Fewer than two characters give nothing to send, so a new task takes over. A longer final
      // text still waits out the pause before it is submitted.
      if (text::characterCount(text::trimmed(text)) < 2) restartCommandRecognition(restartDelay);
      else scheduleCommandSubmitAfterPause();
      return;
    }
    const std::string normalized = normalizedForStability(text);
    const double now = std::chrono::duration<double>(services_.clock.monotonicNow().time_since_epoch()).count();
    commandTurnEnder_.ingest(text, normalized, now);
    commandEndDetector_.ingest(text, normalized, now);
    lastCommandPartialNormalized_ = commandTurnEnder_.lastNormalized();
    return;
  }
  if (!error) return;
  const std::string message = text::lowercased(error->message);
  const bool isCancellation = message.find("cancel") != std::string::npos;
  const bool noSpeech = isNoSpeechEnd(*error, message);
  const bool usable = hasUsableCommandTranscript();
  const auto action = CommandRecognitionEndDecision::decide(usable, noSpeech, isCancellation);
  dbg("command recognition error: domain=" + error->domain + " code=" + std::to_string(error->code) + " \u2014 " +
      error->message + "; noSpeech=" + flag(noSpeech) + " usableTranscript=" + flag(usable) +
      " action=" + std::string(rawValue(action)));
  switch (action) {
    case CommandRecognitionEndAction::submitTranscript:
      // A transcript that looks usable can still be refused, for instance when the session awaits
      // a confirmation instead of listening. The task has ended with the error, so without a
      // restart nothing more would be heard.
      if (!attemptSubmitCommandTranscript(0)) {
        dbg("submit-on-error fell through; restarting recognition");
        restartCommandRecognition(restartDelay);
      }
      break;
    case CommandRecognitionEndAction::restartRecognition: restartCommandRecognition(restartDelay); break;
    case CommandRecognitionEndAction::ignore: break;
  }
}

// True when the engine runs, voice processing is on and at least one tapped output still exists.
// With no taps any_of returns false, so the voice is then treated as audible to the microphone.
bool WakeSpeechCoordinator::cancellerHearsTheVoice() const {
  if (!engineIsRunning_ || !voiceProcessingActive_) return false;
  return std::any_of(farEndTaps_.begin(), farEndTaps_.end(), [](const auto& tap) { return !tap.first.expired(); });
}

void WakeSpeechCoordinator::decideConfirmation(const std::string& text) {
  // The microphone may hear the assistant's own "… go ahead?" unless the echo canceller runs and
  // is fed what the assistant's voice plays: a canceller without its far end takes nothing out.
  const bool echoProne = !cancellerHearsTheVoice();
  switch (VoiceConfirmation::decide(text, echoProne)) {
    case VoiceConfirmation::Decision::affirm: session_.confirmPendingTool(); break;
    case VoiceConfirmation::Decision::deny: session_.denyPendingTool("user_denied"); break;
    // Leaves the confirmation pending, so a later hypothesis can still settle it.
    case VoiceConfirmation::Decision::ambiguous: break;
  }
}

void WakeSpeechCoordinator::dropTask(bool cancel) {
  // The generation is raised first, so that a callback made from inside cancel() is already out of
  // date and cannot start a restart or a submission.
  ++taskGeneration_;
  if (cancel && commandRecognitionTask_) commandRecognitionTask_->cancel();
  commandRecognitionTask_.reset();
  std::shared_ptr<platform::SpeechRecognitionTask> request;
  {
    std::lock_guard lock(path_->reqLock);
    // Taken out under the lock and ended outside it, so the audio queue is not held up by
    // endAudio(). From here on handle() finds no request.
    request = std::move(path_->request);
    path_->request.reset();
  }
  if (cancel && request) request->endAudio();
}

void WakeSpeechCoordinator::restartCommandRecognition(double delay) {
  // The task being replaced has ended by itself, with a final result or an error, so its
  // references are let go without cancelling it.
  dropTask(/*cancel=*/false);
  commandRestartWorkItem_.cancel();
  commandRestartWorkItem_ = after(delay, [this] {
    commandRestartWorkItem_ = ScheduledWork();
    // The session may have changed during the delay. If it still listens, recognition starts with
    // the transcript kept, so that words from before the break remain part of the command.
    if (session_.activeSession() && listeningState(session_.state()) && !path_->narratorSpeaking)
      startCommandRecognitionIfNeeded(true);
  });
}

void WakeSpeechCoordinator::stopCommandRecognition() {
  commandRestartWorkItem_.cancel();
  commandSubmitTimerWorkItem_.cancel();
  commandStablePartialWorkItem_.cancel();
  commandTurnEnder_.reset();
  commandEndDetector_.reset();
  lastCommandPartialNormalized_.clear();
  // False also forgets the latched and longest texts, so nothing of this command is left for the
  // next one.
  resetCommandSilenceDetector(false);
  dropTask(/*cancel=*/true);
  post([this] { session_.setLiveTranscript(""); });
}

// Unlike stopCommandRecognition(), this leaves the latched text, the detectors and the caption
// alone, because the session goes on while the assistant speaks.
void WakeSpeechCoordinator::cancelCommandRecognitionForRestart() {
  commandRestartWorkItem_.cancel();
  commandSubmitTimerWorkItem_.cancel();
  commandStablePartialWorkItem_.cancel();
  dropTask(/*cancel=*/true);
}

// ---- Capture and submit -------------------------------------------------------------------

void WakeSpeechCoordinator::latchCommandTranscript(const std::string& raw) {
  // Two texts are kept: the newest and the longest. If “turn on the kitchen lights” is revised to
  // “turn on the kitchen”, the first becomes the shorter text and the second keeps the longer. At
  // equal length the newer wording replaces the longest one.
  if (path_->captureComplete) return;
  const std::string trimmedText = text::trimmed(raw);
  if (text::characterCount(trimmedText) < 2) return;
  // The whole command is kept for the model; only the caption shows a long one by its tail.
  latchedCommandTranscript_ = trimmedText;
  // A recogniser that revises a long hypothesis into a shorter one does not lose the longer text.
  if (text::characterCount(normalizedForStability(trimmedText)) >=
      text::characterCount(normalizedForStability(peakCommandTranscript_)))
    peakCommandTranscript_ = latchedCommandTranscript_;
  dbg("latched command transcript: " + inQuotes(latchedCommandTranscript_) + " peak=" + inQuotes(peakCommandTranscript_));
  // The running submit timer is cancelled and a new one set with each latched hypothesis, so the
  // pause is counted from the last words heard.
  noteCommandTranscriptStillGrowing();
  scheduleCommandSubmitAfterPause();
}

void WakeSpeechCoordinator::noteCommandTranscriptStillGrowing() {
  {
    std::lock_guard lock(path_->speechGateLock);
    path_->speechGate.noteTranscriptStillGrowing();
  }
  commandSubmitTimerWorkItem_.cancel();
}

void WakeSpeechCoordinator::scheduleCommandSubmitAfterPause() {
  commandSubmitTimerWorkItem_.cancel();
  if (path_->captureComplete) return;
  if (!session_.activeSession() || session_.state() != HUDState::listening) return;
  // The wake word is taken off before judging, so hearing it alone leaves fewer than two
  // characters and gets the longer wait, as does a command that looks unfinished.
  const std::string rest = WakeWordFilter::strip(bestCommandTranscriptForSubmit());
  const bool waitLonger =
      text::characterCount(rest) < 2 || CommandTranscriptSubmitReadiness::looksIncomplete(rest);
  commandSubmitTimerWorkItem_ = after(waitLonger ? incompletePause : completePause, [this] {
    // The fired timer's handle is emptied before the attempt, because an unfinished command stores
    // a new timer in the same member; clearing it afterwards would lose that one.
    commandSubmitTimerWorkItem_ = ScheduledWork();
    attemptSubmitCommandTranscript(0);
  });
}

std::string WakeSpeechCoordinator::bestCommandTranscriptForSubmit() const {
  std::string best;
  std::size_t bestCount = 0;
  // The longest trimmed candidate wins, and a tie keeps the earlier in this order: a caption of 12
  // characters beats a latched text of 9, and a longest text of 12 does not replace it. With all
  // three empty the result is empty.
  for (const std::string* candidate : {&session_.liveTranscript(), &latchedCommandTranscript_, &peakCommandTranscript_}) {
    std::string t = text::trimmed(*candidate);
    const std::size_t count = text::characterCount(t);
    if (!t.empty() && count > bestCount) {
      best = std::move(t);
      bestCount = count;
    }
  }
  return best;
}

bool WakeSpeechCoordinator::hasUsableCommandTranscript() const {
  const std::string best = bestCommandTranscriptForSubmit();
  if (text::characterCount(best) < 2) return false;
  const std::string rest = WakeWordFilter::strip(best);
  // Stricter than attemptSubmitCommandTranscript(), which lets an unfinished-looking command
  // through after two windows; here such a command never counts as usable.
  return !rest.empty() && !CommandTranscriptSubmitReadiness::looksIncomplete(rest);
}

bool WakeSpeechCoordinator::attemptSubmitCommandTranscript(int retry) {
  // `retry` appears only in the log lines and does not affect the outcome.
  const std::string prefix = "submit attempt skipped retry=" + std::to_string(retry) + ": ";
  const bool active = session_.activeSession();
  const HUDState state = session_.state();
  if (!active || state != HUDState::listening) {
    dbg(prefix + "active=" + flag(active) + " state=" + std::string(rawValue(state)));
    return false;
  }
  if (path_->captureComplete) {
    dbg(prefix + "capture already complete");
    return false;
  }
  const std::string best = bestCommandTranscriptForSubmit();
  if (text::characterCount(best) < 2) {
    dbg(prefix + "transcript too short live=" + inQuotes(session_.liveTranscript()) +
        " latched=" + inQuotes(latchedCommandTranscript_) + " peak=" + inQuotes(peakCommandTranscript_));
    return false;
  }
  const std::string command = WakeWordFilter::strip(best);
  if (command.empty()) {
    dbg(prefix + "wake-only transcript=" + inQuotes(best));
    return false;
  }
  bool acceptedAfterStableWindows = false;
  if (CommandTranscriptSubmitReadiness::looksIncomplete(command)) {
    // For a command that looks unfinished, the first attempt sets the count to 1 and waits again.
    // If the same words are there at the next attempt, the count reaches 2 and they are accepted.
    // Any change of wording starts again at 1.
    if (command != incompleteWaitCommand_) {
      incompleteWaitCommand_ = command;
      incompleteWaitWindows_ = 1;
    } else {
      ++incompleteWaitWindows_;
    }
    if (incompleteWaitWindows_ < 2) {
      dbg(prefix + "incomplete command=" + inQuotes(command) + " peak=" + inQuotes(peakCommandTranscript_) +
          " \u2014 waiting for more speech (window " + std::to_string(incompleteWaitWindows_) + ")");
      scheduleCommandSubmitAfterPause();
      return false;
    }
    dbg("submit attempt accepted retry=" + std::to_string(retry) + ": dangling ending but transcript stable for " +
        std::to_string(incompleteWaitWindows_) + " windows \u2014 command=" + inQuotes(command));
    acceptedAfterStableWindows = true;
  } else {
    dbg("submit attempt accepted retry=" + std::to_string(retry) + ": transcript=" + inQuotes(best) +
        " command=" + inQuotes(command) + " peak=" + inQuotes(peakCommandTranscript_));
  }
  incompleteWaitCommand_.clear();
  incompleteWaitWindows_ = 0;
  submitCapturedCommandTranscript(acceptedAfterStableWindows);
  return true;
}

void WakeSpeechCoordinator::submitCapturedCommandTranscript(bool acceptedAfterStableWindows) {
  if (!session_.activeSession() || session_.state() != HUDState::listening) return;
  // Has to be read before the stored texts are cleared further down, since they are among its
  // sources.
  const std::string textToSend = text::trimmed(bestCommandTranscriptForSubmit());
  const std::string command = WakeWordFilter::strip(textToSend);
  if (text::characterCount(textToSend) < 2 || command.empty()) return;
  // The gate lets through what the window count accepted: a command that stood still for two
  // windows goes out as it is, dangling ending and all.
  if (!acceptedAfterStableWindows && CommandTranscriptSubmitReadiness::looksIncomplete(command)) {
    dbg("submit blocked at gate: incomplete command=" + inQuotes(command) + " peak=" + inQuotes(peakCommandTranscript_));
    scheduleCommandSubmitAfterPause();
    return;
  }
  const std::string peakBefore = peakCommandTranscript_;
  commandSubmitTimerWorkItem_.cancel();
  commandStablePartialWorkItem_.cancel();
  commandTurnEnder_.reset();
  commandEndDetector_.reset();
  lastCommandPartialNormalized_.clear();
  latchedCommandTranscript_.clear();
  peakCommandTranscript_.clear();
  incompleteWaitCommand_.clear();
  incompleteWaitWindows_ = 0;
  if (!path_->captureComplete) {
    // Set before endAudio(), so that buffers checked from now on are not fed and late hypotheses
    // no longer change the caption.
    path_->captureComplete = true;
    // The recogniser finishes on what it has; the request stays until recognition stops.
    std::lock_guard lock(path_->reqLock);
    if (path_->request) path_->request->endAudio();
  }
  // The session's submit call takes no text, so the live transcript is set first, to the whole
  // command and not to its shortened caption form.
  session_.setLiveTranscript(textToSend);
  dbg("submitting command transcript=" + inQuotes(textToSend) + " command=" + inQuotes(command) +
      " peak=" + inQuotes(peakBefore));
  session_.submitTranscriptToLLM();
}

}  // namespace kestro
