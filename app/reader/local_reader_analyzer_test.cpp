/*
 * Runs the analysis against scripted model endpoints, then checks the parsed result, the request
 * body and the amount booked as brain spend. The fixture's analyze() drives the coroutine to its
 * end on the rig, so the access mode has to be set and a reply queued before the call. The sent
 * body and the spend are read after it.
 */
#include "app/reader/local_reader_analyzer.h"

#include <gtest/gtest.h>

#include "app/reader/reader_test_rig.h"
#include "core/reader/reader_prompts.h"
#include "core/spend/provider_prices.h"

namespace kestro {
namespace {

using testing::FakeManagedChat;
using testing::FakeMessagesApi;
using testing::SseScript;

const std::string kText =
    "Solar panels convert sunlight into electricity. Wind turbines spin in the breeze. Batteries store the rest.";
// The object follows a chatty "Sure!", so these tests also need the parser to find JSON inside
// prose. "wind turbines" is lower case here but capitalised in kText, and it still has to count as
// found.
const std::string kReply =
    R"(Sure! {"exactMatches":["Solar panels convert sunlight into electricity."],"relatedConcepts":[{"phrase":)"
    R"("wind turbines","reason":"Another renewable source"}],"searchSummary":"Solar panels make power."})";

// Each test gets its own rig, so queued replies, settings and spend do not carry over.
class LocalReaderAnalyzerTest : public ::testing::Test {
 protected:
  ValueOrError<ReaderAnalysis, LocalAnalysisError> analyze(std::string text = kText, std::string query = "solar") {
    return testing::runTask(
        LocalReaderAnalyzer::analyze(std::move(text), std::move(query), {rig.llm.service, rig.llm.settings, rig.spend}));
  }
  testing::ReaderRig rig;
};

const ReaderAnalysis kExpected{{"Solar panels convert sunlight into electricity."},
                               {{"wind turbines", std::nullopt, "Another renewable source"}},
                               "Solar panels make power."};

TEST_F(LocalReaderAnalyzerTest, OnTheUsersKeyTheBrainModelAnswersAndIsPaidFor) {
  rig.llm.useOwnKey();
  rig.llm.settings.setBrainModel(BrainModel::sonnet);
  // The token counts 1200, 300, 40 and 150 come back in the same order in the price expected at
  // the end of the test.
  rig.llm.api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart(1200, 300, 40).textBlock(0, {kReply}).messageDelta("end_turn", 150).messageStop()));
  const auto analysis = analyze();
  ASSERT_TRUE(analysis) << analysis.error().description();
  EXPECT_EQ(*analysis, kExpected);

  const nlohmann::json body = rig.lastMessagesBody();
  EXPECT_EQ(body["model"], "claude-sonnet-5");
  EXPECT_EQ(body["max_tokens"], 800);
  EXPECT_EQ(body["system"][0]["text"], ReaderPrompts::localAnalysisSystem());
  EXPECT_EQ(body["output_config"]["effort"], "low");
  // kText is short enough to pass the clipping whole, so the message must hold it unchanged.
  EXPECT_EQ(body["messages"].back()["content"], "QUERY: solar\n\nARTICLE:\n" + kText);
  EXPECT_DOUBLE_EQ(rig.brainSpend(), ProviderPrices::anthropicUSD("claude-sonnet-5", 1200, 300, 40, 150));
}

TEST_F(LocalReaderAnalyzerTest, OnTheManagedAccountHaikuAnswersAndIsPricedAsHaiku) {
  rig.llm.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  // Opus is chosen so that a request or a price that followed this setting would differ from the
  // haiku values expected below.
  rig.llm.settings.setBrainModel(BrainModel::opus);
  rig.chat.queue(FakeManagedChat::reply(kReply));
  const auto analysis = analyze();
  ASSERT_TRUE(analysis) << analysis.error().description();
  EXPECT_EQ(*analysis, kExpected);
  const nlohmann::json body = rig.lastChatBody();
  EXPECT_EQ(body["modelPreference"]["mode"], "haiku");
  // Only the start is compared, which leaves room for text after the prompt.
  EXPECT_TRUE(body["system"]["raw"].get<std::string>().starts_with(ReaderPrompts::localAnalysisSystem()));
  EXPECT_EQ(body["limits"]["maxOutputTokens"], 800);
  // The reply's usage (12 in, 4 out) at haiku's price, not the chosen brain model's.
  EXPECT_DOUBLE_EQ(rig.brainSpend(), ProviderPrices::anthropicUSD("claude-haiku-4-5", 12, 0, 0, 4));
}

TEST_F(LocalReaderAnalyzerTest, UnusableRepliesAndFailures) {
  rig.llm.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  // Both braces are there but in the wrong order, so no object can be cut out between them.
  rig.chat.queue(FakeManagedChat::reply("}{"));
  const auto unusable = analyze();
  EXPECT_EQ(unusable.error().description(), "Local analysis returned no usable phrases.");
  EXPECT_GT(rig.brainSpend(), 0) << "a reply that yields nothing is paid for all the same";

  // The allowance used up, and no on-device model: the allowance error stands.
  rig.chat.queue(FakeManagedChat::error(402, "quota_exceeded", "Monthly allowance used up."));
  const auto quota = analyze();
  ASSERT_FALSE(quota);
  // Asking for the alternative by pointer makes a wrong kind of error fail the assertion below
  // instead of throwing.
  const auto* error = std::get_if<LLMCompletionError>(&quota.error().cause);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isManaged("quota_exceeded"));

  // No key was given to this rig, so the call ends before a reply is needed and none is queued.
  // The comparison covers the kind of cause as well as its value.
  rig.llm.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  EXPECT_EQ(analyze().error(), LocalAnalysisError{LLMCompletionError::noAPIKey()});
}

}  // namespace
}  // namespace kestro
