/*
 * Checks the price functions against amounts worked out by hand. Times are passed in explicitly,
 * so the results do not depend on the day the tests run.
 */
#include "core/spend/provider_prices.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono;
namespace P = ProviderPrices;

const system_clock::time_point kChange = sys_days{year{2026} / September / 1};

TEST(ProviderPrices, RealtimeCountsCachedTokensAgainstTextFirst) {
  // 800 audio tokens at 10, 500 audio output at 20, 50 text output at 2.4 and 300 cached at 0.3
  // add up to 18210, divided by a million.
  EXPECT_NEAR(P::realtimeUSD(1000, 500, 100, 50, 300), 0.01821, 1e-12);
  // Negative inputs count as 0; cached tokens beyond all input are ignored.
  EXPECT_DOUBLE_EQ(P::realtimeUSD(-5, 0, -5, 0, -5), 0.0);
  // All 200 input tokens are cached; the other 9800 cost nothing.
  EXPECT_DOUBLE_EQ(P::realtimeUSD(100, 0, 100, 0, 10'000), 200 * 0.3 / 1e6);
  EXPECT_DOUBLE_EQ(P::realtimeUSD(1000, 0, 0, 0, 0), 0.01);
}

TEST(ProviderPrices, WhisperAndSpeech) {
  EXPECT_DOUBLE_EQ(P::whisperUSD(600), 0.006);
  EXPECT_DOUBLE_EQ(P::elevenLabsUSD(2500), 0.25);
}

TEST(ProviderPrices, ModelTableByPrefixAndDate) {
  // With kChange itself, this pins the price step to the exact second.
  const auto before = kChange - seconds(1);
  struct Row {
    const char* model;
    system_clock::time_point at;
    P::AnthropicModelPrice price;
  };
  const Row rows[] = {
      {"claude-sonnet-5", before, {2.0, 10.0}},
      {"claude-sonnet-5-20260101", before, {2.0, 10.0}},
      {"claude-sonnet-5", kChange, {3.0, 15.0}},
      {"claude-opus-4-8", before, {5.0, 25.0}},
      {"claude-haiku-4-5", kChange, {1.0, 5.0}},
      {"qwen3-max", kChange, {1.6, 6.4}},
      {"qwen-maximal", kChange, {1.6, 6.4}},
      {"qwen-plus", kChange, {0.4, 1.6}},
      {"Claude-haiku-4-5", kChange, {5.0, 25.0}},  // case matters
      {"Qwen-plus", kChange, {5.0, 25.0}},
      {"", kChange, {5.0, 25.0}},
      {"gpt-4o", kChange, {5.0, 25.0}},
  };
  // Printing the model on failure tells which row broke.
  for (const Row& row : rows) EXPECT_EQ(P::anthropicPrice(row.model, row.at), row.price) << row.model;
  EXPECT_EQ(P::sonnet5Price(before), (P::AnthropicModelPrice{2.0, 10.0}));
  EXPECT_EQ(P::sonnet5Price(kChange), (P::AnthropicModelPrice{3.0, 15.0}));
}

TEST(ProviderPrices, AnthropicCallChargesCacheCreationAtTheOneHourRate) {
  // At 3 and 15 dollars: 3000 for plain input, 3000 for cache reads, 12000 for cache creation and
  // 7500 for output make 25500, divided by a million.
  EXPECT_NEAR(P::anthropicUSD("claude-sonnet-5", 1000, 10'000, 2000, 500, kChange), 0.0255, 1e-12);
  EXPECT_NEAR(P::anthropicUSD("claude-haiku-4-5", 1'000'000, 0, 0, 1'000'000), 6.0, 1e-12);
}

}  // namespace
}  // namespace kestro
