// A typed ask on the user's own key, end to end in the process: the real model service streams
// from the fake Messages API in delayed chunks, the caption grows, the narrator speaks the
// answer to a recording speaker, the call is logged and priced, and the microphone reopens.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/llm/llm_test_support.h"
#include "app/session/session_model.h"
#include "app/session/session_own_key_rig.h"
#include "app/session/session_test_support.h"
#include "app/logs/receipt_log.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::FakeMessagesApi;
using testing::SseScript;

class SessionStreamingTest : public ::testing::Test {
 protected:
  SessionStreamingTest() {
    llm.useOwnKey();
    llm.settings.setVoiceEnabled(true);
    SessionServices services = parts.services();
    services.memoryInjectionEnabled = [] { return true; };
    services.memoryBlock = [](std::string) { return std::string("<memory>\n- Lives in Porto\n</memory>"); };
    services.listShortcuts = []() -> QCoro::Task<ShortcutsList> {
      co_return ShortcutsList{{"Morning Brief"}, true, std::nullopt};
    };
    services.timeZone = "America/New_York";
    session = std::make_unique<SessionModel>(std::move(services), &narrator);
    QObject::connect(session.get(), &HudSession::lastAssistantTextChanged,
                     [this] { captions.push_back(session->lastAssistantText()); });
    QObject::connect(session.get(), &HudSession::stateChanged, [this] { states.push_back(session->state()); });
    EXPECT_TRUE(waitForLoop([this] { return !session->availableShortcuts().empty(); }));
  }

  // Runs the event loop (where the reply streams in) and the session's due work together.
  bool waitForLoop(const std::function<bool()>& condition) {
    return testing::waitUntil([&] {
      llm.scheduler.advance(0);
      return condition();
    });
  }

  static testing::FakeResponse streamedReply(std::initializer_list<std::string_view> fragments, std::chrono::milliseconds delay) {
    SseScript script;
    script.messageStart(1200, 300, 40).textBlock(0, fragments).messageDelta("end_turn", 25).messageStop();
    return FakeMessagesApi::streamed(script.eventChunks(delay));
  }

  std::vector<nlohmann::json> receiptLines() {
    ReceiptLog::flush();
    std::vector<nlohmann::json> lines;
    std::ifstream file(ReceiptLog::fileURL());
    for (std::string line; std::getline(file, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  double brainSpend() const {
    double total = 0;
    for (const auto& [day, amounts] : parts.spend.ledger().days())
      if (auto it = amounts.find("brain"); it != amounts.end()) total += it->second;
    return total;
  }

  testing::LLMRig llm;
  testing::OwnKeySessionParts parts{llm};
  testing::FakeSpeaker speaker;
  ResponseNarrator narrator{speaker, llm.scheduler, llm.clock,
                            ResponseNarrator::Hooks{[this] { return llm.settings.voiceEnabled(); }, [] { return true; },
                                                    [] {}, [] {}}};
  std::unique_ptr<SessionModel> session;
  std::vector<std::string> captions;
  std::vector<HUDState> states;
};

TEST_F(SessionStreamingTest, ATypedAskStreamsIntoTheCaptionIsSpokenPricedAndListensAgain) {
  llm.api.queueMessages(streamedReply({"The capital ", "of Portugal ", "is ", "Lisbon."}, 40ms));
  session->beginSession(SessionStartSource::menu);
  captions.clear();
  states.clear();
  session->submitTypedText("what's the capital of Portugal");
  ASSERT_TRUE(waitForLoop([&] { return session->state() == HUDState::speaking; }));

  // The caption grew in order, each value a prefix of the next, ending with the whole answer.
  ASSERT_GE(captions.size(), 2u);
  for (std::size_t i = 1; i < captions.size(); ++i)
    EXPECT_TRUE(text::startsWith(captions[i], captions[i - 1])) << captions[i - 1] << " -> " << captions[i];
  EXPECT_EQ(captions.back(), "The capital of Portugal is Lisbon.");

  // Spoken once; the microphone reopens only when the line has been heard.
  EXPECT_EQ(speaker.spoken, std::vector<std::string>{"The capital of Portugal is Lisbon."});
  llm.scheduler.advance(3);
  EXPECT_EQ(session->state(), HUDState::speaking);
  speaker.finish();
  ASSERT_TRUE(waitForLoop([&] {
    llm.scheduler.advance(0.1);
    return session->state() == HUDState::listening;
  }));
  std::vector<HUDState> distinct;
  for (HUDState s : states)
    if (distinct.empty() || distinct.back() != s) distinct.push_back(s);
  EXPECT_EQ(distinct, (std::vector<HUDState>{HUDState::thinking, HUDState::speaking, HUDState::listening}));

  // Logged and priced once.
  std::vector<nlohmann::json> receipts = receiptLines();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0]["kind"], "llm_chat");
  EXPECT_EQ(receipts[0]["detail"], (nlohmann::json{{"provider", "anthropic"},
                                                   {"input_tokens", "1540"},
                                                   {"cache_read_tokens", "300"},
                                                   {"cache_creation_tokens", "40"},
                                                   {"output_tokens", "25"}}));
  EXPECT_DOUBLE_EQ(brainSpend(), ProviderPrices::anthropicUSD("claude-haiku-4-5", 1200, 300, 40, 25, llm.clock.now()));
  EXPECT_EQ(session->chatHistory().size(), 2u);
  session->waitForTranscriptWrites();
  EXPECT_EQ(parts.transcript.recent(10).size(), 2u);

  // What went over the wire: the turn line before the words, memory and Shortcuts in the
  // system text, the small model's limit and no tools for plain conversation.
  ASSERT_EQ(llm.api.messageRequests().size(), 1u);
  const nlohmann::json body = nlohmann::json::parse(llm.api.messageRequests()[0].body);
  EXPECT_EQ(body["model"], "claude-haiku-4-5");
  EXPECT_EQ(body["max_tokens"], 1024);
  EXPECT_FALSE(body.contains("tools"));
  const std::string system = body["system"].dump();
  EXPECT_NE(system.find("Lives in Porto"), std::string::npos);
  EXPECT_NE(system.find("Morning Brief"), std::string::npos);
  const std::string user = body["messages"].back()["content"].dump();
  EXPECT_NE(user.find("[Current time: 2027-01-15 03:00 EST]\\n\\nwhat's the capital of Portugal"), std::string::npos)
      << user;
}

TEST_F(SessionStreamingTest, OnlyTheSecondOfTwoAsksReachesCaptionHistoryReceiptsAndLedger) {
  llm.api.queueMessages(streamedReply({"Paris ", "is ", "the ", "capital ", "of ", "France."}, 150ms));
  llm.api.queueMessages(streamedReply({"Madrid."}, 10ms));
  session->beginSession(SessionStartSource::menu);
  session->submitTypedText("capital of France");
  ASSERT_TRUE(waitForLoop([&] { return !session->lastAssistantText().empty(); }));  // mid-stream
  captions.clear();
  session->submitTypedText("capital of Spain instead");
  ASSERT_TRUE(waitForLoop([&] { return session->state() == HUDState::speaking; }));
  testing::processEventsFor(400ms);  // the first stream would have gone on meanwhile
  llm.scheduler.advance(0);

  for (const std::string& caption : captions) EXPECT_TRUE(text::startsWith("Madrid.", caption)) << caption;
  EXPECT_EQ(session->lastAssistantText(), "Madrid.");
  ASSERT_EQ(session->chatHistory().size(), 2u);
  EXPECT_EQ(session->chatHistory()[0].text, "capital of Spain instead");
  EXPECT_EQ(receiptLines().size(), 1u);
  EXPECT_DOUBLE_EQ(brainSpend(), ProviderPrices::anthropicUSD("claude-haiku-4-5", 1200, 300, 40, 25, llm.clock.now()));
  EXPECT_EQ(speaker.spoken, std::vector<std::string>{"Madrid."});
}

}  // namespace
}  // namespace kestro
