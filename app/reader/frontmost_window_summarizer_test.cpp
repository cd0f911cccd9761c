/*
 * Runs the summarizer against the rig's fake desktop, page text and model endpoints, then checks
 * both the returned summary and the request bodies that were sent. Replies are queued before a
 * run, since the fakes answer from that queue. The access mode picks the endpoint: the messages
 * API on the user's own key, the managed chat otherwise. The last test drives the same summarizer
 * through the open_smart_reader tool up to the reader card.
 */
#include "app/reader/frontmost_window_summarizer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/reader/article_reader_presentation.h"
#include "app/reader/reader_test_rig.h"
#include "app/tools/web_search_service.h"
#include "core/reader/reader_prompts.h"
#include "core/spend/provider_prices.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro {
namespace {

using testing::FakeManagedChat;
using testing::FakeMessagesApi;
using testing::SseScript;
using Kind = ScreenSummarizerError::Kind;

// One reply for both endpoints. The two sentences differ so that a test can tell the spoken text
// from the written note.
const std::string kReply = R"({"spoken":"It is about solar power.","written":"A longer note about solar power."})";

class FrontmostWindowSummarizerTest : public ::testing::Test {
 protected:
  ValueOrError<ScreenSummary, WindowSummaryError> summarize() { return testing::runTask(summarizer.summarize()); }
  // Queues one streamed reply for the own-key endpoint; call it once before each run that should
  // succeed.
  void ownKeyReply() {
    rig.llm.api.queueMessages(FakeMessagesApi::streamed(
        SseScript().messageStart(900).textBlock(0, {kReply}).messageDelta("end_turn", 60).messageStop()));
  }
  // Content may be a plain string or a list of blocks. With a picture the image is block 0 and the
  // text is the last one, hence back().
  std::string sentMessage() {
    const nlohmann::json content = rig.lastMessagesBody()["messages"].back()["content"];
    return content.is_string() ? content.get<std::string>() : content.back()["text"].get<std::string>();
  }

  testing::ReaderRig rig;
  // Holds references into rig, so it must stay declared after it: members are built in order and
  // destroyed in reverse.
  FrontmostWindowSummarizer summarizer{{rig.axController, rig.workspace, rig.regionCapture, rig.screenCapture,
                                        rig.pageText, rig.llm.service, rig.llm.settings, rig.spend}};
};

TEST_F(FrontmostWindowSummarizerTest, NothingToReadFailsByAccessModeAndScreen) {
  rig.frontApplication("Canvas", 42);  // a window with no text at all
  struct Row {
    bool ownKey;
    bool screenCapturable;
    Kind kind;
  };
  // The two rows without a capturable screen expect the same kind, so a missing screen outranks
  // the access mode in the error. The mode matters only when the screen can be captured.
  for (const Row& row : std::vector<Row>{{true, true, Kind::nothingToSummarize},
                                         {true, false, Kind::needsScreenRecording},
                                         {false, true, Kind::managedNeedsReadableText},
                                         {false, false, Kind::needsScreenRecording}}) {
    rig.llm.settings.setLlmAccessMode(row.ownKey ? LLMAccessMode::bringYourOwnKey : LLMAccessMode::kestroManaged);
    rig.screenCapture.setUnavailable(row.screenCapturable ? std::nullopt : std::optional<std::string>("no X11"));
    // On the user's key a capturable screen still gives no picture here: the capture fails.
    rig.screenCapture.setFails(true);
    // On failure the two flags are printed side by side: 10 is the user's own key without a
    // capturable screen.
    EXPECT_EQ(summarize().error(), WindowSummaryError{ScreenSummarizerError{row.kind}}) << row.ownKey << row.screenCapturable;
  }
  // The last row's state, managed and without a screen, is still in force, yet the password
  // message is expected: secure input is checked before the sources.
  rig.screenCapture.setSecureInput(true);
  EXPECT_EQ(summarize().error().description(),
            "Couldn't summarize while a password field is active — finish that, then try again.");
  // None of the five failing runs may have reached a model on either endpoint.
  EXPECT_TRUE(rig.llm.api.messageRequests().empty());
  EXPECT_TRUE(rig.chat.requests().empty());
}

// Summarizes one unchanged window in both access modes, so the differences between the two
// requests come from the mode alone.
TEST_F(FrontmostWindowSummarizerTest, APictureGoesOnlyOnTheUsersKey) {
  auto window = rig.frontApplication("Reader", 42);
  window->add(testing::ReaderRig::staticText("A window that reads well enough to be summarized today."));
  rig.llm.useOwnKey();
  ownKeyReply();
  const auto summary = summarize();
  ASSERT_TRUE(summary) << summary.error().description();
  EXPECT_EQ(summary->spoken, "It is about solar power.");
  EXPECT_EQ(summary->written, "A longer note about solar power.");
  EXPECT_EQ(summary->sourceLabel, "Reader");
  const nlohmann::json body = rig.lastMessagesBody();
  EXPECT_EQ(body["messages"].back()["content"][0]["type"], "image");
  EXPECT_EQ(body["system"][0]["text"], ReaderPrompts::windowSummarySystem());
  EXPECT_EQ(body["max_tokens"], 1200);
  // The whole message is compared, which fixes the order: the source name, the page text, then the
  // line about the screenshot.
  EXPECT_EQ(sentMessage(),
            "Summarize what is on screen in Reader.\n\nPAGE TEXT (may include chrome — prefer the article body):\n"
            "A window that reads well enough to be summarized today.\n\nA screenshot of the focused window is attached.");
  EXPECT_GT(rig.brainSpend(), 0);

  rig.llm.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  rig.chat.queue(FakeManagedChat::reply(kReply));
  // The ledger already holds the own-key run, so the managed run is measured as a difference.
  const double before = rig.brainSpend();
  ASSERT_TRUE(summarize());
  const nlohmann::json chat = rig.lastChatBody();
  EXPECT_FALSE(chat.contains("image"));
  EXPECT_EQ(chat["modelPreference"]["mode"], "haiku");
  // The screen can still be captured here. The message says otherwise because the managed path
  // drops the picture before the message is built.
  EXPECT_TRUE(chat["message"].dump().find("No screenshot available") != std::string::npos);
  // The amount is a difference of floating-point sums, so it is compared within 1e-12 rather than
  // exactly.
  EXPECT_NEAR(rig.brainSpend() - before, ProviderPrices::anthropicUSD("claude-haiku-4-5", 12, 0, 0, 4), 1e-12);
}

TEST_F(FrontmostWindowSummarizerTest, ThePageTextOfTheBrowserElseTheWindow) {
  rig.llm.useOwnKey();
  // Without a screen the page text is the only source, so these runs succeed on text alone.
  rig.screenCapture.setUnavailable("no X11");
  auto window = rig.frontApplication("chromium", 77);
  window->add(testing::ReaderRig::staticText("The browser window's own text, read when the page gives too little."));
  // 39 characters of page text are too few: the window's text is read instead.
  rig.browserInFront("https://example.com/a", "  " + std::string(39, 'p') + "  ");
  ownKeyReply();
  ASSERT_TRUE(summarize());
  EXPECT_NE(sentMessage().find("The browser window's own text"), std::string::npos);
  // The short page text is replaced by the window's text, not joined to it.
  EXPECT_EQ(sentMessage().find(std::string(39, 'p')), std::string::npos);
  EXPECT_NE(sentMessage().find("No screenshot available — summarize from the page text only."), std::string::npos);

  // 100,000 characters: the first 60,000 go.
  rig.browserInFront("https://example.com/a", std::string(60'000, 'a') + std::string(40'000, 'z'));
  ownKeyReply();
  ASSERT_TRUE(summarize());
  // The paragraph break must follow the 60,000th letter directly, so a cut one character later
  // would fail, and so would a shorter one.
  EXPECT_NE(sentMessage().find(std::string(60'000, 'a') + "\n\nNo screenshot"), std::string::npos);
  // Looks for two letters because the message's own word "Summarize" already holds a single z.
  EXPECT_EQ(sentMessage().find("zz"), std::string::npos);
}

// Covers the whole path from tool call to card: the spoken text comes back as the tool's message,
// while the written note goes to the presentation.
TEST_F(FrontmostWindowSummarizerTest, OpenSmartReaderShowsTheCardAndSpeaksTheShortVersion) {
  auto window = rig.frontApplication("Reader", 42);
  window->add(testing::ReaderRig::staticText("A window that reads well enough to be summarized today."));
  rig.llm.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  rig.chat.queue(FakeManagedChat::reply(kReply));
  ManualScheduler scheduler;
  ArticleReaderPresentation presentation(scheduler);
  platform::MemorySecretStore secrets;
  KeychainStore keychain(secrets);
  // InfoTools takes a search service, but this test runs no search.
  WebSearchService search(rig.http, QUrl("http://127.0.0.1:1/search"));
  ToolEnvironment environment;
  environment.home = std::filesystem::canonical(rig.llm.home.path()).string();
  GitBridge git(environment);
  std::vector<std::string> receipts;
  InfoTools tools({keychain, search, git, &summarizer, &presentation,
                   [&](std::string_view kind, const ReceiptDetail&, bool, std::optional<std::string>) {
                     // The kind arrives as a view, so it is copied into a string that outlives the
                     // callback.
                     receipts.emplace_back(kind);
                   }});
  ToolHandlerTable table;
  tools.registerInto(table);
  const ToolExecutionResult result = testing::runTask(
      (*table.find("open_smart_reader"))(ToolCall("id", "open_smart_reader", {}, ToolOrigin::builtin(), std::nullopt), {}));
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.humanMessage, "It is about solar power.");
  EXPECT_TRUE(presentation.isPresented());
  EXPECT_EQ(presentation.title(), "Summary");
  EXPECT_EQ(presentation.content(), "A longer note about solar power.");
  EXPECT_EQ(presentation.summary(), "From Reader · local summary (not web Smart Reader)");
  // Comparing the whole list also proves that exactly one receipt was issued.
  EXPECT_EQ(receipts, std::vector<std::string>{"summarize_screen"});
}

}  // namespace
}  // namespace kestro
