#include <cmath>

#include <gtest/gtest.h>

#include "core/voice/caption_line_layout.h"
#include "core/voice/playback_pre_roll.h"
#include "core/voice/sound_cue_wave.h"
#include "core/voice/system_voice_rate.h"

namespace kestro {
namespace {

TEST(CaptionLineLayout, WrapsGreedily) {
  EXPECT_TRUE(CaptionLineLayout::lines(" \n\t ", [](const std::string&) { return true; }).empty());
  const auto narrow = CaptionLineLayout::lines("alpha be gamma", [](const std::string&) { return false; });
  EXPECT_EQ(narrow, (std::vector<CaptionLine>{{"alpha", 0}, {"be", 6}, {"gamma", 9}}));
  EXPECT_EQ(CaptionLineLayout::canonical(narrow), "alpha\nbe\ngamma");
  const auto wide = CaptionLineLayout::lines("one  two\nthree", [](const std::string&) { return true; });
  EXPECT_EQ(wide, (std::vector<CaptionLine>{{"one two three", 0}}));
  // Fit by width, counted in characters: "é" is one.
  const auto fitted = CaptionLineLayout::lines("caf\u00E9 au lait ok", [](const std::string& s) {
    return CaptionLineLayout::characters(s).size() <= 7;
  });
  EXPECT_EQ(fitted, (std::vector<CaptionLine>{{"caf\u00E9 au", 0}, {"lait ok", 8}}));
  EXPECT_EQ(fitted[0].end(), 7);
}

TEST(CaptionLineLayout, ChoosesVisibleLines) {
  const std::vector<CaptionLine> lines{{"alpha", 0}, {"be", 6}, {"gamma", 9}};
  EXPECT_EQ(CaptionLineLayout::lineIndex(0, lines), 0);
  EXPECT_EQ(CaptionLineLayout::lineIndex(6, lines), 0);
  EXPECT_EQ(CaptionLineLayout::lineIndex(7, lines), 1);
  EXPECT_EQ(CaptionLineLayout::lineIndex(3, {}), 0);
  EXPECT_EQ(CaptionLineLayout::windowStart(5, 10, 3), 3);
  EXPECT_EQ(CaptionLineLayout::windowStart(9, 10, 3), 7);
  EXPECT_EQ(CaptionLineLayout::windowStart(1, 10, 3), 0);
  EXPECT_EQ(CaptionLineLayout::windowStart(1, 2, 3), 0);
  EXPECT_EQ(CaptionLineLayout::windowStart(4, 10, 0), 4);
}

TEST(CaptionLineLayout, CarriesARevealAcrossARewrap) {
  EXPECT_EQ(CaptionLineLayout::offset(3, "ab cd"), 4);
  EXPECT_EQ(CaptionLineLayout::offset(3, "ab"), 2);
  EXPECT_EQ(CaptionLineLayout::offset(0, "ab"), 0);
  EXPECT_EQ(CaptionLineLayout::contentCount(4, "ab cd"), 3);
  EXPECT_EQ(CaptionLineLayout::contentCount(0, "ab"), 0);
  EXPECT_EQ(CaptionLineLayout::contentCount(99, "a\nb"), 2);
  EXPECT_EQ(CaptionLineLayout::content(" a b\nc "), "abc");
  const std::string before = "one two\nthree four";
  const std::string after = "one\ntwo three\nfour";
  const int revealed = CaptionLineLayout::contentCount(12, before);  // through "thre"
  EXPECT_EQ(revealed, 10);
  EXPECT_EQ(CaptionLineLayout::offset(revealed, after), 12);
}

TEST(CaptionWordPacer, FindsWordsAndPacesThem) {
  const auto chars = CaptionLineLayout::characters("  hi there");
  EXPECT_EQ(CaptionWordPacer::nextBoundary(chars, 0), 4);
  EXPECT_EQ(CaptionWordPacer::nextBoundary(chars, 4), 10);
  EXPECT_EQ(CaptionWordPacer::nextBoundary(chars, 10), 10);
  struct Case {
    const char* word;
    int backlog;
    double seconds;
  };
  const Case cases[] = {
      {"hi", 0, 0.078},          {"done.", 0, 0.307},   {"extraordinarily,", 0, 0.34},
      {"extraordinarily,", 100, 0.187}, {"extraordinarily,", 300, 0.119}, {"a", 300, 0.026},
      {"end.\u201D", 0, 0.307},  {"wait\u2014", 0, 0.217}, {"...", 0, 0.281},
  };
  for (const auto& c : cases) EXPECT_NEAR(CaptionWordPacer::delay(c.word, c.backlog), c.seconds, 0.0005) << c.word;
}

TEST(SoundCueWave, RendersEachCue) {
  struct Case {
    SoundCueWave::Cue cue;
    std::size_t samples;
    std::size_t wavBytes;
  };
  using C = SoundCueWave::Cue;
  const Case cases[] = {{C::wake, 3528 + 4410, 15920},
                        {C::thinking, 3087, 6218},
                        {C::done, 3528 + 5292, 17684},
                        {C::error, 4410 + 6174, 21212},
                        {C::confirm, 4410, 8864}};
  for (const auto& c : cases) {
    EXPECT_EQ(SoundCueWave::samples(c.cue).size(), c.samples) << SoundCueWave::name(c.cue);
    EXPECT_EQ(SoundCueWave::renderWAV(c.cue).size(), c.wavBytes) << SoundCueWave::name(c.cue);
  }
}

TEST(SoundCueWave, ThinkingCueHasTheEnvelopeAndHeader) {
  const auto samples = SoundCueWave::samples(SoundCueWave::Cue::thinking);
  ASSERT_EQ(samples.size(), 3087u);
  auto expected = [](long i, double envelope) {
    return static_cast<std::int16_t>(envelope * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 44100) * 0.6 * 32767);
  };
  for (long i : {0L, 1L, 110L, 219L}) EXPECT_EQ(samples[static_cast<std::size_t>(i)], expected(i, i / 220.0)) << i;
  // Full level between the attack and the release: the last 1,851 samples fall over a release
  // length of 1,852.
  for (long i : {220L, 1000L, 1235L}) EXPECT_EQ(samples[static_cast<std::size_t>(i)], expected(i, 1.0)) << i;
  for (long i : {1236L, 2000L, 3086L}) EXPECT_EQ(samples[static_cast<std::size_t>(i)], expected(i, (3087.0 - i) / 1852)) << i;
  int peak = 0;
  for (auto s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LE(peak, static_cast<int>(0.6 * 32767));
  EXPECT_GT(peak, static_cast<int>(0.59 * 32767));

  const std::string wav = SoundCueWave::wavData(samples);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 3])) << 24;
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 36u + 6174u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u32(20), 1u | (1u << 16));  // PCM, one channel
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u32(28), 88200u);
  EXPECT_EQ(u32(32), 2u | (16u << 16));
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 6174u);
  EXPECT_EQ(static_cast<unsigned char>(wav[46]) | (static_cast<unsigned char>(wav[47]) << 8),
            static_cast<std::uint16_t>(samples[1]));
}

TEST(PlaybackPreRoll, PadsColdBluetoothLinks) {
  EXPECT_EQ(PlaybackPreRoll::padding(true, false, std::nullopt), 0.35);
  EXPECT_EQ(PlaybackPreRoll::padding(true, false, 1.5), 0.35);
  EXPECT_EQ(PlaybackPreRoll::padding(true, false, 1.49), 0);
  EXPECT_EQ(PlaybackPreRoll::padding(false, false, std::nullopt), 0);
  EXPECT_EQ(PlaybackPreRoll::padding(true, true, std::nullopt), 0);
}

TEST(SystemVoiceRate, MapsSpeedToRateAndWordsPerMinute) {
  EXPECT_FLOAT_EQ(SystemVoiceRate::rate(0.8), 0.40f);
  EXPECT_FLOAT_EQ(SystemVoiceRate::rate(1.0), 0.46f);
  EXPECT_FLOAT_EQ(SystemVoiceRate::rate(1.3), 0.55f);
  for (double speed : {-5.0, 0.0, 0.5, 1.1, 1.29, 2.0, 100.0}) {
    EXPECT_GE(SystemVoiceRate::rate(speed), 0.4f) << speed;
    EXPECT_LE(SystemVoiceRate::rate(speed), 0.55f + 1e-6f) << speed;
  }
  EXPECT_EQ(SystemVoiceRate::wordsPerMinute(0.40f), 140);
  EXPECT_EQ(SystemVoiceRate::wordsPerMinute(0.46f), 161);
  EXPECT_EQ(SystemVoiceRate::wordsPerMinute(0.55f), 193);
}

}  // namespace
}  // namespace kestro
