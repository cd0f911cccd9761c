// Recognition of spoken commands: about twenty things a user says (core/testing/spoken_commands.h),
// said by flite's "slt" voice, decoded by the project's recogniser as the microphone path hands
// them over (48 kHz, in 2,048-frame buffers) and as the stock pocketsphinx tool reads the same
// audio (its 16 kHz WAV). Reported: the word error rate of each over the set, and the
// recogniser's real-time factor (decoding time over the speech's duration). And the first command
// after the program's start, with the model loaded at start or as the session starts to listen,
// and the model let go after a quiet spell and loaded again.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/testing/spoken_commands.h"
#include "platform/audio_input.h"
#include "platform/linux/deferred_speech_recognizer.h"
#include "platform/linux/pocketsphinx_recognizer.h"

namespace {

using namespace kestro;
using testing::FliteSpeech;

struct Said {
  std::string text;
  FliteSpeech speech;
  std::filesystem::path wav;
};

// Each command said once, its WAV kept for the stock tool; removed at exit.
const std::vector<Said>& saidCommands() {
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kestro-speech-bench-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  static const std::vector<Said> said = [] {
    std::vector<Said> out;
    int n = 0;
    for (const auto& command : testing::spokenCommands()) {
      const auto wav = folder.path / (std::to_string(n++) + ".wav");
      out.push_back({command.text, testing::fliteSay(command.text, wav), wav});
    }
    return out;
  }();
  return said;
}

// 16 kHz up to `rate` by linear interpolation, with 0.3 s of silence on each side, as the
// microphone hears a command between pauses.
std::vector<float> atRate(const FliteSpeech& speech, int rate) {
  std::vector<float> padded(static_cast<std::size_t>(speech.sampleRate * 3 / 10), 0.0f);
  padded.insert(padded.end(), speech.samples.begin(), speech.samples.end());
  padded.insert(padded.end(), static_cast<std::size_t>(speech.sampleRate * 3 / 10), 0.0f);
  if (rate == speech.sampleRate) return padded;
  const double step = static_cast<double>(speech.sampleRate) / rate;
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(padded.size()) / step));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double at = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(at);
    const double f = at - static_cast<double>(k);
    const float next = k + 1 < padded.size() ? padded[k + 1] : padded[k];
    out[i] = static_cast<float>(padded[k] * (1 - f) + next * f);
  }
  return out;
}

struct Recognised {
  std::string final;
  // What the listener submits, emulated: the longest hypothesis seen (ties to the newer), once
  // none has come for 0.45 s (without that, when the audio ends). It goes out before the final.
  std::string submitted;
  // Real time: from the end of the speech (its last buffer handed over) to the submit, or to the
  // final when nothing was submitted.
  double submitAfterSpeechMs = 0;
};

// What the recogniser makes of the samples, fed in microphone-sized buffers: at once (`realTime`
// false: the final and the decoding time), or as a microphone delivers them, with 1.5 s of the
// room's silence after the command, the listener's submit emulated on the partial hypotheses.
Recognised recognise(platform::SpeechRecognizer& recognizer, std::vector<float> samples, int rate,
                     bool realTime) {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::condition_variable done;
  Recognised heard;
  bool ended = false;
  std::string peak;
  Clock::time_point lastChange = Clock::now();
  bool submitted = false;
  Clock::time_point finalAt;
  auto task = recognizer.startTask([&](std::optional<platform::SpeechRecognitionResult> result,
                                       std::optional<platform::SpeechRecognitionError> error) {
    std::lock_guard lock(mutex);
    if (result && result->isFinal) {
      heard.final = result->text;
      finalAt = Clock::now();
    }
    if (result && !result->isFinal && !submitted) {
      if (result->text.size() >= peak.size()) peak = result->text;
      lastChange = Clock::now();
    }
    if ((result && result->isFinal) || error) {
      ended = true;
      done.notify_all();
    }
  });
  if (!task) return {};
  const std::size_t spoken = samples.size();
  Clock::time_point speechEnd, submittedAt;
  if (realTime) samples.insert(samples.end(), static_cast<std::size_t>(rate * 3 / 2), 0.0f);
  const auto buffer = std::chrono::microseconds(platform::AudioInput::bufferFrames * 1000000 / static_cast<std::size_t>(rate));
  auto next = Clock::now();
  for (std::size_t at = 0; at < samples.size(); at += platform::AudioInput::bufferFrames) {
    platform::AudioInputBuffer chunk;
    chunk.format = {rate, 1};
    chunk.frames = std::min(platform::AudioInput::bufferFrames, samples.size() - at);
    chunk.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(at),
                         samples.begin() + static_cast<std::ptrdiff_t>(at + chunk.frames));
    task->append(chunk);
    if (!realTime) continue;
    if (at < spoken && at + chunk.frames >= spoken) speechEnd = Clock::now();
    next += buffer;
    std::this_thread::sleep_until(next);
    std::lock_guard lock(mutex);
    if (!peak.empty() && Clock::now() - lastChange >= std::chrono::milliseconds(450)) {
      submitted = true;
      submittedAt = Clock::now();
      break;
    }
  }
  task->endAudio();
  std::unique_lock lock(mutex);
  done.wait_for(lock, std::chrono::seconds(60), [&] { return ended; });
  heard.submitted = peak;
  if (realTime)
    heard.submitAfterSpeechMs =
        std::chrono::duration<double, std::milli>((submitted ? submittedAt : finalAt) - speechEnd).count();
  return heard;
}

platform::PocketSphinxRecognizer& recognizer() {
  static auto* r = [] {
    auto* made = new platform::PocketSphinxRecognizer();
    made->loadNow();
    return made;
  }();
  return *r;
}

void report(benchmark::State& state, const testing::WordErrors& errors, double speechSeconds, double decodeSeconds) {
  state.counters["wer"] = errors.rate();
  state.counters["word_errors"] = static_cast<double>(errors.errors);
  state.counters["words"] = static_cast<double>(errors.words);
  if (decodeSeconds > 0) state.counters["rtf"] = decodeSeconds / speechSeconds;
}

// The final of each command, decoded as fast as the recogniser goes: its word error rate and
// real-time factor.
void BM_RecogniserOnSpokenCommands(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  if (!recognizer().isAvailable()) return state.SkipWithError("no en-us speech model");
  testing::WordErrors errors;
  double speech = 0, decoding = 0;
  for (auto _ : state) {
    errors = {};
    speech = decoding = 0;
    for (const Said& said : saidCommands()) {
      if (!said.speech.ok()) return state.SkipWithError(said.speech.error.c_str());
      const auto samples = atRate(said.speech, rate);
      const auto start = std::chrono::steady_clock::now();
      const Recognised heard = recognise(recognizer(), samples, rate, false);
      decoding += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      speech += static_cast<double>(samples.size()) / rate;
      const auto e = testing::wordErrors(said.text, heard.final);
      errors += e;
      if (e.errors > 0) std::fprintf(stderr, "  %-42s -> %s\n", said.text.c_str(), heard.final.c_str());
    }
  }
  report(state, errors, speech, decoding);
}
BENCHMARK(BM_RecogniserOnSpokenCommands)->Arg(48000)->Arg(44100)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(1);

// What the listener submits for each command, with the audio in real time at the microphone's
// 44.1 kHz: the word error rate a user meets (about a minute).
void BM_ListenerSubmitsSpokenCommands(benchmark::State& state) {
  if (!recognizer().isAvailable()) return state.SkipWithError("no en-us speech model");
  testing::WordErrors errors;
  for (auto _ : state) {
    errors = {};
    for (const Said& said : saidCommands()) {
      if (!said.speech.ok()) return state.SkipWithError(said.speech.error.c_str());
      const Recognised heard = recognise(recognizer(), atRate(said.speech, 44100), 44100, true);
      const auto e = testing::wordErrors(said.text, heard.submitted);
      errors += e;
      if (e.errors > 0) std::fprintf(stderr, "  %-42s -> %s\n", said.text.c_str(), heard.submitted.c_str());
    }
  }
  report(state, errors, 1, 0);
}
BENCHMARK(BM_ListenerSubmitsSpokenCommands)->Unit(benchmark::kMillisecond)->Iterations(1);

// The stock tool on the same 16 kHz WAVs, with its default configuration and the same model.
void BM_StockPocketSphinxOnSpokenCommands(benchmark::State& state) {
  testing::WordErrors errors;
  for (auto _ : state) {
    errors = {};
    for (const Said& said : saidCommands()) {
      const std::string command = "pocketsphinx_continuous -infile " + said.wav.string() + " -logfn /dev/null 2>/dev/null";
      FILE* pipe = ::popen(command.c_str(), "r");
      if (!pipe) return state.SkipWithError("pocketsphinx_continuous (Debian's pocketsphinx) is not installed");
      std::string heard;
      char line[512];
      while (std::fgets(line, sizeof line, pipe)) heard += line;
      if (::pclose(pipe) != 0 && heard.empty()) return state.SkipWithError("pocketsphinx_continuous failed");
      const auto e = testing::wordErrors(said.text, heard);
      errors += e;
      if (e.errors > 0) std::fprintf(stderr, "  stock: %-35s -> %s", said.text.c_str(), heard.c_str());
    }
  }
  report(state, errors, 1, 0);
}
BENCHMARK(BM_StockPocketSphinxOnSpokenCommands)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first command after the program started, said in real time at 44.1 kHz, by a recogniser
// made for it, both ways in turn (eight pairs, so that a machine that speeds up or slows down
// weighs on both): as the program once held it, the model loaded at start (authorisation asked at
// launch loaded it), and as it holds it now (DeferredSpeechRecognizer: asked at launch, nothing
// loaded; the session starting to listen prepares it, the speech module and the model load, and
// its task starts at once, its audio kept until they are in). The argument is the pause, in ms,
// between the session starting to listen and the first word (the microphone's silence
// meanwhile): 0, the user speaks at the very moment the session listens; 400, a listener's
// reaction to the cue. Reported: the median, each way, of the time from the end of the speech to
// the listener's submit (loaded_at_start_ms, loaded_on_listening_ms; the iteration's time is the
// latter), the median of the pairs' differences (later_ms: how much later the submit came the
// new way), and the word error rate of what was submitted (wer, both ways).
void BM_FirstCommandAfterWake(benchmark::State& state) {
  const auto pause = static_cast<std::size_t>(state.range(0));
  const Said* said = nullptr;
  for (const Said& s : saidCommands())
    if (s.text == "what time is it") said = &s;
  if (!said || !said->speech.ok()) return state.SkipWithError("no speech for \"what time is it\"");
  if (!platform::PocketSphinxRecognizer::modelInstalled({})) return state.SkipWithError("no en-us speech model");
  std::vector<float> samples(44100 * pause / 1000, 0.0f);
  const auto speech = atRate(said->speech, 44100);
  samples.insert(samples.end(), speech.begin(), speech.end());
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  };
  testing::WordErrors errors;
  std::vector<double> atStart, onListening, later;
  for (auto _ : state) {
    for (int pair = 0; pair < 8; ++pair) {
      double ms[2] = {0, 0};
      for (const bool deferred : {false, true}) {
        std::unique_ptr<platform::SpeechRecognizer> recognizer;
        if (deferred) {
          recognizer = platform::makeSystemSpeechRecognizer();
          recognizer->requestAuthorization([](platform::SpeechAuthorization) {});
          recognizer->prepare();
        } else {
          auto loaded = std::make_unique<platform::PocketSphinxRecognizer>();
          loaded->loadNow();
          recognizer = std::move(loaded);
        }
        const Recognised heard = recognise(*recognizer, samples, 44100, true);
        errors += testing::wordErrors(said->text, heard.submitted);
        ms[deferred] = heard.submitAfterSpeechMs;
      }
      atStart.push_back(ms[0]);
      onListening.push_back(ms[1]);
      later.push_back(ms[1] - ms[0]);
    }
    state.SetIterationTime(median(onListening) / 1000.0);
  }
  state.counters["loaded_at_start_ms"] = median(atStart);
  state.counters["loaded_on_listening_ms"] = median(onListening);
  state.counters["later_ms"] = median(later);
  state.counters["wer"] = errors.rate();
}
BENCHMARK(BM_FirstCommandAfterWake)->Arg(0)->Arg(400)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// This process's resident memory in MiB (VmRSS).
double residentMiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return static_cast<double>(kib) / 1024.0;
}

// The model let go after a quiet spell and loaded again when the next session listens, by the
// program's recogniser (DeferredSpeechRecognizer): the time from prepare() to the loaded
// recogniser the first time (first_load_ms, the speech module coming in too) and again after a
// release (reload_ms, the iteration's time), five times; and this process's resident memory with
// the model loaded and a command decoded (loaded_MiB), after the release (released_MiB) and before
// the first load (before_MiB). A task started meanwhile keeps its audio (the load runs while the
// microphone starts and the user begins to speak), so the reload shows only as a later submit,
// which BM_FirstCommandAfterWake measures for the first load.
void BM_SpeechModelReleaseAndReload(benchmark::State& state) {
  if (!platform::PocketSphinxRecognizer::modelInstalled({})) return state.SkipWithError("no en-us speech model");
  const Said* said = nullptr;
  for (const Said& s : saidCommands())
    if (s.text == "what time is it") said = &s;
  if (!said || !said->speech.ok()) return state.SkipWithError("no speech for \"what time is it\"");
  const auto samples = atRate(said->speech, 48000);
  using Clock = std::chrono::steady_clock;
  platform::DeferredSpeechRecognizer recognizer({});
  recognizer.requestAuthorization({});
  const auto loadMs = [&] {
    const auto start = Clock::now();
    recognizer.prepare();
    while (!recognizer.isLoaded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  // The freed memory is handed back on a thread of the release's own: wait for the figure to settle.
  const auto settledResident = [] {
    double last = residentMiB();
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const double now = residentMiB();
      if (std::abs(now - last) < 0.5) return now;
      last = now;
    }
    return last;
  };
  state.counters["before_MiB"] = settledResident();
  state.counters["first_load_ms"] = loadMs();
  std::vector<double> reloads;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      const Recognised heard = recognise(recognizer, samples, 48000, false);
      if (heard.final.empty()) return state.SkipWithError("nothing was heard");
      state.counters["loaded_MiB"] = settledResident();
      recognizer.release();
      state.counters["released_MiB"] = settledResident();
      reloads.push_back(loadMs());
    }
    std::sort(reloads.begin(), reloads.end());
    state.SetIterationTime(reloads[reloads.size() / 2] / 1000.0);
  }
  state.counters["reload_ms"] = reloads[reloads.size() / 2];
}
BENCHMARK(BM_SpeechModelReleaseAndReload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
