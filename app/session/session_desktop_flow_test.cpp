// Tool calls end to end in the process: the real model service on the user's own key against the
// fake Messages API (and the managed chat API for the search follow-up), the real tool router with
// the screen tools over the simulated desktop, the narrator speaking to a recording speaker, and a
// spoken yes read by the voice side's rule.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/llm/llm_test_support.h"
#include "app/session/session_model.h"
#include "app/session/session_own_key_rig.h"
#include "app/session/session_test_support.h"
#include "app/testing/fake_managed_chat.h"
#include "app/testing/secret_canary.h"
#include "app/tools/git_bridge.h"
#include "app/tools/info_tools.h"
#include "app/tools/sim_desktop_rig.h"
#include "app/tools/web_search_service.h"
#include "app/tools/tool_router.h"
#include "app/tools/tools_test_support.h"
#include "core/tools/tool_failure_wording.h"
#include "core/voice/voice_confirmation.h"

namespace kestro {
namespace {

using platform::SimAXNode;
using testing::FakeMessagesApi;
using testing::SseScript;
using Json = nlohmann::json;

// Joins a real session, model service and tool router over fake ends: queued model replies on one
// side, a simulated desktop and a recording speaker on the other. A tool call from the model goes
// through executeTool to the router's handlers, and its result goes into the next request.
class SessionDesktopFlowTest : public ::testing::Test {
 protected:
  SessionDesktopFlowTest() {
    llm.useOwnKey();
    llm.settings.setVoiceEnabled(true);
    llm.settings.setEagerActions(false);
    // The router finds tools in this handler table. Tests add their own tools to the same table
    // after construction, such as web_search.
    desktop.screenTools.registerInto(router.handlers());

    SessionServices services = parts.services();
    services.saveComposioKnowledge = [] {};
    services.memoryInjectionEnabled = [] { return false; };
    services.listShortcuts = []() -> QCoro::Task<ShortcutsList> { co_return ShortcutsList{{}, false, std::nullopt}; };
    // Receipts are collected in the fixture, in the order they are reported, so tests can check
    // both their content and their sequence.
    services.receipts = [this](std::string_view kind, const std::map<std::string, std::string>& detail, bool success,
                               std::optional<std::string> error) {
      receipts.push_back({std::string(kind), detail, success, std::move(error)});
    };
    services.desktop.frontmostApp = [this]() -> std::optional<std::string> { return std::string("Setup"); };
    // Looks up the label by snapshot id and element index. The confirmation card uses it to name
    // the button instead of showing two numbers.
    services.desktop.screenElementLabel = [this](long long id, long long index) {
      return desktop.controller.label(id, index);
    };
    services.executeTool = [this](ToolCall call, CancellationToken cancel) {
      return router.execute(std::move(call), ToolCallContext{"session", std::move(cancel)});
    };
    session = std::make_unique<SessionModel>(std::move(services), &narrator);
  }

  bool waitFor(const std::function<bool()>& condition) { return llm.waitFollowingRealTime(condition); }
  Json requestBody(std::size_t index) { return Json::parse(llm.api.messageRequests().at(index).body); }
  // Returns the last message's content as dumped JSON, whether it is a string or a list of blocks.
  // Line breaks therefore appear as a backslash and an n, and searches in the result have to be
  // written that way.
  std::string lastUserText(std::size_t index) {
    const Json body = requestBody(index);
    return body["messages"].back()["content"].dump();
  }
  // Leaves out receipts of other kinds, so the tests can count and index tool calls alone.
  std::vector<testing::Receipt> toolReceipts() const {
    std::vector<testing::Receipt> out;
    for (const auto& r : receipts)
      if (r.kind == "tool_call") out.push_back(r);
    return out;
  }

  // Declared first because the members below borrow its scheduler, clock and settings. Members are
  // destroyed in reverse order, so it also goes last.
  testing::LLMRig llm;
  testing::OwnKeySessionParts parts{llm};
  std::vector<testing::Receipt> receipts;

  testing::SimSetupDesktop desktop{llm.scheduler, llm.clock, parts.routing};
  // A reference to the desktop's own pointer to the "Next" button, through which a test reads how
  // often it was pressed.
  std::shared_ptr<SimAXNode>& next = desktop.next;
  testing::FakeMcpInvoker invoker;
  testing::FakeIntegrationMemory integrationMemory;
  ConnectedAppCalls connected{invoker, integrationMemory, parts.registry};
  ToolRouter router{connected, parts.registry, parts.routing};

  testing::FakeSpeaker speaker;
  ResponseNarrator narrator{speaker, llm.scheduler, llm.clock,
                            ResponseNarrator::Hooks{[this] { return llm.settings.voiceEnabled(); }, [] { return true; },
                                                    [] {}, [] {}}};
  // Declared last, so it is destroyed before the narrator, router and receipts that its services
  // refer to.
  std::unique_ptr<SessionModel> session;
};

// Follows one ask through three model requests: the first reply takes a snapshot, the second asks
// to press element 0 of it, and the third is the spoken answer. The press has to wait for the
// user, the snapshot doesn't.
TEST_F(SessionDesktopFlowTest, ASnapshotThenAConfirmedPressOnTheSimulatedDesktop) {
  llm.api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart().toolUseBlock(0, "tu1", "screen_snapshot", {"{}"}).messageDelta("tool_use").messageStop()));
  llm.api.queueMessages(FakeMessagesApi::streamed(
      SseScript()
          .messageStart()
          .toolUseBlock(0, "tu2", "screen_act", {R"({"snapshot_id":"1","index":"0","action":"press"})"})
          .messageDelta("tool_use")
          .messageStop()));
  llm.api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart().textBlock(0, {"You're on the next page."}).end()));

  session->beginSession(SessionStartSource::menu);
  session->submitTypedText("go to the next page");
  // The session stops here by itself. Two requests have been made by then, and the third may
  // follow only after the confirmation.
  ASSERT_TRUE(waitFor([&] { return session->state() == HUDState::awaitingConfirm; }));

  // The snapshot ran unasked and unnarrated; its result went into history before "(continue 1)".
  ASSERT_EQ(llm.api.messageRequests().size(), 2u);
  EXPECT_NE(lastUserText(1).find("(continue 1)"), std::string::npos);
  // Dumped as JSON, so the line break after the tool's heading is matched in its escaped form.
  const std::string secondHistory = requestBody(1)["messages"].dump();
  EXPECT_NE(secondHistory.find("(screen_snapshot returned)\\nSnapshot 1 of Setup"), std::string::npos) << secondHistory;
  EXPECT_TRUE(speaker.spoken.size() <= 1);  // at most the question

  // The card.
  EXPECT_EQ(session->pendingSummary(), "Press \u201cNext\u201d on screen \u2014 go ahead?");
  // The details are in alphabetical order of argument name, not in the order the model sent them,
  // where snapshot_id came first.
  EXPECT_EQ(session->pendingDetails(), (std::vector<std::string>{"action: press", "index: 0", "snapshot_id: 1"}));
  // Showing the card must not touch the desktop: the button is still unpressed until the yes.
  EXPECT_EQ(next->pressCount, 0);

  // A spoken yes.
  ASSERT_EQ(VoiceConfirmation::decide("yes", false), VoiceConfirmation::Decision::affirm);
  // The spoken word and the confirmation are joined by hand: the rule above shows that "yes" means
  // approval, and this call does what an approval leads to.
  session->confirmPendingTool();
  ASSERT_TRUE(waitFor([&] { return session->state() == HUDState::speaking; }));
  EXPECT_EQ(next->pressCount, 1);

  const auto tools = toolReceipts();
  // One receipt for each tool call, in the order they ran: the snapshot as auto_run, the press as
  // approved with its arguments under names that start with arg_.
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].detail.at("outcome"), "auto_run");
  EXPECT_EQ(tools[0].detail.at("tool"), "screen_snapshot");
  EXPECT_EQ(tools[1].detail.at("tool"), "screen_act");
  EXPECT_EQ(tools[1].detail.at("outcome"), "approved");
  EXPECT_EQ(tools[1].detail.at("arg_snapshot_id"), "1");
  EXPECT_EQ(tools[1].detail.at("arg_index"), "0");
  EXPECT_EQ(tools[1].detail.at("arg_action"), "press");
  EXPECT_GE(std::stoll(tools[1].detail.at("duration_ms")), 250);  // the settle after a press
  ASSERT_EQ(llm.api.messageRequests().size(), 3u);
  EXPECT_NE(lastUserText(2).find("(continue 2)"), std::string::npos);
  EXPECT_EQ(session->lastAssistantText(), "You're on the next page.");
  // The question was being spoken; the answer follows it.
  speaker.finish();
  // The answer can be ready before it is spoken, because the speaker is still busy with the
  // question. Without finish() this wait would not end with the answer as the last thing said.
  ASSERT_TRUE(waitFor([&] { return speaker.spoken.back() == "You're on the next page."; }));
  // A press that went through leaves a verification sequence active, tied to the application that
  // was in front.
  EXPECT_TRUE(session->verifySequence().isActive);
  EXPECT_EQ(session->verifySequence().remaining, 8);
  EXPECT_EQ(session->verifySequence().context, "Setup");
}

// Runs a search twice in managed mode. The first run lets the follow-up answer arrive and checks
// its request; the second replaces the ask while the follow-up is still waiting for its reply.
TEST_F(SessionDesktopFlowTest, TheManagedFollowUpAsksTheHaikuRungWithoutToolsAndANewAskCancelsIt) {
  testing::FakeHttpServer account;
  testing::FakeManagedChat chat{account};
  using testing::FakeManagedChat;
  llm.settings.setKestroAPIBaseURL(account.url("").toString().toStdString());
  llm.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  // Set to a different model than the follow-up is expected to use, so the "haiku" found in its
  // request can't simply come from this setting.
  llm.settings.setBrainModel(BrainModel::opus);
  llm.settings.setHasSearchAPIKeySaved(true);
  // A fixed result takes the place of a real search, so the only requests counted on the chat
  // server are those for the model.
  router.handlers().set("web_search", [](ToolCall call, ToolCallContext) -> QCoro::Task<ToolExecutionResult> {
    co_return ToolExecutionResult::succeeded(
        std::move(call), R"({"results":[{"title":"Rain","url":"https://a.example","snippet":"Wet.","siteLabel":"a.example"}]})");
  });
  // A complete reply with empty text and one web_search call, which makes the session run the tool
  // and then ask for the follow-up.
  const Json search = {{"reply",
                        {{"text", ""},
                         {"toolCalls", Json::array({{{"id", "s1"}, {"name", "web_search"}, {"arguments", {{"query", "rain"}}}}})},
                         {"usage", {{"nonCachedInputTokens", 12}, {"cacheReadTokens", 0}, {"cacheCreationTokens", 0}, {"outputTokens", 4}}},
                         {"stopReason", "tool_use"},
                         {"hitMaxTokens", false}}}};
  const auto searchStep = [&] {
    return FakeManagedChat::streamed(testing::ManagedSseScript().completeDocument(search.dump()));
  };
  chat.queue(searchStep());
  chat.queue(FakeManagedChat::reply("Rain after noon."));

  session->beginSession(SessionStartSource::menu);
  session->submitTypedText("will it rain");
  // Also ends on an error, so a failed turn is reported at once with its message by the next check
  // instead of running into the time limit.
  ASSERT_TRUE(waitFor([&] { return session->state() == HUDState::speaking || session->state() == HUDState::error; }));
  ASSERT_EQ(session->state(), HUDState::speaking) << session->lastError().value_or("") << " " << chat.requests().size();
  ASSERT_EQ(chat.requests().size(), 2u);
  // Request 0 asked for the search and request 1 is the follow-up that turns its results into an
  // answer. It carries the results in its message and offers no tools, so it can't start another
  // search.
  const Json follow = Json::parse(chat.requests()[1].body);
  EXPECT_EQ(follow["modelPreference"]["mode"], "haiku");
  EXPECT_TRUE(follow["tools"].empty());
  EXPECT_EQ(follow["limits"]["maxOutputTokens"], 8000);
  EXPECT_NE(follow["message"].dump().find("Web search results"), std::string::npos);
  EXPECT_EQ(session->lastAssistantText(), "Rain after noon.");

  // A new ask while the follow-up runs: its answer never shows.
  chat.queue(searchStep());
  testing::FakeResponse late = FakeManagedChat::reply("Late.");
  // Holds the follow-up's reply back long enough for the next ask to be submitted before it
  // arrives.
  late.delay = std::chrono::milliseconds(300);
  chat.queue(late);
  chat.queue(FakeManagedChat::streamed(testing::ManagedSseScript().delta("It's noon.").complete("It's noon.")));
  session->submitTypedText("will it rain tomorrow");
  // Two requests came from the first ask, the third is the new search step and the fourth its
  // follow-up. Waiting for the fourth makes sure that the follow-up is really under way when the
  // next ask replaces it.
  ASSERT_TRUE(waitFor([&] { return chat.requests().size() == 4u; }));
  session->submitTypedText("what time is it");
  ASSERT_TRUE(waitFor([&] { return session->lastAssistantText() == "It's noon."; }));
  // Waits 400 ms, longer than the 300 ms delay, so the late reply has had time to arrive. Without
  // this the last check would pass merely because nothing had come yet.
  testing::processEventsFor(std::chrono::milliseconds(400));
  llm.scheduler.advance(0);
  EXPECT_EQ(session->lastAssistantText(), "It's noon.");
}

// A search service that echoes the request, key and all, in its error answer: the tool's
// failure goes to the user, the history, the receipts, the transcript and the next model request,
// and the key reaches none of them.
TEST_F(SessionDesktopFlowTest, AnEchoedWebSearchKeyReachesNoHistoryReceiptFileOrLaterRequest) {
  // A marked value that holdsCanary can recognise wherever it turns up in text or in files.
  const std::string key = testing::canarySecret("SearchKey");
  llm.keychain.save(KeychainStore::Slot::search, key);
  llm.settings.setHasSearchAPIKeySaved(true);
  testing::FakeHttpServer search;
  // Answers with status 500 and the request's own body, so the key that was sent comes back inside
  // the error text.
  search.handleUnrouted([](const testing::RecordedRequest& request) {
    return testing::FakeResponse::text("echo: " + request.body, 500);
  });
  WebSearchService service{llm.http, search.url("/search")};
  ToolEnvironment env;
  env.home = llm.home.path().string();
  env.clock = &llm.clock;
  GitBridge git{env};
  // The tool's own receipts go into the same list as the session's, so the loop at the end covers
  // both.
  InfoTools info{InfoTools::Services{llm.keychain, service, git, nullptr, nullptr,
                                     [this](std::string_view kind, const ReceiptDetail& detail, bool success,
                                            std::optional<std::string> error) {
                                       receipts.push_back({std::string(kind), detail, success, std::move(error)});
                                     }}};
  info.registerInto(router.handlers());
  // A single reply is enough for the first ask: the failed search ends the turn, with no further
  // model step to explain it.
  llm.api.queueMessages(FakeMessagesApi::streamed(SseScript()
                                                      .messageStart()
                                                      .toolUseBlock(0, "tu1", "web_search", {R"({"query":"rain"})"})
                                                      .messageDelta("tool_use")
                                                      .messageStop()));
  session->beginSession(SessionStartSource::menu);
  session->submitTypedText("will it rain");
  // The failure is said as the answer: the service's raw answer is no sentence of the user's, so
  // the user meets the step's failure, and the model the service's answer.
  ASSERT_TRUE(waitFor([&] { return !speaker.spoken.empty(); }));
  EXPECT_NE(speaker.spoken.back().find(ToolFailureWording::stepFailed), std::string::npos) << speaker.spoken.back();
  // The visible error is the general wording for a failed step. The more exact "HTTP 500" text
  // appears only in the model's next request, which is checked below.
  EXPECT_EQ(session->lastError(), std::string(ToolFailureWording::stepFailed));
  speaker.finish();
  // The next ask carries the conversation so far to the model.
  llm.api.queueMessages(FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {"No forecast."}).end()));
  session->submitTypedText("and tomorrow");
  ASSERT_TRUE(waitFor([&] { return session->lastAssistantText() == "No forecast."; }));
  // The transcript must be fully written before the files are searched, or a key written later
  // would be missed.
  session->waitForTranscriptWrites();

  ASSERT_EQ(search.requestCount(), 1u);
  // Shows that the key was really sent and that the marker is recognised in this form. Otherwise
  // the negative checks that follow would prove nothing.
  ASSERT_TRUE(testing::holdsCanary(search.requests()[0].body));  // the key went to the service
  ASSERT_EQ(llm.api.messageRequests().size(), 2u);
  // Index 1 is the second ask. It carries the failed search as part of the conversation, so it is
  // the first model request in which the echoed answer could appear.
  const std::string followUp = llm.api.messageRequests()[1].body;
  EXPECT_NE(followUp.find("Web search failed (HTTP 500)"), std::string::npos) << followUp;
  EXPECT_FALSE(testing::holdsCanary(followUp)) << followUp;
  for (const std::string& said : speaker.spoken) EXPECT_FALSE(testing::holdsCanary(said)) << said;
  // An empty history would let the loop below pass without checking anything.
  EXPECT_FALSE(session->chatHistory().empty());
  for (const ChatTurn& turn : session->chatHistory()) EXPECT_FALSE(testing::holdsCanary(turn.text)) << turn.text;
  for (const testing::Receipt& receipt : receipts) {
    for (const auto& [name, value] : receipt.detail) EXPECT_FALSE(testing::holdsCanary(value)) << name;
    EXPECT_FALSE(testing::holdsCanary(receipt.errorMessage.value_or(""))) << *receipt.errorMessage;
  }
  EXPECT_FALSE(testing::holdsCanary(session->lastError().value_or("")));
  // The same precaution for the search through the home directory: the transcript has to exist
  // before finding no key in it means something.
  EXPECT_TRUE(std::filesystem::exists(llm.home.path() / "transcript.jsonl"));
  EXPECT_EQ(llm.home.filesHoldingCanaries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestro
