#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/automation/doc_focus.h"
#include "app/automation/human_typing_engine.h"
#include "app/base/scheduler.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "app/tools/humanizer_service.h"
#include "app/tools/type_into_doc_tool.h"
#include "core/text/text.h"
#include "platform/sim/memory_secret_store.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_input_events.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using platform::SimAXNode;
using platform::SimWorkspace;
using testing::FakeHttpServer;
using testing::FakeResponse;

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kBackSpace = 0xff08;

class ScriptedDocFocus final : public DocFocus {
 public:
  QCoro::Task<Result> ensureCaretInDocument(CancellationToken) override {
    ++calls;
    Result answer = result;
    co_return answer;
  }
  Result result = Placement{"Pages", false, true};
  int calls = 0;
};

QCoro::Task<void> capture(QCoro::Task<ToolExecutionResult> task, std::optional<ToolExecutionResult>* out) {
  out->emplace(co_await std::move(task));
}

// Pages (pid 42) in front with keyboard focus in a text area that takes the sim's keys; the
// typing pauses run on a manual scheduler moved while the test waits for the tool.
class TypeIntoDocToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    app = ax.addApplication(42);
    auto window = app->add(SimAXNode::make("AXWindow", "Report"));
    field = window->add(SimAXNode::make("AXTextArea"));
    field->value = std::string();
    app->focusedWindow = window;
    app->focusedElement = field;
    workspace.activate(SimWorkspace::app("/usr/bin/pages", "Pages", 42));
    input.setOnPost([this](std::size_t) {
      const auto& e = input.events().back();
      // Edited in place: a copy per key made a long text's typing quadratic.
      std::string& value = std::get<std::string>(*field->value);
      if (e.type == platform::SimInputEvents::Event::Type::Text) value += e.text;
      if (e.type == platform::SimInputEvents::Event::Type::Key && e.down && e.keySym == kReturn) value += "\n";
      if (e.type == platform::SimInputEvents::Event::Type::Key && e.down && e.keySym == kBackSpace && !value.empty())
        value.resize(value.size() - text::suffix(value, 1).size());
    });
  }

  ToolExecutionResult run(std::map<std::string, std::string> arguments) {
    std::optional<ToolExecutionResult> out;
    capture(
        tool.typeIntoDoc(ToolCall("c1", "type_into_doc", std::move(arguments), ToolOrigin::builtin(), std::nullopt)),
        &out);
    EXPECT_TRUE(testing::waitUntil([&] {
      scheduler.advance(5);
      return out.has_value();
    }));
    return out.value_or(ToolExecutionResult{});
  }
  std::string fieldText() const { return std::get<std::string>(*field->value); }

  platform::SimAccessibility ax;
  SimWorkspace workspace;
  platform::SimInputEvents input;
  ManualScheduler scheduler;
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  HttpClient http;
  HumanizerService humanizer{http};
  ScriptedDocFocus docFocus;
  std::string endpoint = "https://humanizer.example/api/";
  HumanTypingEngine typing{{input, ax, workspace, scheduler, [] { return 0.5; }, 7}};
  TypeIntoDocTool tool{{workspace, typing, docFocus, keychain, humanizer, [this] { return endpoint; }, 7}};
  std::shared_ptr<SimAXNode> app, field;
};

const std::string kSentence =
    "The quarterly report shows steady growth across every region, with the strongest gains in the northern "
    "markets where new partnerships opened three distribution channels. Costs held flat while revenue rose, and "
    "the team expects the same pace next quarter if supply stays reliable and hiring continues as expected.";

TEST_F(TypeIntoDocToolTest, TypesTheTextAndSaysWhatLanded) {
  ASSERT_EQ(text::characterCount(kSentence), 312u);
  const auto result = run({{"text", kSentence}});
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.humanMessage,
            "Typed 312 characters into Pages (no humanizer key set — typed as-is; add one in Settings → Brain & "
            "Search → Humanizer) — read-back confirms the text landed.");
  EXPECT_EQ(fieldText(), kSentence);
}

TEST_F(TypeIntoDocToolTest, HumanizeFalseInAnyCaseTypesAsGiven) {
  keychain.save(KeychainStore::Slot::humanizer, "hk-123");
  const auto result = run({{"text", "  Indented start."}, {"humanize", "False"}});
  EXPECT_EQ(result.humanMessage, "Typed 17 characters into Pages — read-back confirms the text landed.");
  EXPECT_EQ(fieldText(), "  Indented start.");
}

TEST_F(TypeIntoDocToolTest, TheHumanizerRewritesBeforeTyping) {
  FakeHttpServer server;
  server.on("POST", "/api/", FakeResponse::json(R"({"data":{"humanized_text":"  Rewritten by hand.  "}})"));
  endpoint = "  " + server.url("/api/").toString().toStdString() + "\n";
  keychain.save(KeychainStore::Slot::humanizer, "  hk-123\n");
  for (const char* humanize : {"no", "0"}) {
    field->value = std::string();
    const auto result = run({{"text", "Original words."}, {"humanize", humanize}});
    EXPECT_EQ(result.humanMessage, "Typed 18 characters into Pages — read-back confirms the text landed.") << humanize;
    EXPECT_EQ(fieldText(), "Rewritten by hand.") << humanize;
  }
  ASSERT_EQ(server.requestCount(), 2u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.header("Authorization"), "Bearer hk-123");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(request.body),
            (nlohmann::json{{"text", "Original words."}, {"intensity", "medium"}}));
}

TEST_F(TypeIntoDocToolTest, AFailedHumanizerTypesNothing) {
  auto closed = std::make_unique<FakeHttpServer>();
  endpoint = closed->url("/api/").toString().toStdString();
  closed.reset();
  keychain.save(KeychainStore::Slot::humanizer, "hk-123");
  auto result = run({{"text", "Hello there."}});
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.humanMessage, "Couldn't humanize the text: Couldn't reach the humanizer. Check your connection.");

  FakeHttpServer server;
  server.on("POST", "/api/", FakeResponse::json(R"({"error":"bad key"})", 401));
  endpoint = server.url("/api/").toString().toStdString();
  result = run({{"text", "Hello there."}});
  EXPECT_EQ(result.humanMessage,
            "Couldn't humanize the text: The humanizer rejected the key. Check Settings → Brain & Search → "
            "Humanizer.");
  EXPECT_TRUE(input.events().empty());
  EXPECT_EQ(fieldText(), "");
}

TEST_F(TypeIntoDocToolTest, RefusesBeforeTheFirstKey) {
  EXPECT_EQ(run({{"text", " \n\t "}}).humanMessage, "type_into_doc needs non-empty 'text'.");
  EXPECT_EQ(run({}).humanMessage, "type_into_doc needs non-empty 'text'.");

  workspace.activate(SimWorkspace::app("/usr/bin/xterm", "XTerm", 99));
  EXPECT_EQ(run({{"text", "rm -rf ~"}}).humanMessage,
            "XTerm looks like a terminal — I won't type into a command line. Open the document you want me to type "
            "in, then ask again.");
  workspace.activate(SimWorkspace::app("/usr/lib/gnome-terminal/gnome-terminal-server", "Terminal", 98));
  EXPECT_FALSE(run({{"text", "ls"}}).success);
  workspace.activate(SimWorkspace::app("/usr/bin/kestro", "Kestro", 7));
  EXPECT_EQ(run({{"text", "hi"}}).humanMessage,
            "Kestro is frontmost — bring the document you want me to type in to the front, then ask again.");
  EXPECT_EQ(docFocus.calls, 0);

  workspace.activate(SimWorkspace::app("/usr/bin/pages", "Pages", 42));
  docFocus.result =
      std::string("I couldn't find Pages's window to place the cursor in — click into the document, then ask again.");
  EXPECT_EQ(run({{"text", "hi"}}).humanMessage, std::get<std::string>(docFocus.result));
  EXPECT_TRUE(input.events().empty());
}

TEST_F(TypeIntoDocToolTest, TheEnginesOwnSentenceOrRemarkIsPassedOn) {
  // A failure is the engine's sentence alone, without the humanizer note.
  field->role = "AXButton";
  auto result = run({{"text", "hi"}});
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.humanMessage,
            "Keyboard focus is on a button, not a text area — I couldn't get the cursor into the document (click into "
            "the document where I should type, then ask again).");

  // No front application: "your document", typed blind when the placement could not verify.
  workspace.activate(std::nullopt);
  docFocus.result = DocFocus::Placement{"the front app", true, false};
  result = run({{"text", "hello"}, {"humanize", "false"}});
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.humanMessage,
            "Typed 5 characters into your document (couldn't verify the text landed via Accessibility — double-check "
            "the doc).");
}

TEST_F(TypeIntoDocToolTest, TextPastTheCapIsCountedAsLeftOut) {
  std::string text;
  for (int i = 0; i < 61234; ++i) text += char('a' + i % 26);
  const auto result = run({{"text", text}, {"humanize", "false"}});
  EXPECT_EQ(result.humanMessage, "Typed 60000 of 61234 characters into Pages — read-back confirms the text landed.");
  EXPECT_EQ(fieldText(), text.substr(0, 60000));
}

TEST(HumanizerService, ChecksKeyAndEndpointBeforeSending) {
  testing::ensureCoreApplication();
  FakeHttpServer server;
  server.on("POST", "/api/", FakeResponse::json(R"("  plain string reply ")"));
  HttpClient http;
  HumanizerService service(http);
  using Kind = HumanizerServiceError::Kind;
  const auto errorOf = [&](std::string text, std::string key, std::string endpoint) -> std::optional<Kind> {
    const auto answer = testing::runTask(service.humanize(text, key, endpoint, HumanizerIntensity::high));
    if (const auto* e = std::get_if<HumanizerServiceError>(&answer)) return e->kind;
    return std::nullopt;
  };
  const std::string local = server.url("/api/").toString().toStdString();
  EXPECT_EQ(errorOf("x", "   ", "not a url"), Kind::missingAPIKey);
  EXPECT_EQ(errorOf("x", "k", "HTTPS://humanizer.example/api/"), Kind::invalidEndpoint);
  EXPECT_EQ(errorOf("x", "k", "ftp://humanizer.example/api/"), Kind::invalidEndpoint);
  EXPECT_EQ(errorOf("x", "k", "nonsense"), Kind::invalidEndpoint);
  // The bearer key never goes over plain http to another machine.
  EXPECT_EQ(errorOf("x", "k", "http://humanizer.example/api/"), Kind::invalidEndpoint);
  EXPECT_EQ(server.requestCount(), 0u);

  const auto blank = testing::runTask(service.humanize(" \n ", "k", local, HumanizerIntensity::low));
  EXPECT_EQ(std::get<std::string>(blank), " \n ");
  EXPECT_EQ(server.requestCount(), 0u);

  const auto plain = testing::runTask(service.humanize("Hi", "k", local, HumanizerIntensity::high));
  EXPECT_EQ(std::get<std::string>(plain), "plain string reply");
  EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body)["intensity"], "high");
}

TEST(HumanizerService, ReadsEveryReplyLayoutAndStatus) {
  testing::ensureCoreApplication();
  struct Case {
    FakeResponse reply;
    std::variant<std::string, HumanizerServiceError::Kind> expected;
  };
  using Kind = HumanizerServiceError::Kind;
  const Case cases[] = {
      {FakeResponse::json(R"({"result":{"text":"From the envelope."}})"), std::string("From the envelope.")},
      {FakeResponse::json(R"({"result":"A plain result."})"), std::string("A plain result.")},
      {FakeResponse::json(R"({"output":""})"), Kind::invalidResponse},
      {FakeResponse::text("not json"), Kind::invalidResponse},
      {FakeResponse::json(R"({"error":"boom"})", 500), Kind::http},
      {FakeResponse::json("{}", 403), Kind::rejectedKey},
      {FakeResponse::json("{}", 429), Kind::rateLimited},
  };
  HttpClient http;
  HumanizerService service(http);
  for (const auto& c : cases) {
    FakeHttpServer server;
    server.on("POST", "/api/", c.reply);
    const auto answer = testing::runTask(
        service.humanize("Text", "k", server.url("/api/").toString().toStdString(), HumanizerIntensity::medium));
    if (const auto* text = std::get_if<std::string>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<std::string>(answer)) << *text;
      EXPECT_EQ(std::get<std::string>(answer), *text);
    } else {
      ASSERT_TRUE(std::holds_alternative<HumanizerServiceError>(answer)) << int(std::get<Kind>(c.expected));
      EXPECT_EQ(std::get<HumanizerServiceError>(answer).kind, std::get<Kind>(c.expected));
    }
  }
  HumanizerServiceError http500 = HumanizerServiceError::of(Kind::http);
  http500.status = 500;
  EXPECT_EQ(http500.description(), "The humanizer failed (HTTP 500).");
}

}  // namespace
}  // namespace kestro
