// Character counting and cutting on a long mixed-script text, as the tool-output budget does on
// every agent step (results clipped to a number of characters).

#include "core/text/text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// About 100 KB mixing ASCII prose, accented Latin with combining marks, Cyrillic, CJK, Arabic,
// emoji ZWJ sequences, skin tones, flags and CR LF line ends.
const std::string& mixedText() {
  static const std::string text = [] {
    const std::string pieces[] = {
        "The quick brown fox jumps over the lazy dog. ",
        "Cafe\xCC\x81 cre\xCC\x80me bru\xCC\x82le\xCC\x81" "e. ",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! ",
        "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82",
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85 ",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ",
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\r\n",
    };
    std::string out;
    for (int i = 0; out.size() < 100 * 1024; ++i) out += pieces[i % 7];
    return out;
  }();
  return text;
}

// Mostly-ASCII output, the common case for tool results (code, logs, JSON).
const std::string& asciiText() {
  static const std::string text = [] {
    std::string out;
    while (out.size() < 100 * 1024) out += "{\"path\": \"/usr/lib/x86_64\", \"size\": 12345, \"ok\": true}\r\n";
    return out;
  }();
  return text;
}

void BM_CharacterCountMixed(benchmark::State& state) {
  const std::string& s = mixedText();
  for (auto _ : state) benchmark::DoNotOptimize(kestro::text::characterCount(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_CharacterCountMixed)->Unit(benchmark::kMicrosecond);

void BM_CharacterCountAscii(benchmark::State& state) {
  const std::string& s = asciiText();
  for (auto _ : state) benchmark::DoNotOptimize(kestro::text::characterCount(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_CharacterCountAscii)->Unit(benchmark::kMicrosecond);

// Clipping to n characters, as for the 1,500, 4,000 and 12,000 character budgets.
void BM_PrefixMixed(benchmark::State& state) {
  const std::string& s = mixedText();
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kestro::text::prefix(s, n));
}
BENCHMARK(BM_PrefixMixed)->Arg(1500)->Arg(4000)->Arg(12000)->Unit(benchmark::kMicrosecond);

void BM_PrefixAscii(benchmark::State& state) {
  const std::string& s = asciiText();
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kestro::text::prefix(s, n));
}
BENCHMARK(BM_PrefixAscii)->Arg(12000)->Unit(benchmark::kMicrosecond);

void BM_SuffixMixed(benchmark::State& state) {
  const std::string& s = mixedText();
  for (auto _ : state) benchmark::DoNotOptimize(kestro::text::suffix(s, 4000));
}
BENCHMARK(BM_SuffixMixed)->Unit(benchmark::kMicrosecond);

void BM_TrimmedAndLowercasedMixed(benchmark::State& state) {
  const std::string s = "  \xE2\x80\xA8" + mixedText().substr(0, 4096) + " \xC2\xA0\n";
  for (auto _ : state) benchmark::DoNotOptimize(kestro::text::lowercased(kestro::text::trimmed(s)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_TrimmedAndLowercasedMixed)->Unit(benchmark::kMicrosecond);

void BM_NfcMixed(benchmark::State& state) {
  const std::string& s = mixedText();
  for (auto _ : state) benchmark::DoNotOptimize(kestro::text::nfc(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_NfcMixed)->Unit(benchmark::kMicrosecond);

}  // namespace
