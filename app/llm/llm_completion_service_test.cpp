#include "app/llm/llm_completion_service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/llm/llm_test_support.h"
#include "app/testing/fake_managed_chat.h"
#include "core/llm/chat_system_prompt.h"
#include "core/llm/on_device_transcript.h"
#include "core/text/text.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

using testing::FakeManagedChat;
using Json = nlohmann::json;

const std::string kNotice(OnDeviceTranscript::notice());

class LLMCompletionServiceTest : public ::testing::Test {
 protected:
  LLMCompletionServiceTest() {
    rig.settings.setKestroAPIBaseURL(account.url("").toString().toStdString());
    OnDeviceBrain::resetAnnouncementForTesting();
  }
  Json lastMessagesBody() { return Json::parse(rig.api.messageRequests().back().body); }
  Json lastChatBody() { return Json::parse(chat.requests().back().body); }

  testing::LLMRig rig;
  testing::FakeHttpServer account;
  FakeManagedChat chat{account};
};

TEST_F(LLMCompletionServiceTest, AnEmptyAskIsRefusedBeforeAnythingIsRead) {
  for (LLMAccessMode mode : {LLMAccessMode::kestroManaged, LLMAccessMode::bringYourOwnKey}) {
    rig.settings.setLlmAccessMode(mode);
    const int reads = rig.secrets.readCount();
    EXPECT_EQ(rig.ask({.userMessage = " \n\t "}).error(), LLMCompletionError::decode("Message is empty."));
    EXPECT_EQ(rig.secrets.readCount(), reads);
  }
  EXPECT_TRUE(chat.requests().empty());
  EXPECT_TRUE(rig.api.server().requests().empty());
}

TEST_F(LLMCompletionServiceTest, OwnKeyPreparesSystemUserModelAndKey) {
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  for (const char* key : {"", "   \n"}) {
    if (*key) rig.keychain.save(KeychainStore::Slot::claudeBrain, key);
    EXPECT_EQ(rig.ask({.userMessage = "hi"}).error(), LLMCompletionError::noAPIKey()) << "key '" << key << "'";
  }
  EXPECT_TRUE(rig.api.messageRequests().empty());
  rig.keychain.save(KeychainStore::Slot::claudeBrain, "  sk-ant-spaced \n");
  rig.settings.setAnswerStyle(AnswerStyle::concise);
  rig.settings.setBrainModel(BrainModel::opus);

  LLMResult<LLMReply> reply = rig.ask({.userMessage = "  What's next? ",
                                       .cacheableContext = "Memory block",
                                       .volatileContext = "  Volatile  ",
                                       .turnContext = " [Current time: 9:00] \n",
                                       .modelOverride = std::string("   ")});
  ASSERT_TRUE(reply.ok()) << reply.error().errorDescription();
  EXPECT_EQ(rig.api.messageRequests().back().header("x-api-key"), "sk-ant-spaced");
  Json body = lastMessagesBody();
  EXPECT_EQ(body["model"], "claude-opus-4-8") << "a blank override is no override";
  EXPECT_EQ(body["messages"].back()["content"], "[Current time: 9:00]\n\nWhat's next?");
  EXPECT_EQ(body["system"][0]["text"], ChatSystemPrompt::compose(AnswerStyle::concise, "Memory block"));
  EXPECT_EQ(body["system"][1]["text"], "Volatile");

  // An empty override is an empty system text, not the chat prompt; a blank turn context adds nothing.
  rig.ask({.userMessage = "x", .turnContext = "  ", .modelOverride = std::string(" claude-haiku-4-5 "),
           .systemPromptOverride = std::string("")});
  body = lastMessagesBody();
  EXPECT_EQ(body["system"][0]["text"], "");
  EXPECT_EQ(body["messages"].back()["content"], "x");
  EXPECT_EQ(body["model"], "claude-haiku-4-5");
}

TEST_F(LLMCompletionServiceTest, DocumentSkillsOnlyWithTheSettingAndTheDocumentTool) {
  rig.useOwnKey();
  rig.settings.setCloudDocumentSkillsEnabled(true);
  rig.ask({.userMessage = "a note", .tools = {ToolCatalog::openApp()}});
  EXPECT_FALSE(lastMessagesBody().contains("container"));
  rig.ask({.userMessage = "a deck", .tools = {ToolCatalog::openApp(), ToolCatalog::createDocument()}});
  Json body = lastMessagesBody();
  EXPECT_TRUE(body.contains("container"));
  EXPECT_EQ(body["tools"].back()["name"], "code_execution");
  rig.settings.setCloudDocumentSkillsEnabled(false);
  rig.ask({.userMessage = "a deck", .tools = {ToolCatalog::createDocument()}});
  EXPECT_FALSE(lastMessagesBody().contains("container"));
}

TEST_F(LLMCompletionServiceTest, ManagedPathComposesSystemTextsAndRung) {
  rig.settings.setAnswerStyle(AnswerStyle::detailed);
  std::vector<std::string> deltas;
  LLMResult<LLMReply> reply = rig.ask({.userMessage = " hello ",
                                       .cacheableContext = "Cache",
                                       .volatileContext = "Vol",
                                       .turnContext = "[Frontmost app: Notes]",
                                       .modelOverride = std::string("Claude-Sonnet-5"),
                                       .effort = std::string("high"),
                                       .onTextDelta = [&](std::string_view t) { deltas.emplace_back(t); }});
  ASSERT_TRUE(reply.ok()) << reply.error().errorDescription();
  EXPECT_EQ(deltas, (std::vector<std::string>{"Hello from ", "Kestro."}));
  Json body = lastChatBody();
  EXPECT_EQ(body["message"], "[Frontmost app: Notes]\n\nhello");
  EXPECT_EQ(body["system"], Json({{"answerStyle", "detailed"}, {"cacheableContext", "Cache\n\nVol"}}));
  EXPECT_EQ(body["modelPreference"]["mode"], "sonnet");

  rig.ask({.userMessage = "x", .volatileContext = " Vol ", .systemPromptOverride = std::string("Raw")});
  body = lastChatBody();
  EXPECT_EQ(body["system"]["raw"], "Raw\n\nVol");
  EXPECT_EQ(body["modelPreference"]["mode"], "haiku");
}

TEST_F(LLMCompletionServiceTest, UsedUpAllowanceIsAnsweredOnTheDeviceWithOneNoticePerProcess) {
  const auto quota = [] { return FakeManagedChat::error(402, "quota_exceeded", "Allowance used up."); };
  rig.onDevice.queueAnswer("  Sure, here's a thought.  ");
  rig.onDevice.queueAnswer("Second answer.");
  // The streamed first call is refused, sent again plainly and refused again; then the second call.
  for (int i = 0; i < 3; ++i) chat.queue(quota());

  std::vector<std::string> deltas;
  int callerHook = 0;
  LLMCallOptions options;
  options.quotaFallback.onFallback = [&] { ++callerHook; };
  LLMResult<LLMReply> first = rig.ask({.userMessage = " Tell me a joke ",
                                       .history = {{ChatTurn::Role::user, "Hi"}, {ChatTurn::Role::assistant, "Hello!"}},
                                       .turnContext = "[Current time: now]",
                                       .onTextDelta = [&](std::string_view t) { deltas.emplace_back(t); }},
                                      options);
  ASSERT_TRUE(first.ok()) << first.error().errorDescription();
  EXPECT_EQ(first->text, kNotice + "Sure, here's a thought.");
  EXPECT_FALSE(first->usage);
  EXPECT_TRUE(first->toolCalls.empty());
  EXPECT_EQ(deltas, std::vector<std::string>{first->text}) << "the whole answer, once";
  EXPECT_EQ(rig.quotaFallbacks.size(), 1u);
  EXPECT_EQ(callerHook, 1);
  ASSERT_EQ(rig.onDevice.turns().size(), 1u);
  EXPECT_EQ(rig.onDevice.turns()[0].prompt, "User: Hi\nKestro: Hello!\nUser: Tell me a joke\nKestro:")
      << "history and the trimmed words, without the turn context";
  EXPECT_EQ(rig.onDevice.turns()[0].instructions, OnDeviceTranscript::instructions());

  LLMResult<LLMReply> second = rig.ask({.userMessage = "Another"});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->text, "Second answer.") << "the notice comes once per process";
}

TEST_F(LLMCompletionServiceTest, WhenTheOnDeviceModelDoesNotStandIn) {
  const LLMCompletionError quotaError = LLMCompletionError::managedAPI("quota_exceeded", "Allowance used up.");
  const auto quota = [] { return FakeManagedChat::error(402, "quota_exceeded", "Allowance used up."); };
  struct Row {
    const char* name;
    LLMRequest request;
    std::function<void(testing::LLMRig&)> setup;
    LLMCompletionError expected;
    QuotaFallbackPolicy::Eligibility eligibility = QuotaFallbackPolicy::Eligibility::toollessWithoutImage;
  };
  std::vector<Row> rows;
  rows.push_back({"tools offered", {.userMessage = "x", .tools = {ToolCatalog::openApp()}}, {}, quotaError});
  rows.push_back({"image attached", {.userMessage = "x", .image = std::string("\xff\xd8\xff")}, {}, quotaError});
  rows.push_back({"model unavailable", {.userMessage = "x"}, [](auto& r) { r.onDevice.setAvailable(false); }, quotaError});
  rows.push_back({"model fails", {.userMessage = "x"}, [](auto& r) { r.onDevice.queueFailure("model error"); }, quotaError});
  rows.push_back({"blank answer", {.userMessage = "x"}, [](auto& r) { r.onDevice.queueAnswer("  \n"); }, quotaError});
  rows.push_back({"never", {.userMessage = "x"}, {}, quotaError, QuotaFallbackPolicy::Eligibility::never});
  for (Row& row : rows) {
    testing::LLMRig fresh;
    testing::FakeHttpServer server;
    FakeManagedChat freshChat(server);
    fresh.settings.setKestroAPIBaseURL(server.url("").toString().toStdString());
    freshChat.queue(quota());
    if (row.setup) row.setup(fresh);
    LLMCallOptions options;
    options.quotaFallback.eligibility = row.eligibility;
    LLMResult<LLMReply> reply = fresh.ask(std::move(row.request), options);
    ASSERT_FALSE(reply.ok()) << row.name;
    EXPECT_EQ(reply.error(), row.expected) << row.name;
  }

  // Another managed error never falls back.
  chat.queue(FakeManagedChat::error(429, "rate_limited", ""));
  EXPECT_EQ(rig.ask({.userMessage = "x"}).error(), LLMCompletionError::managedAPI("rate_limited", ""));
  EXPECT_TRUE(rig.onDevice.turns().empty());

  // A failed on-device answer does not use up the notice; a loop that offers tools may opt in.
  chat.queue(quota());
  LLMCallOptions anyCall;
  anyCall.quotaFallback.eligibility = QuotaFallbackPolicy::Eligibility::anyCall;
  anyCall.quotaFallback.includeHistory = false;
  LLMResult<LLMReply> reply = rig.ask(
      {.userMessage = "x", .history = {{ChatTurn::Role::user, "old"}}, .tools = {ToolCatalog::openApp()}}, anyCall);
  ASSERT_TRUE(reply.ok());
  EXPECT_TRUE(text::startsWith(reply->text, kNotice));
  EXPECT_EQ(rig.onDevice.turns().back().prompt, "User: x\nKestro:");
}

TEST_F(LLMCompletionServiceTest, TheConnectionTestAsksOneTinyQuestion) {
  rig.settings.setBrainModel(BrainModel::opus);
  LLMResult<LLMReply> reply = testing::runTask(rig.service.sendTestPrompt());
  ASSERT_TRUE(reply.ok());
  Json body = lastChatBody();
  EXPECT_EQ(body["message"], "Reply with exactly the single word: pong");
  EXPECT_EQ(body["modelPreference"]["mode"], "haiku") << "the smallest rung whatever is selected";
  EXPECT_EQ(body["limits"]["maxOutputTokens"], 32);
  EXPECT_EQ(body["tools"], Json::array());

  rig.useOwnKey();
  reply = testing::runTask(rig.service.sendTestPrompt());
  ASSERT_TRUE(reply.ok());
  body = lastMessagesBody();
  EXPECT_EQ(body["model"], "claude-opus-4-8");
  EXPECT_EQ(body["max_tokens"], 4096);
  EXPECT_EQ(body["messages"], Json::parse(R"([{"role":"user","content":"Reply with exactly the single word: pong"}])"));

  rig.keychain.save(KeychainStore::Slot::claudeBrain, "  ");
  EXPECT_EQ(testing::runTask(rig.service.sendTestPrompt()).error(), LLMCompletionError::noAPIKey());
}

TEST(OnDeviceModelOnLinux, IsUnavailableWithANamedReason) {
  testing::ensureCoreApplication();
  std::unique_ptr<platform::OnDeviceModel> model = platform::makeSystemOnDeviceModel();
  EXPECT_FALSE(model->isAvailable());
  platform::OnDeviceAnswer answer = testing::runTask(model->respond("i", "p"));
  EXPECT_FALSE(answer.text);
  EXPECT_EQ(answer.error, "The on-device language model isn't available on Linux.");
  OnDeviceBrain brain(*model);
  EXPECT_EQ(testing::runTask(brain.respond({}, "hi")).error(), LLMCompletionError::decode("On-device model unavailable."));
}

}  // namespace
}  // namespace kestro
