// Speech output's two costs that sit before the first sound of a line: cleaning a long Markdown
// reply for speech (trim plus the service's sanitiser), and decoding a whole line's MP3 (the
// player decodes once the last byte has arrived, so decoding delays the first sound).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/text/text.h"
#include "core/voice/sanitize_for_tts.h"
#include "core/voice/spoken_text_trimmer.h"
#include "platform/mp3_decoder.h"

namespace {

// A 10,000-character reply as models write it: headings, bullets, numbered steps, emphasis,
// links, bare addresses, inline and fenced code, curly quotes, dashes and ellipses.
const std::string& markdownReply() {
  static const std::string reply = [] {
    const std::string pieces[] = {
        "## Getting started\n\n",
        "Here\u2019s what I found \u2014 the **short** answer is _yes_, with a few caveats\u2026\n",
        "- Open [the settings page](https://example.com/settings/general?tab=voice) and pick a voice.\n",
        "- See https://docs.example.org/guides/voice-output#streaming, or r/speech for tips.\n",
        "1. Run `make install` in the project folder.\n2. Restart the app.\n",
        "```bash\nsudo apt-get install -y espeak-ng lame\n./configure --prefix=/usr\n```\n\n",
        "> \u201CIt just works,\u201D said the *release notes*. Prices start at $3.50 \u2014 e.g. per month.\n\n",
    };
    std::string out;
    for (int i = 0; kestro::text::characterCount(out) < 10'000; ++i) out += pieces[i % 7];
    return kestro::text::prefix(out, 10'000);
  }();
  return reply;
}

void BM_TrimAndSanitizeReply(benchmark::State& state) {
  const std::string& reply = markdownReply();
  for (auto _ : state) {
    const std::string spoken = kestro::SpokenTextTrimmer::trim(reply, 10'000);
    benchmark::DoNotOptimize(kestro::sanitizeForTTS(spoken));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_TrimAndSanitizeReply)->Unit(benchmark::kMicrosecond);

// A megabyte of marks that open a link or a code block and never close it: each start must not
// read the rest of the text again. Target: under 50 ms each.
std::string repeatedTo(std::size_t size, const std::string& piece) {
  std::string out;
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

void BM_TrimUnclosedMarksMegabyte(benchmark::State& state) {
  static const std::pair<const char*, std::string> inputs[] = {
      {"links without a closing parenthesis", repeatedTo(1 << 20, "[x](")},
      {"labels without a closing bracket", repeatedTo(1 << 20, "[x")},
      {"fences without a line end", repeatedTo(1 << 20, "```x")},
      {"fences without a closing fence", "```x\n" + repeatedTo(1 << 20, "`` x\n")},
      {"emphasis without its end", repeatedTo(1 << 20, "**a _b `c ")},
      {"bare addresses", repeatedTo(1 << 20, "see https://a.example/x, ")},
  };
  const auto& [name, input] = inputs[state.range(0)];
  state.SetLabel(name);
  for (auto _ : state) benchmark::DoNotOptimize(kestro::SpokenTextTrimmer::trim(input, 10'000));
}
BENCHMARK(BM_TrimUnclosedMarksMegabyte)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// About ten seconds of speech, made once with espeak-ng and lame as the service sends it
// (22,050 Hz mono, 32 kbit/s). Empty when the tools are missing.
const std::string& tenSecondLine() {
  static const std::string mp3 = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("kestro-voice-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "line.wav").string();
    const std::string out = (dir / "line.mp3").string();
    const std::string text =
        "This is a longer spoken line for the benchmark, about ten seconds of speech, so that decoding it "
        "costs what a real reply costs before its first sound is heard by the person listening.";
    const std::string say = "espeak-ng -w '" + wav + "' \"" + text + "\" >/dev/null 2>&1";
    const std::string encode = "lame --quiet -b 32 --resample 22.05 -m m '" + wav + "' '" + out + "' >/dev/null 2>&1";
    std::string bytes;
    if (std::system(say.c_str()) == 0 && std::system(encode.c_str()) == 0) {
      std::ifstream in(out, std::ios::binary);
      std::stringstream data;
      data << in.rdbuf();
      bytes = data.str();
    }
    std::filesystem::remove_all(dir);
    return bytes;
  }();
  return mp3;
}

void BM_DecodeTenSecondLine(benchmark::State& state) {
  const std::string& mp3 = tenSecondLine();
  if (mp3.empty()) {
    state.SkipWithError("espeak-ng or lame is missing: no MP3 to decode");
    return;
  }
  const kestro::platform::AudioFormat format{static_cast<int>(state.range(0)), 2};
  std::size_t frames = 0;
  for (auto _ : state) {
    auto decoder = kestro::platform::makeMp3Decoder();
    decoder->open(format);
    decoder->feed(mp3);
    frames = 0;
    while (true) {
      kestro::platform::Mp3Read read = decoder->read(4096);
      frames += read.samples.size() / 2;
      benchmark::DoNotOptimize(read.samples.data());
      if (read.error || read.needsMoreInput) break;
    }
  }
  state.counters["seconds"] = static_cast<double>(frames) / format.sampleRate;
}
BENCHMARK(BM_DecodeTenSecondLine)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

}  // namespace
