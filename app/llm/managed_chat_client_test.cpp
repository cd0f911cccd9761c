#include "app/llm/managed_chat_client.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/account/kestro_auth_client.h"
#include "app/account/managed_session_access.h"
#include "app/account/managed_session_store.h"
#include "app/account/session_presence.h"
#include "app/llm/llm_test_support.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/fake_managed_chat.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakeManagedChat;
using testing::FakeResponse;
using testing::ManagedSseScript;
using testing::RecordedRequest;
using testing::Started;
using Json = nlohmann::json;

Json bodyOf(const RecordedRequest& request) { return Json::parse(request.body); }

class ManagedChatClientTest : public ::testing::Test {
 protected:
  ManagedChatCall call(std::string message = "Hi") {
    ManagedChatCall c;
    c.baseURL = server.url("").toString().toStdString();
    c.userMessage = std::move(message);
    return c;
  }
  ManagedChatCall streamedCall(std::string message = "Hi") {
    ManagedChatCall c = call(std::move(message));
    c.onTextDelta = [this](std::string_view text) { deltas.emplace_back(text); };
    return c;
  }
  LLMResult<LLMReply> send(ManagedChatCall c, std::shared_ptr<LLMCallControl> control = nullptr) {
    return testing::runTask(rig.service.managed().send(std::move(c), std::move(control)));
  }

  testing::LLMRig rig;
  FakeHttpServer server;
  FakeManagedChat chat{server};
  std::vector<std::string> deltas;
};

TEST_F(ManagedChatClientTest, SendsTheGoldenBodyWithItsHeaders) {
  ManagedChatCall c = call("What now?");
  c.baseURL = " " + c.baseURL + " \n";
  c.turnContext = "[Current time: x]";
  c.history = {{ChatTurn::Role::user, "a"}, {ChatTurn::Role::assistant, "b"}};
  c.cacheableContext = "CTX";
  c.answerStyle = "detailed";
  c.maxOutputTokens = 800;
  c.modelRung = "opus";
  LLMResult<LLMReply> reply = send(std::move(c));
  ASSERT_TRUE(reply.ok()) << reply.error().errorDescription();
  EXPECT_EQ(reply->text, "Hello from Kestro.");
  EXPECT_EQ(reply->usage, (LLMUsage{12, 0, 0, 4}));

  ASSERT_EQ(chat.requests().size(), 1u);
  const RecordedRequest sent = chat.requests()[0];
  EXPECT_EQ(sent.body,
            R"({"history":[{"role":"user","text":"a"},{"role":"assistant","text":"b"}],"limits":{"maxOutputTokens":800},)"
            R"("message":"[Current time: x]\n\nWhat now?","modelPreference":{"mode":"opus"},"schemaVersion":1,)"
            R"("system":{"answerStyle":"detailed","cacheableContext":"CTX"},"tools":[]})");
  EXPECT_EQ(sent.header("Authorization"), "Bearer token-1");
  EXPECT_EQ(sent.header("Kestro-Client-Version"), "0.1.0");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  const QString id = QString::fromStdString(sent.header("Kestro-Request-ID").value_or(""));
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(id).hasMatch())
      << id.toStdString();
}

TEST_F(ManagedChatClientTest, StreamsDeltasInOrderBeforeTheReplyEnds) {
  ManagedSseScript early;
  early.delta("Hel").delta("lo");
  std::vector<testing::FakeChunk> chunks = early.eventChunks();
  for (auto& chunk : ManagedSseScript().complete("Hello").eventChunks(500ms)) chunks.push_back(chunk);
  chat.queue(FakeResponse::streamed(std::move(chunks)));

  Started<LLMResult<LLMReply>> running(rig.service.managed().send(streamedCall()));
  ASSERT_TRUE(testing::waitUntil([&] { return deltas.size() == 2; }));
  EXPECT_FALSE(running.finished());
  LLMResult<LLMReply>& reply = running.wait();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->text, "Hello");
  EXPECT_EQ(deltas, (std::vector<std::string>{"Hel", "lo"}));
  EXPECT_EQ(bodyOf(chat.requests()[0])["stream"], true);
}

TEST_F(ManagedChatClientTest, ErrorsOfPlainAndStreamedCalls) {
  // No error document: the status and the trimmed body.
  chat.queue(FakeResponse::text("  Bad Gateway \n", 502));
  EXPECT_EQ(send(call()).error(), LLMCompletionError::http(502, "Bad Gateway"));
  // An error document: the service's code and message.
  chat.queue(FakeManagedChat::error(429, "rate_limited", "Slow down."));
  EXPECT_EQ(send(call()).error(), LLMCompletionError::managedAPI("rate_limited", "Slow down."));

  // A stream refused with 500 is sent once more without streaming; its answer is read.
  chat.queue(FakeManagedChat::error(500, "provider_unavailable", ""));
  chat.queue(FakeManagedChat::error(500, "provider_unavailable", "Down."));
  const std::size_t before = chat.requests().size();
  EXPECT_EQ(send(streamedCall()).error(), LLMCompletionError::managedAPI("provider_unavailable", "Down."));
  ASSERT_EQ(chat.requests().size(), before + 2);
  EXPECT_TRUE(bodyOf(chat.requests()[before]).contains("stream"));
  EXPECT_FALSE(bodyOf(chat.requests()[before + 1]).contains("stream"));

  // An error event and a cut stream end the call: no re-send.
  chat.queue(FakeManagedChat::streamed(ManagedSseScript().delta("x").error("quota_exceeded", "")));
  EXPECT_EQ(send(streamedCall()).error(), LLMCompletionError::managedAPI("quota_exceeded", ""));
  FakeResponse cut = FakeManagedChat::streamed(ManagedSseScript().delta("partial"));
  cut.endAbruptly = true;
  chat.queue(cut);
  const std::size_t beforeCut = chat.requests().size();
  EXPECT_EQ(send(streamedCall()).error().kind, LLMCompletionError::Kind::streamDropped);
  EXPECT_EQ(chat.requests().size(), beforeCut + 1);
}

TEST_F(ManagedChatClientTest, RefusesBeforeSendingAnything) {
  rig.session.token.reset();
  EXPECT_EQ(send(call()).error(), LLMCompletionError::noKestroSession());
  rig.session.token = "  ";
  EXPECT_EQ(send(call()).error(), LLMCompletionError::noKestroSession());
  rig.session.token = "token-1";

  // The bearer token goes over https, or plain http only to this machine.
  ManagedChatCall insecure = call();
  insecure.baseURL = " http://kestro.example.com ";
  EXPECT_EQ(send(insecure).error(), LLMCompletionError::invalidURL("http://kestro.example.com"));

  // An image too large for the service is not silently dropped: the call fails.
  ManagedChatCall screen = call("what's on my screen");
  screen.image = std::string(1500001, '\x01');
  EXPECT_EQ(send(screen).error().kind, LLMCompletionError::Kind::imageTooLarge);
  EXPECT_EQ(chat.requests().size(), 0u);

  // A base ending in "/" is kept as it is (no slash is removed) and still makes an address.
  ManagedChatCall slash = call();
  slash.baseURL += "/";
  EXPECT_TRUE(send(slash).ok());
}

TEST_F(ManagedChatClientTest, ARetryAnsweredUnauthenticatedAgainIsTheEnd) {
  chat.queue(FakeManagedChat::error(401, "unauthenticated", "Expired."));
  chat.queue(FakeManagedChat::error(401, "unauthenticated", "Still expired."));
  rig.session.refreshTo("token-2");
  EXPECT_EQ(send(call()).error(), LLMCompletionError::managedAPI("unauthenticated", "Still expired."));
  ASSERT_EQ(chat.requests().size(), 2u);
  EXPECT_EQ(chat.requests()[1].header("Authorization"), "Bearer token-2");
  EXPECT_EQ(rig.session.refreshBases, std::vector<std::string>{server.url("").toString().toStdString()});
}

TEST_F(ManagedChatClientTest, EveryWayARefreshCanEnd) {
  using Auth = KestroAuthError::Kind;
  const std::string checkConnection = "Couldn\u2019t refresh your Kestro session. Check your connection and try again.";
  const std::string tryAgain = "Couldn\u2019t refresh your Kestro session. Try again in a moment.";
  const LLMCompletionError first = LLMCompletionError::managedAPI("unauthenticated", "Expired.");
  struct Row {
    const char* name;
    std::optional<SessionStoreResult> refresh;  // none: refreshed with no session
    std::optional<std::string> storedAfter;     // the stored token after the refresh; none: unchanged
    int requests;                               // chat requests in all
    LLMCompletionError expected;
  };
  const auto failed = [](SessionStoreError error) { return std::optional<SessionStoreResult>(SessionStoreResult(error)); };
  const Row rows[] = {
      {"no session back", std::nullopt, std::nullopt, 1, first},
      {"blank token back", SessionStoreResult(std::optional<ManagedSession>(ManagedSession{"  "})), std::nullopt, 1, first},
      {"rate limited", failed(SessionStoreError::of(KestroAuthError::rateLimited(30))), std::nullopt, 1,
       LLMCompletionError::managedAPI("session_refresh_failed", checkConnection)},
      {"network", failed(SessionStoreError::of(KestroAuthError::network("offline"))), std::nullopt, 1,
       LLMCompletionError::managedAPI("session_refresh_failed", checkConnection)},
      {"provider unavailable", failed(SessionStoreError::of(KestroAuthError::of(Auth::providerUnavailable))), std::nullopt, 1,
       LLMCompletionError::managedAPI("session_refresh_failed", checkConnection)},
      {"session expired, nothing stored", failed(SessionStoreError::of(KestroAuthError::of(Auth::sessionExpired))),
       std::string(" "), 1, first},
      {"unauthenticated, the same token still stored", failed(SessionStoreError::of(KestroAuthError::of(Auth::unauthenticated))),
       std::nullopt, 2, LLMCompletionError::managedAPI("", "")},
      {"cannot refresh, a new sign-in stored", failed(SessionStoreError::of(KestroAuthError::of(Auth::cannotRefresh))),
       std::string("token-9"), 2, LLMCompletionError::managedAPI("", "")},
      {"keychain save failed", failed(SessionStoreError::of(SessionStoreError::Kind::keychainSaveFailed)), std::nullopt, 1,
       LLMCompletionError::managedAPI("session_refresh_failed", "Couldn\u2019t save your refreshed Kestro session. Try again.")},
      {"other auth error", failed(SessionStoreError::of(KestroAuthError::of(Auth::invalidRequest))), std::nullopt, 1,
       LLMCompletionError::managedAPI("session_refresh_failed", tryAgain)},
      {"empty token", failed(SessionStoreError::of(SessionStoreError::Kind::emptyToken)), std::nullopt, 1,
       LLMCompletionError::managedAPI("session_refresh_failed", tryAgain)},
  };
  for (const Row& row : rows) {
    server.clearRequests();
    rig.session.token = "token-1";
    rig.session.tokenAfterRefresh = row.storedAfter;
    rig.session.refreshes.clear();
    if (row.refresh) rig.session.refreshes.push_back(*row.refresh);
    chat.queue(FakeManagedChat::error(401, "unauthenticated", "Expired."));
    const bool retried = row.requests == 2;
    if (retried) chat.queue(FakeManagedChat::reply("after sign-in"));

    LLMResult<LLMReply> reply = send(call());
    EXPECT_EQ(chat.requests().size(), static_cast<std::size_t>(row.requests)) << row.name;
    if (retried) {
      // After a refusal the stored token is read again and the request goes once more with it.
      ASSERT_TRUE(reply.ok()) << row.name;
      EXPECT_EQ(reply->text, "after sign-in");
      EXPECT_EQ(chat.requests().back().header("Authorization"), "Bearer " + row.storedAfter.value_or("token-1"));
    } else {
      ASSERT_FALSE(reply.ok()) << row.name;
      EXPECT_EQ(reply.error(), row.expected) << row.name;
    }
  }
  rig.session.tokenAfterRefresh.reset();
}

TEST_F(ManagedChatClientTest, RedirectsLoseTheBearerToken) {
  FakeHttpServer elsewhere;
  elsewhere.on("GET", "/moved", FakeManagedChat::reply("moved"));
  chat.queue(FakeResponse::redirect(elsewhere.url("/moved").toString().toStdString(), 302));
  LLMResult<LLMReply> reply = send(call());
  ASSERT_EQ(elsewhere.requestCount(), 1u);
  EXPECT_FALSE(elsewhere.requests()[0].hasHeader("Authorization"));
  EXPECT_TRUE(elsewhere.requests()[0].hasHeader("Kestro-Request-ID"));
  EXPECT_EQ(reply->text, "moved");
}

// The real session store and the fake account service: "unauthenticated" renews the session
// once through the service's refresh endpoint, and the same request goes again with the new
// token and the same request id.
TEST(ManagedChatWithAccountSession, OneRefreshAndOneRetryWithTheSameRequestId) {
  testing::LLMRig rig;
  testing::FakeAccountService service;
  SessionPresence presence(rig.defaults);
  KestroAuthClient auth(rig.http, KestroAuthClient::kDefaultTimeout, [] { return std::optional<std::string>("d"); },
                        &rig.clock);
  ManagedSessionStore store(rig.keychain, presence, rig.clock, rig.scheduler);
  ManagedSessionAccess access(store, auth, rig.clock);
  AccountSessionTokens tokens(access);
  FakeManagedChat chat(service.server(), [&](std::string_view token) { return service.isAccessTokenLive(token); });

  const auto issued = service.issueSession("u1");
  // The stored access token is one the service no longer accepts; its refresh token is live.
  ASSERT_FALSE(store.save(ManagedSession{"stale-token", issued.refreshToken, "u1", "u1@example.com", std::nullopt}));

  ManagedChatClient client(rig.http, tokens);
  ManagedChatCall c;
  c.baseURL = service.baseURL();
  c.userMessage = "Hello?";
  std::vector<std::string> deltas;
  c.onTextDelta = [&](std::string_view text) { deltas.emplace_back(text); };
  LLMResult<LLMReply> reply = testing::runTask(client.send(std::move(c)));
  ASSERT_TRUE(reply.ok()) << reply.error().errorDescription();
  EXPECT_EQ(reply->text, "Hello from Kestro.");
  EXPECT_TRUE(deltas.empty()) << "the reply came from the plain retry, not a stream";

  EXPECT_EQ(service.requestCount("/api/auth/refresh"), 1u);
  const std::vector<RecordedRequest> sent = chat.requests();
  ASSERT_EQ(sent.size(), 3u) << "stream, plain re-send, retry after the refresh";
  EXPECT_TRUE(bodyOf(sent[0]).value("stream", false));
  EXPECT_FALSE(bodyOf(sent[1]).contains("stream"));
  EXPECT_FALSE(bodyOf(sent[2]).contains("stream"));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer stale-token");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer stale-token");
  const std::string renewed = *access.bearerAccessToken();
  EXPECT_NE(renewed, "stale-token");
  EXPECT_EQ(sent[2].header("Authorization"), "Bearer " + renewed);
  EXPECT_EQ(sent[0].header("Kestro-Request-ID"), sent[2].header("Kestro-Request-ID"));
  EXPECT_EQ(sent[1].header("Kestro-Request-ID"), sent[2].header("Kestro-Request-ID"));
}

}  // namespace
}  // namespace kestro
