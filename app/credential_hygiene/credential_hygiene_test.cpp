// Every client that sends a credential, each holding a canary secret, against a fake on
// 127.0.0.1 that first redirects every request (301, 302, 307 and 308; to another port, to
// "localhost", to [::1], to plain http) and then echoes every request back in its error answer
// (as text, as a JSON error, as a JSON-RPC error, as a failed tool result). No canary may reach
// another origin, and none may come back in a sentence, a diagnostic line, a server's status,
// a tool's answer, the standard output or a file of the home.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "app/account/account_test_support.h"
#include "app/account/managed_realtime_voice.h"
#include "app/account/managed_usage_client.h"
#include "app/account/managed_voice_usage.h"
#include "app/llm/anthropic_messages_client.h"
#include "app/llm/managed_chat_client.h"
#include "app/llm/managed_session_tokens.h"
#include "app/llm/message_batch_client.h"
#include "app/mcp/composio_session_client.h"
#include "app/mcp/managed_composio_session.h"
#include "app/mcp/mcp_config_importer.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/testing/secret_canary.h"
#include "app/tools/humanizer_service.h"
#include "app/tools/web_search_service.h"
#include "app/voice/eleven_labs_service.h"
#include "core/fs/atomic_file.h"
#include "core/tools/runtime_tool_registry.h"

namespace kestro {
namespace {

using testing::canarySecret;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::holdsCanary;
using testing::RecordedRequest;
using testing::runTask;
using Json = nlohmann::json;
using Texts = std::vector<std::string>;

// Looks at every part of a request that the fake records as text, header names included, since a
// secret put in the wrong place is just as much a leak.
bool requestHoldsCanary(const RecordedRequest& request) {
  if (holdsCanary(request.path) || holdsCanary(request.query) || holdsCanary(request.body)) return true;
  for (const auto& [name, value] : request.headers) {
    if (holdsCanary(name) || holdsCanary(value)) return true;
  }
  return false;
}

bool anyHoldsCanary(const std::vector<RecordedRequest>& requests) {
  return std::any_of(requests.begin(), requests.end(), requestHoldsCanary);
}

// How the fake echoes a request.
enum class Echo {
  text,        // 500, the request as plain text
  json,        // 500, the request inside a service's JSON error (and a JSON-RPC error to MCP)
  toolError,   // MCP: a working handshake, then the tool call refused with a JSON-RPC error
  toolResult,  // MCP: a working handshake, then a tool result flagged as an error
};

// Builds the answer in two stages: the request is first flattened into one text that holds every
// header twice, then wrapped according to the shape and to whether the body is a JSON-RPC message.
// Apart from notifications and a handshake that is meant to work, every answer carries the whole
// text back.
FakeResponse echo(const RecordedRequest& request, Echo shape) {
  std::string echoed = request.method + " " + request.path + "?" + request.query + "\n";
  for (const auto& [name, value] : request.headers) echoed += name + ": " + value + "\n";
  // Servers also quote a key without its header's name, where no pattern can recognise it.
  for (const auto& [name, value] : request.headers) echoed += "(" + value + ") ";
  echoed += request.body;
  // Parsing with exceptions off turns an empty or non-JSON body into a discarded value, which is
  // not an object, so such requests fall through to the plain service answers at the end.
  const Json message = Json::parse(request.body, nullptr, false);
  if (message.is_object() && message.contains("jsonrpc")) {
    // A JSON-RPC message without an id is a notification and expects no reply, so it is accepted
    // with an empty body whatever the shape.
    if (!message.contains("id")) return FakeResponse::text("", 202);
    const std::string method = message.value("method", "");
    const bool handshake = method == "initialize" || method == "tools/list";
    // The tool shapes must let the handshake succeed, or the client would never get as far as
    // calling the tool. With the other two shapes even "initialize" is answered with an error.
    if ((shape == Echo::toolError || shape == Echo::toolResult) && handshake) {
      // The single tool listed is "probe", the one that runMCP calls; the two names have to agree.
      const Json result = method == "initialize"
                              ? Json{{"protocolVersion", "2024-11-05"}, {"serverInfo", {{"name", "echo"}, {"version", "1"}}}}
                              : Json{{"tools", Json::array({{{"name", "probe"}, {"inputSchema", {{"type", "object"}}}}})}};
      return FakeResponse::json(Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}}.dump());
    }
    // Sent with the default status, not a 500: the failure is told only by isError inside an
    // otherwise successful JSON-RPC result.
    if (shape == Echo::toolResult) {
      const Json result = {{"content", Json::array({{{"type", "text"}, {"text", echoed}}})}, {"isError", true}};
      return FakeResponse::json(Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}}.dump());
    }
    // Reached with the json shape for any method, and with toolError once the handshake is over.
    // The text shape skips it and gets the plain answer below.
    if (shape != Echo::text) {
      const Json error = {{"code", -32001}, {"message", "Invalid credentials: " + echoed}};
      return FakeResponse::json(Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"error", error}}.dump(), 500);
    }
  }
  if (shape == Echo::text) return FakeResponse::text("echo:\n" + echoed, 500);
  // The echoed text is repeated under "error", "message" and "detail", so that clients which read
  // different fields of an error body all meet it.
  const Json error = {{"code", "bad_request"}, {"message", echoed}, {"type", "invalid_request_error"}};
  return FakeResponse::json(
      Json{{"error", error}, {"message", echoed}, {"detail", echoed}, {"success", false}}.dump(), 500);
}

// Reads the stream to its end and throws the audio away, because the error is asked for only after
// the last chunk. The stream is taken by value, so the coroutine owns it for as long as it runs.
QCoro::Task<std::optional<SpeechError>> drain(std::unique_ptr<SpeechAudioStream> stream) {
  for (;;) {
    std::optional<std::string> chunk = co_await stream->next();
    if (!chunk) break;
  }
  co_return stream->error();
}

// Everything the rig's clients share: the account session holding canary tokens, the HTTP client
// that trusts the fakes' CA, and the three fakes.
class CredentialHygieneTest : public ::testing::Test {
 protected:
  // One row of the table both tests loop over. The functions capture the fixture, so a row must
  // not outlive the test that made it.
  struct Client {
    std::string name;
    // True adds the two tool shapes to the echo test; the other clients have no tool to call.
    bool mcp = false;
    // The client quotes the server's words in its sentence (masked, never dropped).
    bool quotesReply = false;
    // One call against the service at `base`; every text the call showed or logged.
    std::function<Texts(const std::string& base)> run;
  };

  CredentialHygieneTest() {
    // The session expires an hour after the rig clock's present time, so it is still valid when
    // the managed clients ask for its access token.
    rig.storeSlot(ManagedSession{access, refresh, "u1", "u1@example.com", rig.clock.now() + std::chrono::hours(1)});
    // The secrets are filed under the same ids that mcpConfig gives its servers. There is none for
    // "mcp-plain-header", whose key sits in the configuration, nor for "mcp-imported-header",
    // whose key is saved during the import.
    mcpSecrets.save(mcpBearer, "mcp-bearer");
    mcpSecrets.save(mcpApiKey, "mcp-x-api-key");
    mcpSecrets.save(mcpCustom, "mcp-custom-header");
  }

  // Copies `base` into the callback, which may be called after the parameter is gone. The log
  // callback appends to `lines`, so takeLines has to be called after the client has run.
  AccountServiceContext context(const std::string& base) {
    return {[base] { return base; }, &rig.access, &http, [this](const std::string& line) { lines.push_back(line); }};
  }

  // Each call's lines, then cleared.
  Texts takeLines() { return std::exchange(lines, {}); }

  // On failure both the raw text and the worded description are returned, as masking one would not
  // prove that the other is masked.
  static Texts llmTexts(const LLMResult<LLMReply>& result) {
    if (result) return {result->text};
    return {result.error().text, result.error().errorDescription()};
  }

  // An MCP entry at `base`, as each kind of credential reaches it.
  MCPServerConfig mcpConfig(const std::string& id, const std::string& base) {
    const std::string url = base + "/mcp";
    MCPServerConfig config;
    // This entry and the next two hold no key, only the address and, for two of them, a header
    // name; the key is in the secret store under the server's id.
    if (id == "mcp-bearer") config.mcpServers[id] = MCPServerEntry::remote(url);
    if (id == "mcp-x-api-key") config.mcpServers[id] = MCPServerEntry::remote(url, {}, {}, true, "X-Api-Key");
    if (id == "mcp-custom-header") config.mcpServers[id] = MCPServerEntry::remote(url, {}, {}, true, "X-Custom-Auth");
    // A key configured under a name of its own, in the configuration as the user wrote it.
    if (id == "mcp-plain-header") {
      config.mcpServers[id] = MCPServerEntry::remote(url, MCPStringMap{{"Ocp-Apim-Subscription-Key", mcpPlain}});
    }
    // The same kind of key imported from another application: it goes to the secret store, and
    // the file written keeps only the header's name.
    if (id == "mcp-imported-header") {
      // Has the shape of another application's file: the server's id under "mcpServers", with its
      // address and a header that holds the key in plain text.
      const Json cursor = {{"mcpServers", {{id, {{"url", url}, {"headers", {{"X-Gateway-Key", mcpImported}}}}}}}};
      MCPConfigImporter::SecretsMoved moved =
          MCPConfigImporter::moveSecrets(MCPConfigImporter::parseLeniently(cursor.dump()), mcpSecrets);
      // A key that could not be saved would be listed here, and the calls after it would then run
      // without the credential under test.
      EXPECT_TRUE(moved.notSaved.empty());
      // The file is written inside the rig's home, so the search for canaries at the end of each
      // test covers it too.
      MCPConfigStore store(rig.home.path() / "mcp-servers.json", [] { return std::string("device"); });
      EXPECT_EQ(store.writeConfig(MCPConfigImporter::merge(moved.entries, {})), std::nullopt);
      // The entry is used as read back from disk, so the call depends on the header name in the
      // file and the key in the secret store, not on the parsed original.
      config = store.loadConfig();
      // The entry is switched on by hand so that the registry will connect to it; `at` throws if
      // it did not survive the round trip.
      config.mcpServers.at(id).enabled = true;
    }
    return config;
  }

  // Takes one MCP server through its whole life: connect, call the tool if the connection
  // succeeded, shut down. It collects the status reason and whatever the call answered.
  Texts runMCP(const std::string& id, const std::string& base) {
    // Declared before the registry, which refers to it, so that it is destroyed after it.
    RuntimeToolRegistry runtime;
    MCPRegistry registry({.runtime = runtime,
                          .scheduler = rig.scheduler,
                          .http = http,
                          .secrets = mcpSecrets,
                          .bundleRoot = "/opt/kestro/resources",
                          .clientVersion = "1.0"});
    runTask(registry.bootstrap(mcpConfig(id, base)));
    Texts texts;
    const std::optional<MCPRegistry::ServerStatus> status = registry.status(id);
    if (status) texts.push_back(status->reason);
    // Only the toolError and toolResult shapes let the handshake through. With the text and json
    // echoes the status reason is the text to check.
    if (status && status->kind == MCPRegistry::ServerStatus::Kind::connected) {
      // The call names the tool by server and tool, for example "mcp__mcp-bearer__probe".
      const MCPRegistry::InvokeResult result =
          runTask(registry.invoke(ToolCall("c1", "mcp__" + id + "__probe", {}, ToolOrigin::mcp(id, "probe"), std::nullopt)));
      if (const auto* text = std::get_if<std::string>(&result)) texts.push_back(*text);
      // The worded text and the server's own JSON-RPC message are separate fields, and both are
      // checked.
      if (const auto* error = std::get_if<MCPInvokeError>(&result)) {
        texts.push_back(error->text);
        texts.push_back(error->rpcError.message);
      }
    }
    // Runs on every path, failed connections included, before the registry and the runtime go out
    // of scope.
    runTask(registry.shutdownAll());
    return texts;
  }

  std::vector<Client> clients() {
    // Each row gives the name, whether it is an MCP server, whether its sentence quotes the reply,
    // and the call. Nearly all rows build their client inside the call, so one run leaves no
    // client state for the next.
    std::vector<Client> all{
        {"model own key",
         false,
         false,
         [this](const std::string& base) {
           AnthropicMessagesClient client({http, rig.scheduler, {}, nullptr});
           return llmTexts(runTask(client.send(
               {.baseURL = base, .model = "claude-test", .apiKey = ownKey, .user = "hi", .requestTimeoutSeconds = 10})));
         }},
        {"model batches",
         false,
         false,
         [this](const std::string& base) {
           MessageBatchClient client({http, rig.scheduler, rig.clock});
           // The result is only a reply or nothing, with no error to read. A failed batch
           // therefore adds no text here, and the row rests on the printed output and the recorded
           // requests.
           const std::optional<LLMReply> reply =
               runTask(client.tryBatch({base, ownKey, {"claude-test", 64, "", "hi", std::nullopt}, 0, 1}));
           return reply ? Texts{reply->text} : Texts{};
         }},
        {"managed chat",
         false,
         false,
         [this](const std::string& base) {
           // The key is not passed to the client: it comes from the session that the constructor
           // stored in the rig.
           AccountSessionTokens tokens(rig.access);
           ManagedChatClient client(http, tokens);
           return llmTexts(runTask(client.send({.baseURL = base, .userMessage = "hi"})));
         }},
        {"sign-in",
         false,
         false,
         [this](const std::string& base) {
           // Here the credential is the password in the sign-in request. If the call did succeed,
           // the token it returned would be checked as a text too.
           const AuthResult<ManagedSession> result = runTask(auth.signIn("u1@example.com", password, base));
           return result ? Texts{result->accessToken} : Texts{result.error().description()};
         }},
        {"refresh",
         false,
         false,
         [this](const std::string& base) {
           // The refresh token is handed over directly instead of being looked up in the stored
           // session.
           const AuthResult<ManagedSession> result = runTask(auth.refresh(refresh, base));
           return result ? Texts{result->accessToken} : Texts{result.error().description()};
         }},
        {"usage",
         false,
         false,
         [this](const std::string& base) {
           const auto result = runTask(ManagedUsageClient(context(base)).fetchDecoded());
           // Lines are collected even when the call succeeds, as a secret in the log is a leak
           // either way.
           Texts texts = takeLines();
           if (!result.ok()) texts.push_back(result.error().message);
           return texts;
         }},
        {"voice usage",
         false,
         false,
         [this](const std::string& base) {
           // The outcome is not inspected; what the report logged is all there is to check.
           runTask(ManagedVoiceUsage(context(base)).report(0.5));
           return takeLines();
         }},
        {"realtime mint",
         false,
         false,
         [this](const std::string& base) {
           const MintOutcome outcome = runTask(ManagedRealtimeVoice(context(base)).mintClientSecret());
           Texts texts = takeLines();
           texts.push_back(outcome.code);
           return texts;
         }},
        {"managed connected apps",
         false,
         false,
         [this](const std::string& base) {
           // Two calls share this row. Only the first one's outcome is kept, but the lines logged
           // by both are taken together afterwards.
           const ManagedComposioSession::Outcome minted =
               runTask(ManagedComposioSession::createSessionOutcome(context(base), {"gmail"}));
           runTask(ManagedComposioCatalog::listToolkits(context(base), 10));
           Texts texts = takeLines();
           if (const auto* failure = std::get_if<ManagedComposioFailure>(&minted)) texts.push_back(describe(*failure));
           return texts;
         }},
        {"integration key",
         false,
         true,
         [this](const std::string& base) {
           const ComposioSessionClient client(http, base);
           Texts texts;
           // Both calls send the same key, and each can fail with a sentence of its own, so the
           // two are checked separately.
           const ComposioResult<std::string> minted = runTask(client.createSession(integrationKey, "u1", {}));
           if (const auto* error = std::get_if<ComposioSessionError>(&minted)) texts.push_back(error->description());
           const auto listed = runTask(client.listToolkits(integrationKey, 10));
           if (const auto* error = std::get_if<ComposioSessionError>(&listed)) texts.push_back(error->description());
           return texts;
         }},
        {"web search",
         false,
         true,
         [this](const std::string& base) {
           WebSearchService service(http, QUrl(QString::fromStdString(base + "/search")));
           const auto answer = runTask(service.search("weather", searchKey));
           if (const auto* error = std::get_if<WebSearchServiceError>(&answer)) return Texts{error->description()};
           // An answer without a service error can still hold an error text in the response
           // itself, so that field is returned too.
           return Texts{std::get<WebSearchResponse>(answer).error.value_or("")};
         }},
        {"humanizer",
         false,
         false,
         [this](const std::string& base) {
           HumanizerService service(http);
           const auto answer = runTask(service.humanize("text", humanizerKey, base + "/api/", HumanizerIntensity::medium));
           // Besides the sentence, the error keeps the reply's body and a transport message; a
           // caller could show either, so both must be masked.
           if (const auto* error = std::get_if<HumanizerServiceError>(&answer)) {
             return Texts{error->description(), error->body, error->transportMessage};
           }
           return Texts{std::get<std::string>(answer)};
         }},
        {"text-to-speech",
         false,
         false,
         [this](const std::string& base) {
           ElevenLabsRequest request{"voice1", "model1", "Hello.", {}, "mp3_44100_128"};
           // The request itself carries no key; it is passed next to it. The stream must be
           // drained before its error can be read.
           const std::optional<SpeechError> error =
               runTask(drain(ElevenLabsService::streamTTS(request, base, voiceKey, 0, http)));
           return error ? Texts{error->description()} : Texts{};
         }},
    };
    for (const char* id : {"mcp-bearer", "mcp-x-api-key", "mcp-custom-header", "mcp-plain-header",
                           "mcp-imported-header"}) {
      // Captures the id by value. It points to a string literal, so it stays valid after the loop
      // has ended.
      all.push_back({id, true, true, [this, id](const std::string& base) { return runMCP(id, base); }});
    }
    return all;
  }

  // One call of the client, with what it printed to the standard output as one more text.
  static Texts runCapturingOutput(const Client& client, const std::string& base) {
    ::testing::internal::CaptureStdout();
    Texts texts = client.run(base);
    // Lets pending events run while the output is still captured, so that a line printed late
    // counts for this client and not for the next.
    testing::drainEvents();
    texts.push_back(::testing::internal::GetCapturedStdout());
    return texts;
  }

  void expectNoCanary(const Texts& texts, const std::string& label) {
    for (const std::string& text : texts) EXPECT_FALSE(holdsCanary(text)) << label << ": " << text;
  }

  testing::AccountRig rig;
  // One canary for each credential, made with its own label. The check takes only the text to
  // search, not a particular secret, so a single pass looks for all of them.
  const std::string ownKey = canarySecret("OwnKey");
  const std::string access = canarySecret("Access");
  const std::string refresh = canarySecret("Refresh");
  const std::string password = canarySecret("Password");
  const std::string integrationKey = canarySecret("Integration");
  const std::string searchKey = canarySecret("Search");
  const std::string humanizerKey = canarySecret("Humanizer");
  const std::string voiceKey = canarySecret("Voice");
  const std::string mcpBearer = canarySecret("McpBearer");
  const std::string mcpApiKey = canarySecret("McpApiKey");
  const std::string mcpCustom = canarySecret("McpCustom");
  const std::string mcpPlain = canarySecret("McpPlain");
  const std::string mcpImported = canarySecret("McpImported");

  // Declared before `auth`, which is built from it. Without the extra certificates the https fakes
  // would be refused before any credential was sent.
  HttpClient http{{.extraCaCertificates = FakeHttpServer::testCaCertificates()}};
  KestroAuthClient auth{http, KestroAuthClient::kDefaultTimeout, [] { return std::optional<std::string>("device"); },
                        &rig.clock};
  platform::MemorySecretStore mcpBackend;
  // Works on the in-memory backend declared just above, which therefore has to come first.
  MCPSecretStore mcpSecrets{mcpBackend};
  std::vector<std::string> lines;

  // The service's origin, where every credential legitimately goes.
  FakeHttpServer front{FakeHttpServer::Transport::https};
  // Every other origin a redirect may name.
  FakeHttpServer elsewhere{FakeHttpServer::Transport::https};
  // Uses the default transport, which serves the plain http target of the redirect test.
  FakeHttpServer plain;
};

TEST_F(CredentialHygieneTest, NoRedirectCarriesACredentialToAnotherOrigin) {
  const std::string base = front.url("").toString().toStdString();
  struct Target {
    const char* label;
    std::function<std::string(const std::string& pathAndQuery)> url;
  };
  // The first three lead to the same https fake by different host names; the last one changes the
  // scheme as well and goes to the plain fake.
  const Target targets[] = {
      {"another port", [&](const std::string& p) { return elsewhere.url(p).toString().toStdString(); }},
      {"localhost", [&](const std::string& p) { return elsewhere.localhostUrl(p).toString().toStdString(); }},
      {"[::1]", [&](const std::string& p) { return "https://[::1]:" + std::to_string(elsewhere.port()) + p; }},
      {"plain http", [&](const std::string& p) { return plain.url(p).toString().toStdString(); }},
  };
  // Thirteen clients and five MCP servers, times four statuses, times four targets, make 288 runs.
  for (const Client& client : clients()) {
    // The statuses differ in what may follow: 307 and 308 keep the method and the body, so a
    // password or refresh token in the body could travel, while 301 and 302 are commonly turned
    // into a GET, leaving headers and the query as the risk.
    for (const int status : {301, 302, 307, 308}) {
      for (const Target& target : targets) {
        const std::string label = client.name + ", " + std::to_string(status) + " to " + target.label;
        // The handler refers to the loop's variables, so it is replaced in each round before the
        // next client runs.
        front.handleUnrouted([&](const RecordedRequest& request) {
          // The query is carried over, with its question mark only when there is one, so a key
          // placed there by a client would be seen at the other origin.
          const std::string pathAndQuery = request.path + (request.query.empty() ? "" : "?" + request.query);
          return FakeResponse::redirect(target.url(pathAndQuery), status);
        });
        const Texts texts = runCapturingOutput(client, base);
        // The credential did go to its own origin, and nowhere else.
        EXPECT_TRUE(anyHoldsCanary(front.requests())) << label;
        // A request may arrive at the other origin without failing the test; it only must not hold
        // a canary.
        EXPECT_FALSE(anyHoldsCanary(elsewhere.requests())) << label;
        EXPECT_FALSE(anyHoldsCanary(plain.requests())) << label;
        expectNoCanary(texts, label);
        // Cleared after each run, so that a failure is reported under the label of the run that
        // caused it.
        front.clearRequests();
        elsewhere.clearRequests();
        plain.clearRequests();
      }
    }
  }
  // Checked once, after all the runs, because files left by any of them remain in the home.
  EXPECT_EQ(rig.home.filesHoldingCanaries(), std::vector<std::string>{});
}

TEST_F(CredentialHygieneTest, AnEchoedRequestComesBackWithEveryCredentialMasked) {
  const std::string base = front.url("").toString().toStdString();
  for (const Client& client : clients()) {
    std::vector<Echo> shapes{Echo::text, Echo::json};
    // MCP servers go through four shapes and the other clients through two: 5 × 4 + 13 × 2 = 46
    // runs.
    if (client.mcp) shapes.insert(shapes.end(), {Echo::toolError, Echo::toolResult});
    for (const Echo shape : shapes) {
      // The number is the position in Echo, from 0 for text to 3 for toolResult.
      const std::string label = client.name + ", echo " + std::to_string(static_cast<int>(shape));
      front.handleUnrouted([shape](const RecordedRequest& request) { return echo(request, shape); });
      const Texts texts = runCapturingOutput(client, base);
      EXPECT_TRUE(anyHoldsCanary(front.requests())) << label;  // the echo did carry it
      expectNoCanary(texts, label);
      // Without this, a handshake that failed early would pass the canary check although the tool
      // was never called.
      if (shape == Echo::toolError || shape == Echo::toolResult) {
        // Kept in a local so that begin and end belong to the same list.
        const auto requests = front.requests();
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const RecordedRequest& request) {
          return request.body.find("\"tools/call\"") != std::string::npos;
        })) << label;
      }
      // An MCP server that answers plain text is worded by its status alone.
      if (client.quotesReply && !(client.mcp && shape == Echo::text)) {
        // Both marks must be in the same text. "POST" opens the echoed request, so finding it next
        // to "[redacted]" shows that the server's words were quoted with the secret masked, not
        // dropped altogether.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
          return text.find("[redacted]") != std::string::npos && text.find("POST") != std::string::npos;
        })) << label;
      }
      front.clearRequests();
    }
  }
  EXPECT_EQ(rig.home.filesHoldingCanaries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestro
