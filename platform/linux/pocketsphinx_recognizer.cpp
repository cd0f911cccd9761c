#include "platform/linux/pocketsphinx_recognizer.h"

#include <pthread.h>

#include <pocketsphinx.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <set>
#include <type_traits>
#include <vector>

namespace kestro::platform {

namespace {
constexpr int kDecoderRate = 16000;
// Audio decoded between two looks at the hypothesis: 100 ms.
constexpr std::size_t kStepSamples = kDecoderRate / 10;
// A hypothesis goes out once it stood for this many steps.
constexpr int kStableSteps = 4;
// Frames (10 ms) of silence that end a stretch of speech.
constexpr int kPauseFrames = 25;
}  // namespace

// The loaded configuration and the decoders not in use.
struct PocketSphinxRecognizer::Engine {
  cmd_ln_t* config = nullptr;
  std::mutex mutex;
  std::vector<ps_decoder_t*> idle;
  // Decoders that have heard speech: their cepstral mean is the speaker's and the room's, not
  // the model's starting guess.
  std::set<ps_decoder_t*> adapted;

  bool isAdapted(ps_decoder_t* decoder) {
    std::lock_guard lock(mutex);
    return adapted.count(decoder) > 0;
  }
  void noteAdapted(ps_decoder_t* decoder) {
    std::lock_guard lock(mutex);
    adapted.insert(decoder);
  }

  ~Engine() {
    for (ps_decoder_t* decoder : idle) ps_free(decoder);
    if (config) cmd_ln_free_r(config);
  }
  ps_decoder_t* take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        ps_decoder_t* decoder = idle.back();
        idle.pop_back();
        return decoder;
      }
    }
    return prepared(ps_init(config));
  }
  // A decoder that knows the assistant's name: it is in no English dictionary, and without it
  // "hey Kestro" comes back as "hey caster". Said with a full or a reduced last vowel.
  static ps_decoder_t* prepared(ps_decoder_t* decoder) {
    if (decoder) {
      ps_add_word(decoder, "kestro", "K EH S T R OW", FALSE);
      ps_add_word(decoder, "kestro(2)", "K EH S T R AH", TRUE);
    }
    return decoder;
  }
  void give(ps_decoder_t* decoder) {
    if (!decoder) return;
    std::lock_guard lock(mutex);
    idle.push_back(decoder);
  }
};

namespace {

class PocketSphinxTask final : public SpeechRecognitionTask {
 public:
  PocketSphinxTask(std::shared_ptr<PocketSphinxRecognizer::Engine> engine, SpeechRecognizer::ResultHandler handler)
      : engine_(std::move(engine)), handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
  }

  ~PocketSphinxTask() override {
    {
      std::lock_guard lock(mutex_);
      dropped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (resampler_) speex_resampler_destroy(resampler_);
  }

  void append(const AudioInputBuffer& buffer) override {
    if (buffer.frames == 0 || buffer.format.sampleRate <= 0 || buffer.format.channelCount <= 0) return;
    // Mono: the first channel (the listener hands over mono buffers).
    const std::size_t stride = buffer.interleaved ? static_cast<std::size_t>(buffer.format.channelCount) : 1;
    std::lock_guard lock(mutex_);
    if (ended_ || cancelled_ || dropped_) return;
    if (rate_ != buffer.format.sampleRate) startRate(buffer.format.sampleRate);
    mono_.resize(buffer.frames);
    for (std::size_t i = 0; i < buffer.frames; ++i) mono_[i] = buffer.samples[i * stride];
    resample(mono_);
    wake_.notify_all();
  }

  void endAudio() override {
    {
      std::lock_guard lock(mutex_);
      if (!ended_ && resampler_) {
        // What the filter still holds comes out behind a filter's length of silence.
        mono_.assign(speex_resampler_get_input_latency(resampler_), 0.0f);
        resample(mono_);
      }
      ended_ = true;
    }
    wake_.notify_all();
  }

  void cancel() override {
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      cancelled_ = true;
    }
    wake_.notify_all();
  }

 private:
  // A new input rate: anything but the decoder's own goes through a resampler of its own.
  void startRate(int rate) {
    if (resampler_) speex_resampler_destroy(resampler_);
    resampler_ = nullptr;
    rate_ = rate;
    if (rate == kDecoderRate) return;
    int error = 0;
    resampler_ = speex_resampler_init(1, static_cast<spx_uint32_t>(rate), kDecoderRate, SPEEX_RESAMPLER_QUALITY_DEFAULT,
                                      &error);
    if (resampler_ && error == RESAMPLER_ERR_SUCCESS) {
      // Without it the decoded audio would start late by half the filter's length.
      speex_resampler_skip_zeros(resampler_);
      return;
    }
    if (resampler_) speex_resampler_destroy(resampler_);
    resampler_ = nullptr;
  }

  // Appends `mono` (at rate_) to the decoder's samples at 16 kHz. Under mutex_.
  void resample(const std::vector<float>& mono) {
    auto push = [this](const float* samples, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i)
        samples_.push_back(static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f)));
    };
    if (rate_ == kDecoderRate) {
      push(mono.data(), mono.size());
      return;
    }
    // A rate the resampler cannot take is not heard.
    if (!resampler_) return;
    resampled_.resize(mono.size() * kDecoderRate / static_cast<std::size_t>(rate_) + 64);
    std::size_t consumed = 0;
    while (consumed < mono.size()) {
      auto inLength = static_cast<spx_uint32_t>(mono.size() - consumed);
      auto outLength = static_cast<spx_uint32_t>(resampled_.size());
      if (speex_resampler_process_float(resampler_, 0, mono.data() + consumed, &inLength, resampled_.data(),
                                        &outLength) != RESAMPLER_ERR_SUCCESS)
        return;
      push(resampled_.data(), outLength);
      if (inLength == 0 && outLength == 0) return;
      consumed += inLength;
    }
  }

  void report(std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error) {
    if (handler_) handler_(std::move(result), std::move(error));
  }

  // The words of the utterance the decoder has just ended. A decoder that had not heard speech
  // before started from the model's guess of the cepstral mean and misheard the first words
  // ("set a diner" for "set a timer"): having heard them it knows better, so they are decoded
  // once more.
  std::string decided(ps_decoder_t* decoder, bool cold, const std::vector<int16_t>& audio) {
    const char* text = ps_get_hyp(decoder, nullptr);
    std::string words = text ? text : "";
    if (!cold || words.empty()) return words;
    engine_->noteAdapted(decoder);
    if (ps_start_utt(decoder) < 0) return words;
    ps_process_raw(decoder, audio.data(), audio.size(), FALSE, TRUE);
    ps_end_utt(decoder);
    const char* again = ps_get_hyp(decoder, nullptr);
    return again ? again : words;
  }

  static std::string joined(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
  }

  void run() {
    pthread_setname_np(pthread_self(), "kestro.speech");
    ps_decoder_t* decoder = nullptr;
    bool started = false;
    std::string lastHypothesis;
    std::string finished;  // the words of the stretches of speech already ended at a pause
    bool stretchHadSpeech = false;
    std::vector<int16_t> stretchAudio;  // kept while the decoder has not yet adapted
    std::string pending;  // the newest hypothesis and how many steps in a row it stood
    int stable = 0;
    auto finish = [&] {
      if (decoder) {
        if (started) ps_end_utt(decoder);
        engine_->give(decoder);
        decoder = nullptr;
      }
    };
    // The newest hypothesis that stood for kStableSteps steps in a row. A hypothesis the decoder
    // has only just formed is often a longer word than the one said ("yeah" for "yes", "asked"
    // for "stop"), and the listener keeps the longest hypothesis it was shown: only settled ones
    // go out. While newer ones keep coming (the user still speaks) the settled one is repeated,
    // so that the listener does not take the speaker for silent.
    std::string settled;
    auto offer = [&](const std::string& hypothesis, int needed) {
      const bool moved = hypothesis != pending;
      if (moved) {
        pending = hypothesis;
        stable = 1;
      } else {
        ++stable;
      }
      if (stable >= needed) settled = hypothesis;
      if (settled.empty() || (settled == lastHypothesis && !moved)) return;
      lastHypothesis = settled;
      report(SpeechRecognitionResult{settled, false}, std::nullopt);
    };
    for (;;) {
      std::vector<int16_t> step;
      bool ending = false;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return dropped_ || cancelled_ || ended_ || samples_.size() >= kStepSamples; });
        if (dropped_) break;
        if (cancelled_) {
          lock.unlock();
          finish();
          report(std::nullopt, SpeechRecognitionError{SpeechRecognitionErrors::canceledDomain,
                                                      SpeechRecognitionErrors::canceledCode,
                                                      SpeechRecognitionErrors::canceledMessage});
          return;
        }
        const std::size_t take = ended_ ? samples_.size() : kStepSamples;
        step.assign(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(take));
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(take));
        ending = ended_ && samples_.empty();
      }
      if (!decoder) decoder = engine_->take();
      if (!decoder) {
        report(std::nullopt, SpeechRecognitionError{"kestro.speech", 1, "The speech model could not be used."});
        return;
      }
      if (!started) {
        if (ps_start_utt(decoder) < 0) {
          engine_->give(decoder);
          report(std::nullopt, SpeechRecognitionError{"kestro.speech", 2, "Speech recognition could not start."});
          return;
        }
        started = true;
      }
      if (!step.empty()) ps_process_raw(decoder, step.data(), step.size(), FALSE, FALSE);
      const bool cold = !engine_->isAdapted(decoder);
      if (cold) stretchAudio.insert(stretchAudio.end(), step.begin(), step.end());
      if (ending) {
        ps_end_utt(decoder);
        started = false;
        std::string last = decided(decoder, cold, stretchAudio);
        std::string hypothesis = joined(finished, last);
        finish();
        if (hypothesis.empty()) {
          report(std::nullopt, SpeechRecognitionError{SpeechRecognitionErrors::noSpeechDomain,
                                                      SpeechRecognitionErrors::noSpeechCode,
                                                      SpeechRecognitionErrors::noSpeechMessage});
        } else {
          report(SpeechRecognitionResult{hypothesis, true}, std::nullopt);
        }
        return;
      }
      // The end of a stretch of speech: its words decided on all of it (the full search, as for
      // the final), then a new stretch begins.
      const bool inSpeech = ps_get_in_speech(decoder);
      if (stretchHadSpeech && !inSpeech) {
        // Deciding takes a moment (longer for a decoder's first stretch, which is decoded twice):
        // the listener hears that the words are still coming, not a pause.
        if (!settled.empty()) report(SpeechRecognitionResult{settled, false}, std::nullopt);
        ps_end_utt(decoder);
        finished = joined(finished, decided(decoder, cold, stretchAudio));
        stretchAudio.clear();
        started = ps_start_utt(decoder) >= 0;
        stretchHadSpeech = false;
        offer(finished, 1);
        continue;
      }
      if (inSpeech) stretchHadSpeech = true;
      const char* text = ps_get_hyp(decoder, nullptr);
      offer(joined(finished, text ? text : ""), kStableSteps);
    }
    // Dropped: stop without a word.
    finish();
  }

  std::shared_ptr<PocketSphinxRecognizer::Engine> engine_;
  SpeechRecognizer::ResultHandler handler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int16_t> samples_;
  int rate_ = 0;
  SpeexResamplerState* resampler_ = nullptr;
  std::vector<float> mono_;
  std::vector<float> resampled_;
  bool ended_ = false;
  bool cancelled_ = false;
  bool dropped_ = false;
  std::thread thread_;
};

}  // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer(std::string modelFolder)
    : folder_(modelFolder.empty() ? defaultModelFolder : std::move(modelFolder)) {}

PocketSphinxRecognizer::~PocketSphinxRecognizer() {
  if (loader_.joinable()) loader_.join();
}

SpeechAuthorization PocketSphinxRecognizer::authorizationStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

SpeechAuthorization PocketSphinxRecognizer::loadNow() {
  {
    std::lock_guard lock(mutex_);
    if (status_ != SpeechAuthorization::notDetermined) return status_;
  }
  namespace fs = std::filesystem;
  const fs::path folder(folder_);
  const fs::path hmm = folder / "en-us";
  const fs::path lm = folder / "en-us.lm.bin";
  const fs::path dict = folder / "cmudict-en-us.dict";
  auto engine = std::make_shared<Engine>();
  if (modelInstalled(folder_)) {
    engine->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                 dict.c_str(), "-logfn", "/dev/null", nullptr);
    // A pause of a quarter second ends a stretch of speech (the default is half a second): its
    // words are then decided on the whole stretch before the listener's own pause runs out.
    if (engine->config) cmd_ln_set_int_r(engine->config, "-vad_postspeech", kPauseFrames);
    if (engine->config) {
      // One decoder loaded now proves the model and serves the first task.
      if (ps_decoder_t* decoder = Engine::prepared(ps_init(engine->config))) engine->give(decoder);
      else engine.reset();
    } else {
      engine.reset();
    }
  } else {
    engine.reset();
  }
  std::lock_guard lock(mutex_);
  engine_ = std::move(engine);
  status_ = engine_ ? SpeechAuthorization::authorized : SpeechAuthorization::restricted;
  return status_;
}

void PocketSphinxRecognizer::requestAuthorization(std::function<void(SpeechAuthorization)> answer) {
  std::unique_lock lock(mutex_);
  if (status_ != SpeechAuthorization::notDetermined) {
    const auto status = status_;
    lock.unlock();
    if (answer) answer(status);
    return;
  }
  waiting_.push_back(std::move(answer));
  if (loader_.joinable()) return;  // a load is under way: it answers everyone
  loader_ = std::thread([this] {
    const auto status = loadNow();
    std::vector<std::function<void(SpeechAuthorization)>> answers;
    {
      std::lock_guard lock(mutex_);
      answers.swap(waiting_);
    }
    for (auto& a : answers)
      if (a) a(status);
  });
}

bool PocketSphinxRecognizer::isAvailable() const {
  std::lock_guard lock(mutex_);
  return engine_ != nullptr;
}

std::shared_ptr<SpeechRecognitionTask> PocketSphinxRecognizer::startTask(ResultHandler handler) {
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard lock(mutex_);
    engine = engine_;
  }
  if (!engine) return nullptr;
  return std::make_shared<PocketSphinxTask>(std::move(engine), std::move(handler));
}

}  // namespace kestro::platform

extern "C" __attribute__((visibility("default"))) kestro::platform::SpeechRecognizer* kestro_make_speech_recognizer(
    const char* modelFolder) {
  return new kestro::platform::PocketSphinxRecognizer(modelFolder ? modelFolder : "");
}
static_assert(std::is_same_v<decltype(kestro_make_speech_recognizer), kestro::platform::PocketSphinxEntry>);
