/*
 * Speaks one utterance at a time by handing its text to the process-wide espeak-ng engine and
 * queueing the samples that come back on an audio output. speak() registers a Job under a token;
 * espeak-ng's callback finds the job by that token and passes audio to onSamples() and the end of
 * the message to onMessageEnd(). An utterance finishes only when synthesis is done and the output
 * has played its last frame, which checkFinished() decides. Three locks are involved: engineMutex
 * for calls into espeak-ng, jobsMutex for the token table and each voice's mutex_ for its current
 * job and handler.
 */
#include "platform/linux/espeak_system_voice.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <string>

namespace kestro::platform {

// One utterance's state, shared between the voice, which owns it through current_, and espeak-ng's
// callback, which reaches it through the token table. Once the voice lets go of it, the table's
// weak pointer expires and late callbacks find nothing.
struct EspeakSystemVoice::Job {
  std::uint64_t utteranceId = 0;
  std::uintptr_t token = 0;
  std::weak_ptr<EspeakSystemVoice> voice;
  // Atomic because the callback reads it without taking the voice's mutex.
  std::atomic<bool> cancelled{false};
  // Guarded by the voice's mutex.
  bool ended = false;
  bool started = false;
  bool synthesisDone = false;
  // Output position just after the last block queued for this job, as enqueue() answered it;
  // compared with processedFrames() to tell when playback is over.
  std::uint64_t endPosition = 0;
  // Resampling state (espeak's thread only).
  double phase = 0;
  float previous = 0;
  bool havePrevious = false;
};

// The process's one espeak-ng engine and the table from message tokens to jobs.
struct EspeakEngine {
  std::mutex engineMutex;  // espeak-ng's API, one caller at a time; never taken in its callback
  bool initialised = false;
  int sampleRate = 0;
  std::string voiceLanguage;  // the language last set

  std::mutex jobsMutex;
  // Starts at 1, so no job is registered under the token that a null user_data would give.
  std::uintptr_t nextToken = 1;
  std::map<std::uintptr_t, std::weak_ptr<EspeakSystemVoice::Job>> jobs;

  static EspeakEngine& shared() {
    static EspeakEngine* engine = new EspeakEngine;  // lives until exit: espeak's thread may call late
    return *engine;
  }

  std::shared_ptr<EspeakSystemVoice::Job> find(void* userData) {
    std::lock_guard lock(jobsMutex);
    auto it = jobs.find(reinterpret_cast<std::uintptr_t>(userData));
    return it == jobs.end() ? nullptr : it->second.lock();
  }

  // Runs on espeak-ng's thread; answering 1 stops synthesis, 0 goes on. It must not take
  // engineMutex, since a thread inside an espeak-ng call holds that lock.
  static int callback(short* wav, int count, espeak_EVENT* events) {
    EspeakEngine& engine = shared();
    std::shared_ptr<EspeakSystemVoice::Job> job;
    bool terminated = false;
    // Every entry carries the message's token, the list's terminator included (a block of audio
    // may come with no other event).
    for (espeak_EVENT* e = events; e; ++e) {
      if (!job) job = engine.find(e->user_data);
      if (e->type == espeakEVENT_MSG_TERMINATED) terminated = true;
      if (e->type == espeakEVENT_LIST_TERMINATED) break;
    }
    if (!job || job->cancelled) {
      if (terminated && job) engine.forget(job->token);
      return 1;  // stop synthesising a message nobody waits for
    }
    std::shared_ptr<EspeakSystemVoice> voice = job->voice.lock();
    if (!voice) return 1;
    // Samples go first: the block that ends the message may also carry audio, and endPosition has
    // to include it before synthesisDone is set.
    if (wav && count > 0) voice->onSamples(job, wav, count);
    if (terminated) {
      engine.forget(job->token);
      voice->onMessageEnd(job);
    }
    return 0;
  }

  void forget(std::uintptr_t token) {
    std::lock_guard lock(jobsMutex);
    jobs.erase(token);
  }

  // Under engineMutex.
  bool ensureInitialised() {
    if (initialised) return sampleRate > 0;
    // Set before the attempt, so an engine that failed to start isn't started again; later calls
    // answer from sampleRate.
    initialised = true;
    sampleRate = espeak_Initialize(AUDIO_OUTPUT_RETRIEVAL, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (sampleRate <= 0) return false;
    espeak_SetSynthCallback(&EspeakEngine::callback);
    if (espeak_SetVoiceByName("en") != EE_OK) return false;
    voiceLanguage = "en";
    return true;
  }

  // Under engineMutex. An unknown language keeps the voice that is set.
  void selectLanguage(const std::string& language) {
    std::string wanted;
    // Turns a locale name into espeak-ng's form: "pt_BR" becomes "pt-br".
    for (char c : language) wanted += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (wanted.empty() || wanted == voiceLanguage) return;
    espeak_VOICE properties{};
    properties.languages = wanted.c_str();
    if (espeak_SetVoiceByProperties(&properties) == EE_OK) voiceLanguage = wanted;
  }
};

EspeakSystemVoice::EspeakSystemVoice(std::shared_ptr<AudioOutput> output) : output_(std::move(output)) {
  progressListener_ = output_->addProgressListener([this] { checkFinished(); });
}

EspeakSystemVoice::~EspeakSystemVoice() {
  // The listener captures this, so it is removed before anything else is torn down.
  output_->remove(progressListener_);
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mutex_);
    job = std::move(current_);
  }
  if (job) {
    job->cancelled = true;
    EspeakEngine& engine = EspeakEngine::shared();
    std::lock_guard lock(engine.engineMutex);
    if (engine.initialised && engine.sampleRate > 0) espeak_Cancel();
  }
}

void EspeakSystemVoice::setEventHandler(EventHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Calls a copy of the handler with mutex_ released, because the mutex isn't recursive and a
// handler may call back into this voice. A handler replaced in the meantime can still receive this
// one event.
void EspeakSystemVoice::deliver(const SystemVoiceEvent& event) {
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler(event);
}

std::optional<std::uint64_t> EspeakSystemVoice::cancelCurrent() {
  std::shared_ptr<Job> job;
  bool wasLive = false;
  {
    std::lock_guard lock(mutex_);
    job = std::move(current_);
    current_.reset();
    // Whoever sets ended under the mutex reports the utterance's outcome, so a cancellation racing
    // with the natural end yields one final event, not two.
    if (job && !job->ended) {
      job->ended = true;
      wasLive = true;
    }
  }
  if (!job) return std::nullopt;
  job->cancelled = true;
  {
    EspeakEngine& engine = EspeakEngine::shared();
    std::lock_guard lock(engine.engineMutex);
    if (engine.initialised && engine.sampleRate > 0) espeak_Cancel();
  }
  // Flushed after synthesis is cancelled; the other way round, a callback still running could
  // queue more audio behind the flush.
  output_->flush();
  if (!wasLive) return std::nullopt;
  return job->utteranceId;
}

void EspeakSystemVoice::speak(SystemUtterance utterance) {
  // The old utterance's cancelled event goes out before any event of the new one.
  if (auto cut = cancelCurrent()) deliver({SystemVoiceEvent::Kind::cancelled, *cut, {}});
  const std::uint64_t id = utterance.id;
  if (auto error = output_->start()) {
    deliver({SystemVoiceEvent::Kind::failed, id, error->message});
    return;
  }
  auto job = std::make_shared<Job>();
  job->utteranceId = id;
  job->voice = weak_from_this();
  EspeakEngine& engine = EspeakEngine::shared();
  {
    std::lock_guard lock(engine.jobsMutex);
    job->token = engine.nextToken++;
    // The job must be in the table, and be current_, before espeak_Synth: the callback may run on
    // the other thread before that call returns, and would drop audio of a job it can't find.
    engine.jobs[job->token] = job;
  }
  {
    std::lock_guard lock(mutex_);
    current_ = job;
  }
  std::string failure;
  {
    std::lock_guard lock(engine.engineMutex);
    if (!engine.ensureInitialised()) {
      failure = "The system voice (espeak-ng) could not start.";
    } else {
      engine.selectLanguage(utterance.language);
      espeak_SetParameter(espeakRATE, std::clamp(utterance.wordsPerMinute, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
      // Volume 0 to 1 becomes espeak-ng's percentage: 0.5 gives 50, and 1.7 is clamped to 100.
      espeak_SetParameter(espeakVOLUME, static_cast<int>(std::lround(std::clamp(utterance.volume, 0.0, 1.0) * 100)), 0);
      const espeak_ERROR status =
          espeak_Synth(utterance.text.c_str(), utterance.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                       nullptr, reinterpret_cast<void*>(job->token));
      if (status != EE_OK) failure = "The system voice could not speak the text (espeak-ng error " + std::to_string(status) + ").";
    }
  }
  if (failure.empty()) return;
  engine.forget(job->token);
  bool report = false;
  {
    std::lock_guard lock(mutex_);
    // Another thread may have cancelled the job since it became current; then its end is already
    // reported and the failure is kept quiet.
    if (current_ == job && !job->ended) {
      job->ended = true;
      current_.reset();
      report = true;
    }
  }
  if (report) deliver({SystemVoiceEvent::Kind::failed, id, failure});
}

void EspeakSystemVoice::stopSpeaking() {
  if (auto cut = cancelCurrent()) deliver({SystemVoiceEvent::Kind::cancelled, *cut, {}});
}

void EspeakSystemVoice::onSamples(const std::shared_ptr<Job>& job, const short* wav, int count) {
  const AudioFormat format = output_->format();
  const int sourceRate = EspeakEngine::shared().sampleRate;
  const auto channels = static_cast<std::size_t>(format.channelCount);
  std::vector<float> samples;
  if (format.sampleRate == sourceRate) {
    samples.reserve(static_cast<std::size_t>(count) * channels);
    for (int i = 0; i < count; ++i)
      for (std::size_t c = 0; c < channels; ++c) samples.push_back(static_cast<float>(wav[i]) / 32768.0f);
  } else {
    // Linear interpolation between neighbouring source samples, continued across callbacks.
    const double step = static_cast<double>(sourceRate) / format.sampleRate;
    for (int i = 0; i < count; ++i) {
      const float current = static_cast<float>(wav[i]) / 32768.0f;
      // The very first sample only opens an interval and produces no output; later blocks continue
      // from the previous block's last sample, which avoids a jump at the seam.
      if (!job->havePrevious) {
        job->previous = current;
        job->havePrevious = true;
        continue;
      }
      while (job->phase < 1.0) {
        const auto value = static_cast<float>(job->previous + (current - job->previous) * job->phase);
        for (std::size_t c = 0; c < channels; ++c) samples.push_back(value);
        job->phase += step;
      }
      job->phase -= 1.0;
      job->previous = current;
    }
  }
  if (samples.empty() || job->cancelled) return;
  const std::uint64_t end = output_->enqueue(std::move(samples));
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    // The job may have been cut off while its block was being queued; it must then neither move
    // the end position nor announce a start.
    if (job->ended || current_ != job) return;
    job->endPosition = end;
    first = !job->started;
    job->started = true;
  }
  if (first) deliver({SystemVoiceEvent::Kind::started, job->utteranceId, {}});
}

void EspeakSystemVoice::onMessageEnd(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard lock(mutex_);
    if (current_ != job) return;
    job->synthesisDone = true;
  }
  // Checked here too, because the output may have played the last frame before synthesisDone was
  // set, and a message without audio may bring no progress call at all.
  checkFinished();
}

void EspeakSystemVoice::checkFinished() {
  std::shared_ptr<Job> done;
  {
    std::lock_guard lock(mutex_);
    if (!current_ || current_->ended || !current_->synthesisDone) return;
    // With endPosition 48000, 47000 processed frames keep the utterance open and 48000 finish it.
    // A job that never started has nothing to wait for.
    if (current_->started && output_->processedFrames() < current_->endPosition) return;
    current_->ended = true;
    done = std::move(current_);
    current_.reset();
  }
  deliver({SystemVoiceEvent::Kind::finished, done->utteranceId, {}});
}

std::unique_ptr<SystemVoice> makeSystemVoice(std::shared_ptr<AudioOutput> output) {
  // The voice hands weak references of itself to espeak's thread, so it is owned by a
  // shared pointer inside the returned object.
  class Holder final : public SystemVoice {
   public:
    explicit Holder(std::shared_ptr<AudioOutput> output) : voice_(std::make_shared<EspeakSystemVoice>(std::move(output))) {}
    // Stops on this thread, so that the voice's last reference never goes away on espeak's.
    ~Holder() override {
      // The handler is cleared first, so stopSpeaking() delivers no cancelled event to an owner
      // that is going away.
      voice_->setEventHandler(nullptr);
      voice_->stopSpeaking();
    }
    void setEventHandler(EventHandler handler) override { voice_->setEventHandler(std::move(handler)); }
    void speak(SystemUtterance utterance) override { voice_->speak(std::move(utterance)); }
    void stopSpeaking() override { voice_->stopSpeaking(); }

   private:
    std::shared_ptr<EspeakSystemVoice> voice_;
  };
  return std::make_unique<Holder>(std::move(output));
}

}  // namespace kestro::platform
