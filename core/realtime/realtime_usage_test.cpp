/*
 * Checks the reading of usage objects from parsed JSON, then follows one session through three
 * responses to its costs, log line and receipt. The second test uses audio input alone, so each
 * expected price can be worked out by hand.
 */
#include "core/realtime/realtime_usage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

// Splices the usage text into a completed response. It must be valid JSON by itself, or the parse
// throws and the test fails.
nlohmann::json responseWith(const std::string& usageJson) {
  return nlohmann::json::parse(R"({"status":"completed","usage":)" + usageJson + "}");
}

TEST(RealtimeUsage, ReadsTheCountsItFindsAndNothingElse) {
  EXPECT_EQ(RealtimeResponseUsage::read(nlohmann::json::parse(R"({"status":"completed"})")), std::nullopt);
  EXPECT_EQ(RealtimeResponseUsage::read(nlohmann::json::parse(R"({"usage":"lots"})")), std::nullopt);
  EXPECT_EQ(RealtimeResponseUsage::read(responseWith("{}")), RealtimeResponseUsage{});
  // The string "20" and the fraction 5.5 both read as 0, while their integer neighbours keep their
  // values.
  EXPECT_EQ(RealtimeResponseUsage::read(responseWith(
                R"({"input_token_details":{"text_tokens":10,"audio_tokens":"20","cached_tokens":5.5},)"
                R"("output_token_details":{"text_tokens":3,"audio_tokens":40}})")),
            (RealtimeResponseUsage{10, 0, 0, 3, 40}));
  EXPECT_EQ(RealtimeResponseUsage::read(responseWith(R"({"input_token_details":[1],"output_token_details":7})")),
            RealtimeResponseUsage{});
}

TEST(RealtimeUsage, EstimatesTranscriptionFromTheGrowthOfInputAudio) {
  RealtimeSessionUsage usage;
  // Audio falls from 1200 to 900 and then rises to 1500, so the estimate gains 1200, 0 and 600,
  // whereas the input total simply sums to 3600.
  for (std::int64_t audio : {1200, 900, 1500}) usage.add({0, audio, 0, 0, 0});
  EXPECT_EQ(usage.responseCount, 3);
  EXPECT_EQ(usage.inputAudioTokens, 3600);
  EXPECT_EQ(usage.transcribedAudioTokensEstimate, 1800);
  EXPECT_DOUBLE_EQ(usage.transcriptionUSD(), 0.018);
  EXPECT_DOUBLE_EQ(usage.tokenUSD(), 3600 * 10.0 / 1e6);
  EXPECT_DOUBLE_EQ(usage.estimatedCostUSD(0.5), 0.036 + 0.018 + 0.5);
  const RealtimeSpend spend = usage.spend(0.5);
  // The voice share comes from a subtraction of doubles, so it is compared with a tolerance.
  EXPECT_NEAR(spend.voiceUSD, 0.036, 1e-12);
  EXPECT_DOUBLE_EQ(spend.transcriptionUSD, 0.018);
  EXPECT_EQ(usage.logFields(), "responses=3 in_text=0 in_audio=3600 cached=0 out_text=0 out_audio=0");
  const auto detail = usage.receiptDetail(0.5);
  EXPECT_EQ(detail.at("brain_cost_usd"), "0.5000");
  EXPECT_EQ(detail.at("estimated_cost_usd"), "0.5540");
  EXPECT_EQ(detail.at("input_audio_tokens"), "3600");
  EXPECT_EQ(detail.size(), 8u);
}

}  // namespace
}  // namespace kestro
