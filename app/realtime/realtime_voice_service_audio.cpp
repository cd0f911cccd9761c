// The conversation's audio on the main thread: bring-up and its coalescing, device changes, the
// failover to the built-in microphone, the microphone liveness watchdog, short notices, the
// microphone path's main-thread side, playback of the model's voice and push-to-talk.

#include <QLoggingCategory>
#include <qcoro/qcorofuture.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "app/logs/run_profiler.h"
#include "app/realtime/realtime_voice_service.h"
#include "app/voice/system_output_volume.h"
#include "core/realtime/realtime_client_events.h"
#include "core/text/text.h"
#include "core/voice/mic_liveness_policy.h"
#include "core/voice/playback_pre_roll.h"
#include "platform/clipboard.h"
#include "platform/system_audio.h"

namespace kestro {
namespace {

// A reply's first audio gathers in the jitter queue until this much is held. With chunks of 4800
// frames, the third brings the total to 14400 and starts playback.
constexpr std::size_t kJitterReleaseFrames = 12'000;  // 0.5 s at 24 kHz
// The wait after which a queue still short of the release mark is played anyway, once
// armJitterStaleTimer has been called.
constexpr double kJitterStaleSeconds = 0.8;
constexpr std::size_t kPreGraphLimit = 240;
// Held buffers may together hold at most a minute of the model's voice: the count alone would let
// a server's outsized deltas make the held list grow without bound.
constexpr std::size_t kPreGraphFrameLimit = 60 * 24'000;
constexpr double kNoticeSeconds = 8;
constexpr std::string_view kMicCaughtNothing = "Mic caught nothing \u2014 hold and say that again.";
constexpr std::string_view kMicStillStarting = "Mic was still starting \u2014 hold and say that again.";
constexpr std::string_view kMicNotReady = "Mic wasn't ready \u2014 hold and say that again.";

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// ---- Bring-up -----------------------------------------------------------------------------------

QCoro::Task<RealtimeVoiceService::AudioStart> RealtimeVoiceService::startAudioCoalesced(
    QPointer<RealtimeVoiceService> self) {
  if (self->audioBringUpTask_) {
    // Callers that arrive while the conversation's bring-up runs share its one outcome.
    QFuture<AudioStart> joining = *self->audioBringUpTask_;
    // The future is copied into this coroutine before waiting, because audioBringUpTask_ may be
    // reset in the meantime.
    const AudioStart joined = co_await joining;
    co_return joined;
  }
  if (self->engineRunning_) co_return AudioStart{true, std::nullopt};
  auto promise = std::make_shared<QPromise<AudioStart>>();
  promise->start();
  auto task = std::make_shared<QFuture<AudioStart>>(promise->future());
  // Stored before the bring-up is started, so a caller that arrives at the first suspension finds
  // a task to join instead of starting a second graph.
  self->audioBringUpTask_ = task;
  QCoro::Task<AudioStart> bringing = startAudioOffMain(self, self->sessionEpoch_);
  const AudioStart outcome = co_await std::move(bringing);
  // stop() forgets the task; a newer conversation's own task is not this one's to clear.
  if (self && self->audioBringUpTask_ == task) self->audioBringUpTask_.reset();
  // Settled even when the service is gone, since joiners hold the future and would otherwise wait
  // on it forever. The task slot is cleared first, so a resumed joiner doesn't find this finished
  // bring-up there.
  promise->addResult(outcome);
  promise->finish();
  co_return outcome;
}

// Brings the graph up under a fresh ticket and applies the outcome on return. The epoch is the
// caller's conversation. If that has changed by then, the new graph is torn down instead of being
// attached to whatever runs now.
QCoro::Task<RealtimeVoiceService::AudioStart> RealtimeVoiceService::startAudioOffMain(
    QPointer<RealtimeVoiceService> self, int epoch) {
  RealtimeAudioGraph& graph = self->env_.audio;
  const RealtimeAudioGraph::Ticket ticket = graph.nextTicket();
  // The capture callback owns a share of the uplink and doesn't touch the service, so microphone
  // buffers may still arrive after the service is destroyed. Each buffer carries the ticket of its
  // bring-up, the value applyBringUp stores in acceptedBringUp.
  std::shared_ptr<RealtimeMicUplink> uplink = self->uplink_;
  QFuture<RealtimeAudioGraph::Outcome> bringing =
      graph.bringUp(ticket, [uplink, ticket](std::shared_ptr<const platform::AudioInputBuffer> buffer) {
        if (buffer) uplink->handleMicBuffer(ticket, *buffer);
      });
  const RealtimeAudioGraph::Outcome outcome = co_await bringing;
  if (!self) co_return AudioStart{};
  if (!outcome.result) co_return AudioStart{false, outcome.error};
  // Applied only in the conversation that asked for it, while it still has its socket.
  if (self->sessionEpoch_ == epoch && self->isRunning() && self->socket_.current() != 0) {
    self->applyBringUp(ticket, *outcome.result);
    co_return AudioStart{true, std::nullopt};
  }
  self->log("audio bring-up finished after the session ended \u2014 tearing it back down");
  // The teardown uses the values this bring-up returned, because the members may already describe
  // a different conversation.
  graph.tearDown(ticket, outcome.result->voiceProcessingActive, outcome.result->savedSystemVolume);
  co_return AudioStart{};
}

void RealtimeVoiceService::applyBringUp(RealtimeAudioGraph::Ticket ticket, const RealtimeAudioGraph::Result& result) {
  uplink_->acceptedBringUp.store(ticket);
  voiceProcessingActive_ = result.voiceProcessingActive;
  // The first volume saved in a conversation is the one to put back; rebuilds keep it.
  if (result.savedSystemVolume && !systemVolumeBeforeVoiceProcessing_)
    systemVolumeBeforeVoiceProcessing_ = result.savedSystemVolume;
  engineRunning_ = true;
  // Must be set before the held buffers are released, or schedulePlayback would put them straight
  // back into the held list.
  playbackGraphReady_ = true;
  releasePreGraphPlayback();
  engineConfigObserved_ = true;
  outputIsolatedFromMic_ = result.outputIsolatedFromMic;
  // The microphone may stay open during playback when echo is cancelled or when the output can't
  // reach the microphone. With neither, the uplink runs half duplex.
  uplink_->fullDuplex.store(result.voiceProcessingActive || result.outputIsolatedFromMic);
  log("audio started \u2014 AEC=" + flag(result.voiceProcessingActive) + " duplex=" +
      (uplink_->fullDuplex.load() ? "full" : "half") + " in=" + std::to_string(result.inFormat.sampleRate) + "Hz/" +
      std::to_string(result.inFormat.channelCount) + "ch -> wire 24kHz/1ch");
}

void RealtimeVoiceService::releasePreGraphPlayback() {
  if (preGraphPlayback_.empty()) return;
  // The list is emptied before the loop because schedulePlayback can itself append to
  // preGraphPlayback_. The clear that follows gives the moved-from vector a defined state.
  std::vector<QueuedAudio> held = std::move(preGraphPlayback_);
  preGraphPlayback_.clear();
  log("releasing " + std::to_string(held.size()) + " audio buffer(s) held while the audio graph came up");
  for (QueuedAudio& item : held) schedulePlayback(std::move(item.samples), item.rms);
}

void RealtimeVoiceService::tearDownAudio() {
  RealtimeAudioGraph& graph = env_.audio;
  // Read before the fields below are reset. The saved volume is handed to the teardown only if
  // voice processing was active, otherwise an empty optional goes in its place.
  const bool wasProcessing = voiceProcessingActive_;
  // Queued behind a bring-up still running, and naming every bring-up asked for so far.
  graph.tearDown(graph.nextTicket(), wasProcessing,
                 wasProcessing ? systemVolumeBeforeVoiceProcessing_ : std::optional<float>());
  graph.player().flush();
  scheduled_.clear();
  uplink_->acceptedBringUp.store(0);
  engineRunning_ = false;
  voiceProcessingActive_ = false;
  systemVolumeBeforeVoiceProcessing_.reset();
  uplink_->fullDuplex.store(false);
  // A default input changed by the failover lasts as long as the conversation's audio, and is then
  // handed to putDefaultInputBack.
  if (failedOverFrom_) {
    putDefaultInputBack(*failedOverFrom_);
    failedOverFrom_.reset();
  }
}

// ---- Device changes and the failover -------------------------------------------------------------

void RealtimeVoiceService::handleEngineConfigurationChange() {
  // A device switch can report several changes in a row. Those that arrive during a rebuild are
  // ignored, as is a change with no session running.
  if (!isRunning() || engineRebuildInFlight_) return;
  engineRebuildInFlight_ = true;
  // Restarts the silence measurement, so time before the rebuild doesn't count against the new
  // capture.
  uplink_->stampMicFrameClock();
  log("audio configuration changed (device switch?) \u2014 rebuilding the audio graph");
  // From here until applyBringUp sets it again, schedulePlayback holds the model's audio in
  // preGraphPlayback_ instead of handing it to the player.
  playbackGraphReady_ = false;
  // What the old graph still had to play is dropped with it.
  env_.audio.player().flush();
  scheduled_.clear();
  setPendingPlaybackBuffers(0);
  clearJitterQueue();
  // Comes after the pending count and the jitter queue are emptied, because the flag is computed
  // from both.
  refreshSpeakingFlag();
  rebuildAudio(QPointer<RealtimeVoiceService>(this), sessionEpoch_);
}

// Tries the current devices first, then moves the default input to the built-in microphone and
// tries once more. If the move isn't possible or the second try fails too, the session ends in the
// failed phase. The epoch is checked again after waits, since the conversation may have been
// replaced meanwhile.
QCoro::Task<> RealtimeVoiceService::rebuildAudio(QPointer<RealtimeVoiceService> self, int epoch) {
  // Every way out clears the flag; one that finds its conversation ended changes nothing else.
  auto done = [&self] {
    if (self) self->engineRebuildInFlight_ = false;
  };
  auto ended = [&self, epoch] { return self->sessionEpoch_ != epoch; };
  if (!self) co_return;
  if (ended() || !self->isRunning()) co_return done();
  // Calls the bring-up directly and not through startAudioCoalesced: engineRunning_ is still true
  // from the old graph, so that route would report success without rebuilding anything.
  QCoro::Task<AudioStart> rebuilding = startAudioOffMain(self, epoch);
  const AudioStart rebuilt = co_await std::move(rebuilding);
  if (!self) co_return;
  if (!rebuilt.error) {
    self->log("audio graph rebuilt after device change");
    co_return done();
  }
  if (ended()) co_return done();
  self->log("audio graph rebuild failed: " + *rebuilt.error);

  platform::SystemAudio* audio = &self->env_.audio.systemAudio();
  QFuture<std::optional<DefaultInputMove>> failingOver =
      self->env_.audio.run<std::optional<DefaultInputMove>>([audio]() -> std::optional<DefaultInputMove> {
        // Both names are read before the move. The first says what to restore, the second lets
        // putDefaultInputBack recognise the failover's own choice. An unreadable name becomes an
        // empty string.
        const std::optional<std::string> before = audio->defaultInputDevice();
        const std::optional<std::string> builtIn = audio->builtInInputDevice();
        if (!audio->failOverToBuiltInInput()) return std::nullopt;
        return DefaultInputMove{before.value_or(""), builtIn.value_or("")};
      });
  const std::optional<DefaultInputMove> moved = co_await failingOver;
  if (!self) co_return;
  if (ended()) {
    // Moved for a conversation that has ended: put straight back.
    if (moved) self->putDefaultInputBack(*moved);
    co_return done();
  }
  if (moved) {
    // The first move's origin is kept. If a USB microphone fails over to the built-in one and a
    // later rebuild fails over again, the second move would record the built-in one as the device
    // to restore.
    if (!self->failedOverFrom_) self->failedOverFrom_ = *moved;
    self->log("failing over to the built-in mic and retrying the bring-up");
    QCoro::Task<AudioStart> retrying = startAudioOffMain(self, epoch);
    const AudioStart retried = co_await std::move(retrying);
    if (!self) co_return;
    if (!retried.error && !ended()) {
      self->log("audio graph rebuilt on the built-in mic");
      self->showTransientAudioNotice("your mic stopped working \u2014 switched to the computer's own mic", kNoticeSeconds);
    }
    if (!retried.error || ended()) co_return done();
    self->log("built-in mic bring-up also failed: " + *retried.error);
  }
  // Reached when there was no built-in microphone to move to, or when the retry on it failed as
  // well.
  self->failAudioRebuild();
}

void RealtimeVoiceService::putDefaultInputBack(const DefaultInputMove& moved) {
  // An empty name means the earlier default could not be read, so there is nothing to restore.
  if (moved.before.empty()) return;
  platform::SystemAudio* audio = &env_.audio.systemAudio();
  env_.audio.run<bool>([audio, moved] {
    // Only while the failover's choice still stands: a default the user chose since is theirs.
    return audio->defaultInputDevice() == moved.chosen && audio->setDefaultInputDevice(moved.before);
  });
}

void RealtimeVoiceService::failAudioRebuild() {
  setState({Phase::failed, "Audio device changed and the mic couldn't restart \u2014 tap to try again."});
  stop();
  // This exit from rebuildAudio bypasses its done lambda, so the flag is cleared here. Left set,
  // it would make handleEngineConfigurationChange ignore every later device change.
  engineRebuildInFlight_ = false;
}

// ---- Liveness and notices -----------------------------------------------------------------------

void RealtimeVoiceService::armMicLivenessWatchdog() {
  // Without a fresh stamp, the first check would count time from before the watchdog was armed as
  // silence.
  uplink_->stampMicFrameClock();
  lastWatchdogRebuildAt_.reset();
  micLivenessTimer_.cancel();
  QPointer<RealtimeVoiceService> self(this);
  micLivenessTimer_ = env_.scheduler.every(MicLivenessPolicy::checkInterval, [self] {
    if (self) self->checkMicLiveness();
  });
}

// Compares the time since the last microphone frame with the policy and, if the capture looks
// dead, goes through the same rebuild as a device change. The policy also gets the session phase,
// graph readiness and any running rebuild.
void RealtimeVoiceService::checkMicLiveness() {
  const double deaf = uplink_->secondsSinceMicFrame();
  const MonoTime now = env_.clock.monotonicNow();
  std::optional<double> sinceRebuild;
  // Stays empty until the watchdog has caused a rebuild since it was armed. Afterwards it tells
  // the policy how long ago the last one was.
  if (lastWatchdogRebuildAt_) sinceRebuild = std::chrono::duration<double>(now - *lastWatchdogRebuildAt_).count();
  if (!MicLivenessPolicy::shouldRebuild(deaf, state_.phase == Phase::live, playbackGraphReady_, engineRebuildInFlight_,
                                        sinceRebuild))
    return;
  lastWatchdogRebuildAt_ = now;
  log("mic watchdog: no tap frames for " + text::fixedDecimals(deaf, 1) + "s \u2014 engine went deaf, rebuilding");
  showTransientAudioNotice("the mic went quiet \u2014 reconnecting it", kNoticeSeconds);
  handleEngineConfigurationChange();
}

void RealtimeVoiceService::showTransientAudioNotice(std::string text, double seconds) {
  publish(transientAudioNotice_, std::optional<std::string>(std::move(text)),
          &RealtimeVoiceService::transientAudioNoticeChanged);
  // An earlier notice's timer would clear the new text too soon: with two 8-second notices shown 5
  // seconds apart, the second would vanish after 3 seconds.
  transientNoticeClearTask_.cancel();
  QPointer<RealtimeVoiceService> self(this);
  transientNoticeClearTask_ = env_.scheduler.after(seconds, [self] {
    if (self)
      self->publish(self->transientAudioNotice_, std::optional<std::string>(),
                    &RealtimeVoiceService::transientAudioNoticeChanged);
  });
}

// ---- The microphone path's main-thread side -------------------------------------------------------

void RealtimeVoiceService::onMicLevel(double rms, bool evenWhileModelSpeaks) {
  if (!isRunning()) return;
  // While the model speaks, the meter follows playback, which writes the same level_ in
  // schedulePlayback. The caller can ask for microphone levels regardless.
  if (!evenWhileModelSpeaks && uplink_->modelSpeaking.load()) return;
  // Weights the new reading at 65 percent and the old level at 35. From zero, an rms of 0.05 gives
  // 0.6, hence 0.39, and the same reading again gives about 0.53. An rms of 1/12 or more counts as
  // full scale.
  publish(level_, std::min(rms * 12, 1.0) * 0.65 + level_ * 0.35, &RealtimeVoiceService::levelChanged);
}

void RealtimeVoiceService::onUplinkGateOpened() {
  // New speech withdraws a backstop commit still waiting from the previous pause, which would
  // otherwise cut the utterance in two.
  backstopCommitWork_.cancel();
  turnHasUncommittedAudio_ = true;
  idleWork_.cancel();
}

void RealtimeVoiceService::handleUplinkGateClosed() {
  if (!isRunning()) return;
  // No backstop is needed in push-to-talk, where the key release commits, nor when nothing is
  // uncommitted or a response is already under way.
  if (uplink_->pttModeActive.load() || !turnHasUncommittedAudio_ || responseInFlight_) return;
  backstopCommitWork_.cancel();
  QPointer<RealtimeVoiceService> self(this);
  backstopCommitWork_ = env_.scheduler.after(1.0, [self] {
    if (self) self->fireBackstopCommit();
  });
}

void RealtimeVoiceService::fireBackstopCommit() {
  backstopCommitWork_ = ScheduledWork();
  // The conditions are tested again because any of them may have changed during the one-second
  // delay.
  if (!isRunning() || uplink_->pttModeActive.load() || !turnHasUncommittedAudio_ || responseInFlight_) return;
  turnHasUncommittedAudio_ = false;
  log("uplink gate closed, server VAD silent \u2014 backstop commit (awaiting transcript)");
  awaitingBackstopTranscription_ = true;
  // Commits without requesting a response, unlike the push-to-talk release. The flag set above
  // marks that a transcript is awaited first.
  sendJSON(RealtimeClientEvents::typeOnly("input_audio_buffer.commit"));
}

// ---- Playback -----------------------------------------------------------------------------------

void RealtimeVoiceService::setPendingPlaybackBuffers(int count) {
  uplink_->pendingPlaybackBuffers.store(std::max(count, 0));
}

// Decodes little-endian 16-bit mono samples to floats and measures their rms. An odd trailing byte
// is dropped, so 5 bytes give 2 frames. The samples then go to the player or, while buffering, to
// the jitter queue.
void RealtimeVoiceService::playPCM16(std::string_view pcm) {
  if (pcm.size() < 2) return;
  const std::size_t frames = pcm.size() / 2;
  std::vector<float> samples(frames);
  float sum = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    // The unsigned casts stop a low byte of 0x80 or more from sign-extending over the high byte.
    // Bytes 00 40 give 16384, about 0.5, and FF FF gives -1.
    const auto value = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                                 (static_cast<unsigned char>(pcm[2 * i + 1]) << 8));
    const float s = static_cast<float>(value) / 32767.0f;
    samples[i] = s;
    sum += s * s;
  }
  // The pacer's reset waits for the next audio chunk and must come before that chunk is counted,
  // or its frames would be lost from the total.
  if (pendingPacerReset_) {
    pendingPacerReset_ = false;
    transcriptPacer_.reset();
  }
  transcriptPacer_.addReceivedAudio(static_cast<long long>(frames));
  const float rms = std::sqrt(sum / static_cast<float>(frames));
  if (!jitterBuffering_) {
    schedulePlayback(std::move(samples), rms);
    return;
  }
  jitterQueue_.push_back({std::move(samples), rms});
  jitterQueuedFrames_ += frames;
  if (jitterQueuedFrames_ >= kJitterReleaseFrames) releaseJitterQueue();
}

void RealtimeVoiceService::releaseJitterQueue() {
  // Turned off first, so chunks that follow this release go directly to the player behind the
  // queued ones.
  jitterBuffering_ = false;
  jitterStaleTimer_.cancel();
  if (jitterQueue_.empty()) return;
  std::vector<QueuedAudio> queued = std::move(jitterQueue_);
  jitterQueue_.clear();
  jitterQueuedFrames_ = 0;
  for (QueuedAudio& item : queued) schedulePlayback(std::move(item.samples), item.rms);
}

void RealtimeVoiceService::clearJitterQueue() {
  jitterQueue_.clear();
  jitterQueuedFrames_ = 0;
  jitterStaleTimer_.cancel();
  // Clearing also returns to gathering, so the next audio builds up a cushion again before it
  // plays.
  jitterBuffering_ = true;
}

void RealtimeVoiceService::armJitterStaleTimer() {
  jitterStaleTimer_.cancel();
  QPointer<RealtimeVoiceService> self(this);
  jitterStaleTimer_ = env_.scheduler.after(kJitterStaleSeconds, [self] {
    // Covers a reply, or the tail of one, too short to reach the release mark: 6000 frames, a
    // quarter of a second, would otherwise stay queued.
    if (!self || !self->jitterBuffering_ || self->jitterQueue_.empty()) return;
    self->log("jitter stale timeout \u2014 releasing " + std::to_string(self->jitterQueuedFrames_) + " frames early");
    self->releaseJitterQueue();
  });
}

// Hands a buffer to the player and records where it ends, so onPlaybackProgress can tell when it
// has been heard. Before the graph is ready, the buffer is held instead.
void RealtimeVoiceService::schedulePlayback(std::vector<float> samples, float rms) {
  if (!playbackGraphReady_) {
    std::size_t heldFrames = 0;
    for (const QueuedAudio& held : preGraphPlayback_) heldFrames += held.samples.size();
    // Both limits apply, and a buffer that would break either is dropped. 240 buffers of 2400
    // frames are 24 seconds, so there the count decides. With 59 seconds held, a 2-second buffer
    // is refused by the frame limit.
    if (preGraphPlayback_.size() < kPreGraphLimit && heldFrames + samples.size() <= kPreGraphFrameLimit) {
      preGraphPlayback_.push_back({std::move(samples), rms});
    }
    return;
  }
  // Must run before the next lines: it reads the time of the last audio and the pending count, and
  // both are about to be updated for this buffer.
  scheduleBluetoothPreRollIfNeeded();
  lastPlayerAudioAt_ = env_.clock.monotonicNow();
  publish(level_, static_cast<double>(std::min(rms * 9.0f, 1.0f)) * 0.65 + level_ * 0.35,
          &RealtimeVoiceService::levelChanged);
  setPendingPlaybackBuffers(uplink_->pendingPlaybackBuffers.load() + 1);
  refreshSpeakingFlag();
  const std::size_t frames = samples.size();
  const std::uint64_t endsAt = env_.audio.player().enqueue(std::move(samples));
  // The turn number lets onPlaybackProgress tell this reply's frames from those of an earlier one
  // still in the queue.
  scheduled_.push_back({endsAt, frames, pacerTurn_});
}

void RealtimeVoiceService::scheduleBluetoothPreRollIfNeeded() {
  std::optional<double> since;
  if (lastPlayerAudioAt_)
    since = std::chrono::duration<double>(env_.clock.monotonicNow() - *lastPlayerAudioAt_).count();
  const double pad = PlaybackPreRoll::padding(outputIsolatedFromMic_, uplink_->pendingPlaybackBuffers.load() >= 1, since);
  // Converts seconds to frames: at 24 kHz, a pad of 0.2 seconds is 4800 frames. The silence gets
  // no entry in scheduled_, so neither the pending count nor the transcript pacer sees it.
  const auto frames = static_cast<std::size_t>(RealtimeAudioGraph::playFormat.sampleRate * pad);
  if (frames == 0) return;
  // Silence the link wakes up on; not counted as the reply's.
  env_.audio.player().enqueue(std::vector<float>(frames, 0.0f));
  log("bluetooth pre-roll: scheduled " + std::to_string(static_cast<int>(std::lround(pad * 1000))) +
      "ms of silence ahead of the reply");
}

void RealtimeVoiceService::onPlaybackProgress() {
  const std::uint64_t processed = env_.audio.player().processedFrames();
  // One call may retire several buffers. With ends at 2400, 4800 and 7200 and 5000 frames
  // processed, the first two are removed and the pending count falls from 3 to 1.
  while (!scheduled_.empty() && processed >= scheduled_.front().endsAt) {
    const ScheduledAudio played = scheduled_.front();
    scheduled_.pop_front();
    const int pending = std::max(uplink_->pendingPlaybackBuffers.load() - 1, 0);
    // The echo tail starts before the microphone may find nothing left to play.
    if (pending == 0) uplink_->setLastModelAudioNow();
    setPendingPlaybackBuffers(pending);
    // Frames from an earlier turn still count down the pending buffers, but they must not advance
    // the current reply's caption.
    if (played.pacerTurn == pacerTurn_) {
      transcriptPacer_.addPlayedAudio(static_cast<long long>(played.frames));
      publishPacedTranscript();
    }
    if (pending == 0) {
      lastPlayerAudioAt_ = env_.clock.monotonicNow();
      publish(level_, 0.0, &RealtimeVoiceService::levelChanged);
      if (uplink_->modelSpeaking.load()) {
        // Ran dry while the reply still arrives: gather a little again before playing on.
        jitterBuffering_ = true;
        // Without the timer, a remaining tail shorter than the release mark would never be played.
        armJitterStaleTimer();
        log("playback underrun \u2014 rebuffering model audio");
      } else {
        double delay = 12;
        // Leaves time to read a summary shown as a caption, at 15 characters a second within 12 to
        // 300 seconds: 600 characters give 40 seconds, 100 give the minimum of 12.
        if (captionOnlySummaryChars_ && *captionOnlySummaryChars_ >= 1)
          delay = std::clamp(static_cast<double>(*captionOnlySummaryChars_) / 15.0, 12.0, 300.0);
        // A pending connect wait raises the delay to at least 180 seconds, so the 40 above becomes
        // 180, while 300 stays.
        if (connectWaitPending_ && delay <= 180) delay = 180;
        armIdleTimer(delay);
      }
    }
    refreshSpeakingFlag();
  }
}

void RealtimeVoiceService::interruptPlayback() {
  env_.audio.player().flush();
  // Dropped buffers never reach their end: they are forgotten with the queue.
  scheduled_.clear();
  clearJitterQueue();
  // Stamped before the pending count drops to zero, the same order onPlaybackProgress keeps for
  // the echo tail.
  uplink_->setLastModelAudioNow();
  setPendingPlaybackBuffers(0);
  publish(level_, 0.0, &RealtimeVoiceService::levelChanged);
  lastPlayerAudioAt_ = env_.clock.monotonicNow();
  refreshSpeakingFlag();
}

void RealtimeVoiceService::refreshSpeakingFlag() {
  // The model counts as speaking while its reply arrives, while buffers remain to be played, or
  // while audio waits in the jitter queue. The flag therefore outlasts the end of the stream until
  // the sound has run out.
  publish(isModelSpeaking_,
          uplink_->modelSpeaking.load() || uplink_->pendingPlaybackBuffers.load() >= 1 || !jitterQueue_.empty(),
          &RealtimeVoiceService::isModelSpeakingChanged);
}

void RealtimeVoiceService::publishPacedTranscript() {
  // Tells the pacer that no more audio is coming or waiting, so the text no longer has to keep
  // step with playback.
  const bool drained =
      !uplink_->modelSpeaking.load() && uplink_->pendingPlaybackBuffers.load() == 0 && jitterQueue_.empty();
  std::string text = transcriptPacer_.currentText(drained);
  // The previous reply's caption stays until the new one has something to show.
  if (text.empty() && !assistantTranscript_.empty()) return;
  publish(assistantTranscript_, std::move(text), &RealtimeVoiceService::assistantTranscriptChanged);
}

QCoro::Task<> RealtimeVoiceService::rescueReplyFromSilentOutput(QPointer<RealtimeVoiceService> self, std::string text) {
  const std::string reply = text::trimmed(text);
  if (reply.empty()) co_return;
  // The sound server is asked off the main thread.
  platform::SystemAudio* audio = &self->env_.systemAudio;
  QFuture<bool> asking = self->env_.audio.run<bool>([audio] {
    const SystemOutputVolume volume(*audio);
    if (volume.isMuted() == true) return true;
    const std::optional<float> current = volume.current();
    // A volume of one percent or less counts as silent. One that can't be read does not, and the
    // clipboard is then left alone.
    return current.has_value() && *current <= 0.01f;
  });
  const bool silent = co_await asking;
  if (!self || !silent) co_return;
  if (self->env_.clipboard) self->env_.clipboard->setText(reply);
  self->log("output is muted/silent \u2014 copied the reply to the clipboard");
  self->showTransientAudioNotice("your sound is off \u2014 the answer is on your clipboard", kNoticeSeconds);
}

// ---- Push-to-talk -------------------------------------------------------------------------------

void RealtimeVoiceService::setPttHolding(bool holding) {
  // The uplink's copy and the published property are changed together here, so the capture path
  // and the interface agree on whether the key is down.
  uplink_->setPttHolding(holding);
  publish(pttHolding_, holding, &RealtimeVoiceService::pttHoldingChanged);
}

// In a live session, the hold interrupts the reply and starts on an emptied server buffer. While
// still connecting, it records into heldPTT and starts the microphone early, and flushHeldPTT
// sends the recording later.
void RealtimeVoiceService::pttBegin() {
  if (!isRunning()) {
    log("PTT begin ignored \u2014 no session running");
    return;
  }
  if (state_.phase == Phase::live) {
    if (!uplink_->pttModeActive.load()) {
      log("PTT begin ignored \u2014 session live but not in PTT mode");
      return;
    }
    log("PTT begin (hold) \u2014 capturing");
    if (typingMode() && onSpeechWhileTyping) onSpeechWhileTyping();
    idleWork_.cancel();
    // Interrupts before the input buffer is cleared and the hold begins, so the reply has stopped
    // playing when capture starts.
    interruptCurrentResponse();
    sendJSON(RealtimeClientEvents::typeOnly("input_audio_buffer.clear"));
    turnHasUncommittedAudio_ = false;
    backstopCommitWork_.cancel();
    // Cleared for each hold, because pttEnd reads it to decide between committing and discarding.
    uplink_->pttDidCapture.store(false);
    setPttHolding(true);
    return;
  }
  if (!providers_.pushToTalkEnabled || !providers_.pushToTalkEnabled()) return;
  log("PTT begin (hold) \u2014 session connecting, buffering mic locally");
  if (typingMode() && onSpeechWhileTyping) onSpeechWhileTyping();
  idleWork_.cancel();
  uplink_->pttDidCapture.store(false);
  // Held before the key counts as down, so that no chunk of this hold slips past the buffer.
  uplink_->heldPTT.activate();
  setPttHolding(true);
  kickEarlyAudioForHeldPTT(QPointer<RealtimeVoiceService>(this));
}

QCoro::Task<> RealtimeVoiceService::kickEarlyAudioForHeldPTT(QPointer<RealtimeVoiceService> self) {
  // The microphone starts while the socket still connects; the connection joins this bring-up.
  // A bring-up that ends after its conversation stopped is torn down where it is applied.
  QCoro::Task<AudioStart> starting = startAudioCoalesced(self);
  co_await std::move(starting);
}

void RealtimeVoiceService::pttEnd() {
  if (!isRunning() || !pttHolding_) {
    log("PTT end ignored \u2014 running=" + flag(isRunning()) + " holding=" + flag(pttHolding_));
    return;
  }
  setPttHolding(false);
  publish(level_, 0.0, &RealtimeVoiceService::levelChanged);
  idleWork_.cancel();
  // An active held buffer has not been flushed yet, so the release is remembered and flushHeldPTT
  // does the commit after sending the audio.
  if (uplink_->heldPTT.isActive()) {
    pendingHeldCommit_ = true;
    log("PTT end (release) \u2014 queued while session connects");
    return;
  }
  if (uplink_->pttDidCapture.load()) {
    log("PTT end (release) \u2014 commit + respond");
    // The commit turns the buffered audio into a user message and must precede the response
    // request, or the model would answer without it.
    sendJSON(RealtimeClientEvents::typeOnly("input_audio_buffer.commit"));
    requestResponseCreate();
    awaitReplyToUserTurn();
    return;
  }
  log("PTT end (release) \u2014 no audio captured, clearing");
  sendJSON(RealtimeClientEvents::typeOnly("input_audio_buffer.clear"));
  if (state_.phase == Phase::connecting) {
    publish(partialUserTranscript_, std::string(kMicStillStarting), &RealtimeVoiceService::partialUserTranscriptChanged);
  } else if (!engineRunning_ || engineRebuildInFlight_) {
    // The capture is down while a rebuild brings it up again.
    publish(partialUserTranscript_, std::string(kMicNotReady), &RealtimeVoiceService::partialUserTranscriptChanged);
  }
}

void RealtimeVoiceService::pttCancel() {
  if (!pttHolding_) return;
  log("PTT cancel \u2014 discard captured audio");
  setPttHolding(false);
  uplink_->heldPTT.clear();
  // Withdraws any queued release, so that flushHeldPTT doesn't commit a hold the user cancelled.
  pendingHeldCommit_ = false;
  publish(level_, 0.0, &RealtimeVoiceService::levelChanged);
  sendJSON(RealtimeClientEvents::typeOnly("input_audio_buffer.clear"));
}

// Sends what was recorded while connecting. If the key is still down, the chunks go out and pttEnd
// commits later. If it was already released, the commit follows here, or, with no chunks, a clear
// and a hint to try again.
void RealtimeVoiceService::flushHeldPTT() {
  const bool releasePending = pendingHeldCommit_;
  pendingHeldCommit_ = false;
  std::size_t flushed = 0;
  // Appended to the outbox under the buffer's lock: a chunk the capture thread offers meanwhile
  // waits, finds the buffer inactive and goes out after these.
  uplink_->heldPTT.drain([&](const HeldPTTBuffer::Chunk& chunk) {
    socket_.send(RealtimeClientEvents::audioAppendFrame(
        std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size())));
    ++flushed;
  });
  if (flushed == 0) {
    if (!releasePending) return;
    log("held PTT release had no audio \u2014 clearing");
    sendJSON(RealtimeClientEvents::typeOnly("input_audio_buffer.clear"));
    publish(partialUserTranscript_, std::string(kMicCaughtNothing), &RealtimeVoiceService::partialUserTranscriptChanged);
    return;
  }
  log("flushed " + std::to_string(flushed) + " held mic chunks captured while connecting");
  if (!releasePending) return;
  log("PTT end (was queued during connect) \u2014 commit + respond");
  sendJSON(RealtimeClientEvents::typeOnly("input_audio_buffer.commit"));
  requestResponseCreate();
  awaitReplyToUserTurn();
}

// ---- Interruption -------------------------------------------------------------------------------

void RealtimeVoiceService::interruptCurrentResponse() {
  if (!isRunning()) return;
  // With nothing playing or arriving there is nothing to interrupt, and going on would suppress
  // playback for no reason.
  if (!isModelSpeaking_ && uplink_->pendingPlaybackBuffers.load() < 1) return;
  log("manual interrupt (hotkey) \u2014 cancelling current response");
  idleWork_.cancel();
  // Must be false before interruptPlayback refreshes the speaking flag, which would otherwise stay
  // true.
  uplink_->modelSpeaking.store(false);
  publish(partialUserTranscript_, std::string(), &RealtimeVoiceService::partialUserTranscriptChanged);
  transcriptPacer_.freeze();
  suppressPlaybackUntilNextResponse_ = true;
  // A reply can be fully generated and still be playing. Then there is nothing to cancel on the
  // server, and dropping the local audio is enough.
  if (responseInFlight_) sendJSON(RealtimeClientEvents::typeOnly("response.cancel"));
  interruptPlayback();
}

}  // namespace kestro
