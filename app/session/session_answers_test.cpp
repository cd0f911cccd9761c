// The answers beside the main loop, with a scripted model: the web-search follow-up, fast drafts
// and the suggestion chips with their timers.

#include <gtest/gtest.h>

#include "app/session/session_model.h"
#include "app/session/session_test_support.h"
#include "core/spend/provider_prices.h"
#include "core/tools/web_search_response.h"

namespace kestro {
namespace {

using testing::replyText;
using testing::SessionRig;

std::string searchJSON() {
  return R"({"results":[{"title":"Rain","url":"https://a.example/r","snippet":"Wet.","siteLabel":"a.example"},)"
         R"({"title":"More rain","url":"https://a.example/m","snippet":"","siteLabel":"a.example"},)"
         R"({"title":"Sun","url":"https://b.example","snippet":"Dry.","siteLabel":"b.example"}]})";
}

LLMReply searchCall() {
  return LLMReply{"", LLMUsage{50, 0, 0, 10},
                  {ToolCall("s1", "web_search", {{"query", "rain"}}, ToolOrigin::builtin(), std::nullopt)}, false};
}

class SessionAnswersTest : public ::testing::Test {
 protected:
  SessionAnswersTest() {
    rig.tools.byName["web_search"] = {true, searchJSON()};
    rig.settings.setHasSearchAPIKeySaved(true);
  }
  void ask(const std::string& words) { rig.ask(words); }
  // Answers without streaming, the latest step or the one at `index` (drafts run beside the ask).
  void answer(LLMResult<LLMReply> reply, std::size_t index = SIZE_MAX) {
    auto step = index == SIZE_MAX ? rig.model.steps.back() : rig.model.steps.at(index);
    step->answer.complete(std::move(reply));
    rig.settle();
  }
  // The index of the n-th fast-draft request (256 output tokens) or the n-th other request.
  std::size_t stepIndex(bool draft, int n) const {
    for (std::size_t i = 0; i < rig.model.steps.size(); ++i) {
      if ((rig.model.steps[i]->request.maxOutputTokens == 256) != draft) continue;
      if (n-- == 0) return i;
    }
    ADD_FAILURE() << "no such step";
    return 0;
  }
  double brainSpend() const {
    double total = 0;
    for (const auto& [day, amounts] : rig.spend.ledger().days())
      if (auto it = amounts.find("brain"); it != amounts.end()) total += it->second;
    return total;
  }
  std::vector<testing::Receipt> receiptsOf(const std::string& kind) const {
    std::vector<testing::Receipt> out;
    for (const auto& r : rig.receipts)
      if (r.kind == kind) out.push_back(r);
    return out;
  }

  SessionRig rig;
  SessionModel& session = *rig.session;
};

// ---- Web-search follow-up -----------------------------------------------------------------------

TEST_F(SessionAnswersTest, ASearchIsAnsweredByOneToollessCallThatNamesTheSources) {
  session.searchSourcesListed = [] { return true; };
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  rig.settings.setBrainModel(BrainModel::opus);
  ask("will it rain");
  answer(searchCall());
  ASSERT_TRUE(rig.awaitSteps(2));
  const LLMRequest& follow = rig.model.last();
  EXPECT_TRUE(follow.tools.empty());
  EXPECT_EQ(follow.userMessage, "will it rain");
  EXPECT_EQ(follow.effort, "low");
  EXPECT_EQ(follow.modelOverride, std::nullopt);
  EXPECT_EQ(follow.maxOutputTokens, 8000);
  EXPECT_EQ(follow.requestTimeoutSeconds, 120);
  EXPECT_FALSE(follow.onTextDelta);
  EXPECT_NE(follow.turnContext.find("[Web search results \u2014 answer using ONLY this information."), std::string::npos);
  EXPECT_NE(follow.turnContext.find("1. [a.example] Rain"), std::string::npos);
  EXPECT_TRUE(follow.history.empty());
  EXPECT_EQ(session.lastSearchSources().size(), 3u);
  EXPECT_EQ(session.state(), HUDState::thinking);
  const auto search = receiptsOf("tool_call").at(0);
  EXPECT_EQ(search.detail.at("resultCount"), "3");
  EXPECT_EQ(search.detail.at("sites"), "a.example,a.example,b.example");
  EXPECT_TRUE(rig.speaker.spoken.empty());  // the search itself is not narrated

  answer(replyText("Yes, rain after noon.", LLMUsage{1000, 0, 0, 100}));
  EXPECT_EQ(session.lastAssistantText(), "Yes, rain after noon.");
  EXPECT_EQ(session.state(), HUDState::speaking);
  EXPECT_EQ(session.lastAttemptedUserText(), std::nullopt);
  ASSERT_EQ(session.chatHistory().size(), 2u);
  EXPECT_EQ(session.chatHistory()[1].text, "Yes, rain after noon.");
  EXPECT_EQ(rig.speaker.spoken,
            std::vector<std::string>{"Yes, rain after noon. I listed sources on a.example and b.example below."});
  // The own key prices the chosen model.
  EXPECT_DOUBLE_EQ(brainSpend(), ProviderPrices::anthropicUSD("claude-opus-4-8", 50, 0, 0, 10, rig.clock.now()) +
                                     ProviderPrices::anthropicUSD("claude-opus-4-8", 1000, 0, 0, 100, rig.clock.now()));
}

// Mend: "I listed a source … below." only while a view lists the sources.
TEST_F(SessionAnswersTest, WithoutAListOfSourcesTheAnswerDoesNotPointAtOne) {
  ask("will it rain");
  answer(searchCall());
  ASSERT_TRUE(rig.awaitSteps(2));
  answer(replyText("Yes."));
  EXPECT_EQ(rig.speaker.spoken, std::vector<std::string>{"Yes."});
  EXPECT_EQ(session.lastSearchSources().size(), 3u);  // still published
}

// Mend: on the managed account the follow-up asks for the smallest rung and is priced as it.
TEST_F(SessionAnswersTest, TheManagedFollowUpIsPricedAsTheModelItAsksFor) {
  rig.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  rig.settings.setBrainModel(BrainModel::opus);
  ask("will it rain");
  const double before = brainSpend();
  answer(searchCall());
  ASSERT_TRUE(rig.awaitSteps(2));
  const double afterCall = brainSpend();
  answer(replyText("Yes.", LLMUsage{100000, 0, 0, 10000}));
  EXPECT_DOUBLE_EQ(brainSpend() - afterCall,
                   ProviderPrices::anthropicUSD("claude-haiku-4-5", 100000, 0, 0, 10000, rig.clock.now()));
  EXPECT_GT(afterCall, before);
}

TEST_F(SessionAnswersTest, ANewAskCancelsTheFollowUp) {
  ask("will it rain");
  answer(searchCall());
  ASSERT_TRUE(rig.awaitSteps(2));
  auto follow = rig.model.steps.back();
  ask("never mind");
  EXPECT_TRUE(follow->control->isCancelled());
  answer(replyText("Yes, rain."), 1);
  EXPECT_NE(session.lastAssistantText(), "Yes, rain.");
  EXPECT_TRUE(rig.speaker.spoken.empty());
  EXPECT_EQ(receiptsOf("llm_chat").size(), 1u);  // only the first step's
}

TEST_F(SessionAnswersTest, AFailedFollowUpShowsTheErrorAndRecordsIt) {
  ask("will it rain");
  answer(searchCall());
  ASSERT_TRUE(rig.awaitSteps(2));
  answer(LLMResult<LLMReply>(LLMCompletionError::noAPIKey()));
  EXPECT_EQ(session.state(), HUDState::error);
  EXPECT_EQ(session.lastError(), LLMCompletionError::noAPIKey().errorDescription());
  EXPECT_FALSE(receiptsOf("llm_chat").back().success);
  EXPECT_EQ(session.lastAttemptedUserText(), std::nullopt);
}

// ---- Fast drafts --------------------------------------------------------------------------------

// Mend: a draft shows on a later ask too, until the main model's text reaches this ask's caption.
TEST_F(SessionAnswersTest, ADraftShowsOnASecondAskAndIsRecorded) {
  rig.settings.setFastModelRacing(true);
  rig.settings.setFastModel("  claude-sonnet-5 ");
  ask("first");
  ASSERT_TRUE(rig.awaitSteps(2));  // main and draft
  answer(LLMResult<LLMReply>(LLMCompletionError::noAPIKey()), stepIndex(true, 0));  // a failed draft is silent
  EXPECT_EQ(session.lastError(), std::nullopt);
  EXPECT_EQ(session.state(), HUDState::thinking);
  answer(replyText("First answer."), stepIndex(false, 0));
  EXPECT_EQ(session.lastAssistantText(), "First answer.");
  EXPECT_EQ(session.state(), HUDState::speaking);

  ask("second");
  ASSERT_TRUE(rig.awaitSteps(4));
  const LLMRequest& draft = rig.model.steps[stepIndex(true, 1)]->request;
  EXPECT_EQ(draft.modelOverride, "claude-sonnet-5");
  EXPECT_TRUE(draft.tools.empty());
  EXPECT_EQ(draft.turnContext, "");
  EXPECT_EQ(draft.requestTimeoutSeconds, 30);
  EXPECT_EQ(session.lastAssistantText(), "First answer.");
  answer(replyText("  Quick take.  ", LLMUsage{10, 0, 0, 5}), stepIndex(true, 1));
  EXPECT_EQ(session.lastAssistantText(), "Quick take.");
  const auto drafts = receiptsOf("llm_chat");
  ASSERT_FALSE(drafts.empty());
  EXPECT_EQ(drafts.back().detail.at("fast_draft"), "true");
  EXPECT_EQ(drafts.back().detail.at("model"), "claude-sonnet-5");
  answer(replyText("Full answer."), stepIndex(false, 1));
  EXPECT_EQ(session.lastAssistantText(), "Full answer.");
  EXPECT_EQ(session.chatHistory().back().text, "Full answer.");
}

TEST_F(SessionAnswersTest, ADraftAfterTheMainTextIsDroppedAndContinuationsStartNone) {
  rig.settings.setFastModelRacing(true);
  ask("first");
  ASSERT_TRUE(rig.awaitSteps(2));
  const std::size_t draft = stepIndex(true, 0);
  EXPECT_EQ(rig.model.steps[draft]->request.modelOverride, "claude-haiku-4-5");
  answer(LLMReply{"", LLMUsage{1, 0, 0, 1},
                  {ToolCall("x", "screen_snapshot", {}, ToolOrigin::builtin(), std::nullopt)}, false},
         stepIndex(false, 0));
  ASSERT_TRUE(rig.awaitSteps(3));
  EXPECT_EQ(rig.model.last().userMessage, "(continue 1)");
  EXPECT_FALSE(session.pendingFastDraftTurn());
  EXPECT_TRUE(rig.model.steps[draft]->control->isCancelled());  // superseded by the reply
  answer(replyText("late draft"), draft);
  EXPECT_NE(session.lastAssistantText(), "late draft");
  EXPECT_EQ(rig.model.steps.size(), 3u);  // no draft for the continuation
}

// ---- Suggestion chips ---------------------------------------------------------------------------

ProactiveChip chip() { return ProactiveChip{"e1", "Garden plan", 9, "proactive:e1", "Pick the garden plan back up?"}; }

TEST_F(SessionAnswersTest, RefusedChipsLeaveNoReceipt) {
  struct Case {
    std::string label;
    std::function<void(SessionRig&)> setup;
  };
  const std::vector<Case> cases = {
      {"open session", [](SessionRig& r) { r.session->beginSession(SessionStartSource::menu); }},
      {"realtime", [](SessionRig& r) { r.session->isRealtimeActive = [] { return true; }; }},
      {"hidden by user", [](SessionRig& r) { r.session->setHudSuppressedByUser(true); }},
      {"panel off", [](SessionRig& r) { r.settings.setHudEnabled(false); }},
      {"chip showing", [](SessionRig& r) { r.session->presentProactiveSuggestion(ProactiveChip{"e0", "Other", 1, "k0", "m"}); }},
  };
  for (const Case& c : cases) {
    SessionRig r;
    c.setup(r);
    const std::size_t before = r.receipts.size();
    const std::optional<ProactiveChip> shown = r.session->proactiveChip();
    r.session->presentProactiveSuggestion(chip());
    EXPECT_EQ(r.receipts.size(), before) << c.label;
    EXPECT_EQ(r.session->proactiveChip(), shown) << c.label;
  }
}

TEST_F(SessionAnswersTest, AProactiveChipExpiresSeenOrUnseenAt80Seconds) {
  for (const double idle : {80.0, 80.5}) {
    SessionRig r;
    std::vector<std::string> unseenKeys;
    r.session->onProactiveExpiredUnseen = [&](const std::string& key) { unseenKeys.push_back(key); };
    r.idleSeconds = idle;
    r.session->presentProactiveSuggestion(chip());
    EXPECT_TRUE(r.session->hudVisible());
    EXPECT_EQ(r.session->proactiveSuggestion()->message, "Pick the garden plan back up?");
    ASSERT_EQ(r.receipts.size(), 1u);
    EXPECT_EQ(r.receipts[0].detail, (std::map<std::string, std::string>{
                                        {"outcome", "surfaced"}, {"project", "Garden plan"}, {"idle_days", "9"}}));
    r.scheduler.advance(89.9);
    EXPECT_TRUE(r.session->proactiveChip());
    r.scheduler.advance(0.2);
    EXPECT_FALSE(r.session->proactiveChip());
    EXPECT_FALSE(r.session->hudVisible());
    const bool unseen = idle > 80;
    EXPECT_EQ(r.receipts.back().detail.at("outcome"), unseen ? "expired_probably_unseen" : "expired_seen") << idle;
    EXPECT_EQ(unseenKeys, unseen ? std::vector<std::string>{"proactive:e1"} : std::vector<std::string>{}) << idle;
  }
}

TEST_F(SessionAnswersTest, AcceptingAChipStartsTheSeededConversationOnce) {
  session.presentProactiveSuggestion(chip());
  session.acceptProactiveSuggestion();
  ASSERT_TRUE(rig.awaitSteps(1));
  EXPECT_EQ(rig.model.last().userMessage,
            "Let's pick Garden plan back up. Remind me where we left off and suggest the next step.");
  bool accepted = false;
  for (const auto& r : rig.receipts) accepted = accepted || (r.kind == "proactive_suggestion" && r.detail.at("outcome") == "accepted");
  EXPECT_TRUE(accepted);
  session.acceptProactiveSuggestion();
  rig.settle();
  EXPECT_EQ(rig.model.steps.size(), 1u);
  // The expiry of the accepted chip never fires.
  rig.scheduler.advance(100);
  for (const auto& r : rig.receipts) EXPECT_FALSE(r.kind == "proactive_suggestion" && r.detail.at("outcome").starts_with("expired"));
}

TEST_F(SessionAnswersTest, DismissingWithSuppressionWhileNoChipShowsSuppressesNothing) {
  session.dismissProactiveSuggestion(true);
  ASSERT_EQ(rig.receipts.size(), 1u);
  EXPECT_EQ(rig.receipts[0].detail, (std::map<std::string, std::string>{{"outcome", "suppressed"}, {"project", ""}}));
  EXPECT_TRUE(rig.settings.suppressedSuggestionKeys().empty());
  session.presentProactiveSuggestion(chip());
  session.dismissProactiveSuggestion(true);
  EXPECT_EQ(rig.settings.suppressedSuggestionKeys().count("proactive:e1"), 1u);
  EXPECT_FALSE(session.proactiveChip());
}

// Mend: no view draws the integration chip, so it neither raises the panel nor counts as shown.
TEST_F(SessionAnswersTest, AnUnpresentedIntegrationChipIsOnlyPublished) {
  const IntegrationSuggestion s{"github", "GitHub", "github.com", "domain:github.com"};
  EXPECT_FALSE(session.presentIntegrationSuggestion(s));
  EXPECT_EQ(session.integrationSuggestion(), s);
  EXPECT_FALSE(session.hudVisible());
  EXPECT_TRUE(rig.receipts.empty());
  rig.scheduler.advance(12.1);
  EXPECT_FALSE(session.integrationSuggestion());

  session.integrationSuggestionPresented = [] { return true; };
  EXPECT_TRUE(session.presentIntegrationSuggestion(s));
  EXPECT_TRUE(session.hudVisible());
  rig.scheduler.advance(12.1);
  EXPECT_FALSE(session.hudVisible());

  // During an open session the panel is left alone.
  session.beginSession(SessionStartSource::menu);
  session.setTypingMode(true);  // holds the session open past the silence watchdog
  EXPECT_TRUE(session.presentIntegrationSuggestion(s));
  rig.scheduler.advance(12.1);
  EXPECT_TRUE(session.hudVisible());
}

TEST_F(SessionAnswersTest, SuggestionsAfterAnAnswerAndLateLookupsDropped) {
  MCPCatalogServer github;
  github.id = "github";
  github.name = "GitHub";
  github.description = "Repositories, issues and pull requests";
  MCPCatalog catalog;
  catalog.packs.push_back(MCPPack{});
  catalog.packs[0].servers.push_back(github);
  Completion<std::vector<std::string>> connected;
  int lookups = 0;
  rig.session.reset();
  SessionServices services = rig.services();
  services.suggestions.catalog = [catalog] { return catalog; };
  services.suggestions.connectedServerIDs = [&]() -> QCoro::Task<std::vector<std::string>> {
    ++lookups;
    std::vector<std::string> ids = co_await connected;
    co_return ids;
  };
  SessionModel model(services, &rig.narrator);
  model.beginSession(SessionStartSource::menu);
  model.submitTypedText("open my github issues");
  ASSERT_TRUE(rig.awaitSteps(1));
  rig.model.answer(replyText("I can't reach GitHub from here."));
  rig.settle();
  EXPECT_EQ(lookups, 1);
  connected.complete({});
  ASSERT_TRUE(rig.settle([&] { return model.suggestedServer().has_value(); }));
  EXPECT_EQ(model.suggestedServer()->id, "github");

  // A lookup that ends after the next ask is dropped; the ask itself cleared the suggestion.
  connected = Completion<std::vector<std::string>>();
  model.submitTypedText("show my github pull requests");
  ASSERT_TRUE(rig.awaitSteps(2));
  EXPECT_FALSE(model.suggestedServer());
  rig.model.answer(replyText("I cannot open GitHub."));
  rig.settle();
  model.submitTypedText("thanks");
  ASSERT_TRUE(rig.awaitSteps(3));
  connected.complete({});
  rig.settle();
  EXPECT_FALSE(model.suggestedServer());
}

}  // namespace
}  // namespace kestro
