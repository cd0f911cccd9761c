/*
 * Runs the own-key client, the account-based session and catalog calls, and the toolkit cache
 * against fake HTTP servers. Tests script an answer, run the coroutine to its end with runTask,
 * then compare both the result and the requests the fakes recorded. The rig joins the fake
 * integration service with the fake account service, whose calls need signIn() first. Own-key
 * calls report errors as a variant, while the account's list reports failure as an empty optional,
 * which is not the same as an empty list.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/mcp/composio_catalog_cache.h"
#include "app/mcp/composio_test_support.h"
#include "app/mcp/managed_composio_session.h"

namespace kestro {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::runTask;
using Json = nlohmann::json;
using Failure = ManagedComposioFailure;
using Outcome = ManagedComposioSession::Outcome;

class ComposioClients : public ::testing::Test {
 protected:
  // Returns a new client on each call. Tests start tasks on this temporary, which works because
  // each task carries its own copy of the client.
  ComposioSessionClient client() { return ComposioSessionClient(rig.https, rig.integration.baseURL()); }
  testing::ComposioRig rig;
};

TEST_F(ComposioClients, OwnKeyMintsASessionAndListsToolkits) {
  rig.integration.acceptKey("ck_live");
  auto minted = runTask(client().createSession("ck_live", "kestro-device", {"gmail"}));
  ASSERT_TRUE(std::holds_alternative<std::string>(minted));
  // The returned address is compared with the one the fake handed out, so it must have passed
  // through the client unchanged.
  EXPECT_EQ(std::get<std::string>(minted), rig.integration.mintedURLs().at(0));
  const auto request = rig.integration.requestsTo("/api/v3.1/tool_router/session").at(0);
  EXPECT_EQ(request.header("x-api-key"), "ck_live");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(request.body)["toolkits"], Json::parse(R"({"enable":["gmail"]})"));

  // The second item's slug is blank and is dropped without failing the list. The description comes
  // from inside "meta".
  rig.integration.setToolkitItems(R"([{"slug":"gmail","name":"Gmail","meta":{"description":"Mail"}},{"slug":" "}])");
  auto listed = runTask(client().listToolkits("ck_live", 200));
  ASSERT_TRUE(std::holds_alternative<std::vector<ComposioToolkit>>(listed));
  EXPECT_EQ(std::get<std::vector<ComposioToolkit>>(listed), (std::vector<ComposioToolkit>{{"gmail", "Gmail", "Mail"}}));
  EXPECT_EQ(rig.integration.requestsTo("/api/v3/toolkits").at(0).query, "limit=200");
}

TEST_F(ComposioClients, OwnKeyFailures) {
  // The body is 500 characters long; the error text keeps the first 300 and adds an ellipsis, so a
  // long error page cannot flood a message.
  rig.integration.refuseKeys(404, std::string(500, 'x'));
  auto refused = runTask(client().createSession("ck", "u", {}));
  ASSERT_TRUE(std::holds_alternative<ComposioSessionError>(refused));
  EXPECT_EQ(std::get<ComposioSessionError>(refused).description(),
            "Composio returned HTTP 404: " + std::string(300, 'x') + "\u2026");

  // Both answers are valid JSON of the wrong shape: a session without its URL, and a toolkit item
  // that is a number. They must count as malformed, not as an empty result.
  FakeHttpServer broken(FakeHttpServer::Transport::https);
  broken.on("POST", "/api/v3.1/tool_router/session", FakeResponse::json(R"({"mcp":{"id":"x"}})"));
  broken.on("GET", "/api/v3/toolkits", FakeResponse::json(R"({"items":[1]})"));
  // The base ends in a slash here, and the scripted paths match only because the client removes it
  // before adding its own path.
  const ComposioSessionClient other(rig.https, broken.url("/").toString().toStdString());
  EXPECT_EQ(std::get<ComposioSessionError>(runTask(other.createSession("ck", "u", {}))),
            ComposioSessionError::malformedResponse());
  EXPECT_EQ(std::get<ComposioSessionError>(runTask(other.listToolkits("ck", 200))),
            ComposioSessionError::malformedResponse());

  // The key never goes over plain http to another machine: refused before anything is sent.
  const ComposioSessionClient insecure(rig.https, "http://composio.invalid");
  const auto sent = runTask(insecure.createSession("ck", "u", {}));
  // The kind is `network` and not a bad status, because there was no HTTP answer to take a status
  // from.
  EXPECT_EQ(std::get<ComposioSessionError>(sent).kind, ComposioSessionError::Kind::network);
}

// Both toolkit lists follow a redirect to another port without the key or the bearer token.
TEST_F(ComposioClients, RedirectedToolkitListsLoseTheirCredentials) {
  // Two targets on ports of their own: the own-key list is sent to an https one, the account's
  // list to a plain http one.
  FakeHttpServer elsewhere(FakeHttpServer::Transport::https);
  elsewhere.on("GET", "/own", FakeResponse::json(R"({"items":[{"slug":"gmail"}]})"));
  elsewhere.on("GET", "/managed", FakeResponse::json(
                                      R"({"success":true,"data":{"toolkits":[{"slug":"a","name":"A","description":""}]}})"));
  FakeHttpServer plainElsewhere;
  plainElsewhere.on("GET", "/managed", FakeResponse::json(
                                           R"({"success":true,"data":{"toolkits":[{"slug":"a","name":"A","description":""}]}})"));
  rig.integration.acceptKey("ck_live");
  // Scripts a single answer, a 307, which keeps the GET method on the way to the second server.
  rig.integration.server().once("GET", "/api/v3/toolkits",
                                FakeResponse::redirect(elsewhere.url("/own").toString().toStdString(), 307));
  auto listed = runTask(client().listToolkits("ck_live", 200));
  // A list can only come from the redirect's target here, so success shows that the redirect was
  // followed and not refused.
  ASSERT_TRUE(std::holds_alternative<std::vector<ComposioToolkit>>(listed));

  rig.signIn();
  rig.account.service.scriptNext("GET", "/api/composio/toolkits",
                                 FakeResponse::redirect(plainElsewhere.url("/managed").toString().toStdString(), 307));
  EXPECT_EQ(runTask(ManagedComposioCatalog::listToolkits(rig.account.context(), 200)),
            (std::vector<ComposioToolkit>{{"a", "A", ""}}));

  // The counts come first because at(0) below would throw on a server that nobody reached.
  ASSERT_EQ(elsewhere.requestCount(), 1u);
  ASSERT_EQ(plainElsewhere.requestCount(), 1u);
  for (const auto& request : {elsewhere.requests().at(0), plainElsewhere.requests().at(0)}) {
    EXPECT_FALSE(request.hasHeader("x-api-key"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
  }
}

TEST_F(ComposioClients, AccountMintTable) {
  using testing::FakeAccountService;
  // Signed out: no request at all.
  EXPECT_EQ(runTask(ManagedComposioSession::createSessionOutcome(rig.account.context(), {})), Outcome(Failure::notSignedIn));
  // False means no list at all; a signed-out user must not look like an account with zero
  // toolkits.
  EXPECT_FALSE(runTask(ManagedComposioCatalog::listToolkits(rig.account.context(), 200)));
  EXPECT_EQ(rig.account.service.requestCount("/api/composio/session"), 0u);
  EXPECT_EQ(rig.account.service.requestCount("/api/composio/toolkits"), 0u);

  rig.signIn();
  // The refusal code counts together with its status. With 429, "monthly_cap" gives monthlyCap,
  // while another code or plain text gives rateLimited; the same "monthly_cap" with 500 is merely
  // unreachable. In the last two rows the status is fine but the envelope reports failure, or the
  // address is unusable.
  const std::vector<std::pair<FakeResponse, Outcome>> cases = {
      {FakeAccountService::refusal(429, "monthly_cap"), Failure::monthlyCap},
      {FakeAccountService::refusal(429, "too_many"), Failure::rateLimited},
      {FakeResponse::text("slow down", 429), Failure::rateLimited},
      {FakeAccountService::refusal(503, std::nullopt), Failure::serverUnconfigured},
      {FakeAccountService::refusal(500, "monthly_cap"), Failure::unreachable},
      {FakeAccountService::refusal(403, "blocked"), Failure::blocked},
      {FakeResponse::json(FakeAccountService::envelope(false, R"({"mcpUrl":"https://x/1"})", "whatever")),
       Failure::unreachable},
      {FakeResponse::json(FakeAccountService::envelope(true, R"({"mcpUrl":"not a url"})")), Failure::unreachable},
  };
  // Each round scripts one answer and makes one call, so nothing is left over for the next round.
  for (const auto& [response, expected] : cases) {
    rig.account.service.scriptNext("POST", "/api/composio/session", response);
    EXPECT_EQ(runTask(ManagedComposioSession::createSessionOutcome(rig.account.context(), {"gmail"})), expected)
        << response.body;
  }
  // The indexes follow the table: entry 0 is the row with the "monthly_cap" code, entry 2 the
  // plain-text row, which has no code to name. The signed-out calls before the table left no
  // entry.
  EXPECT_EQ(rig.account.diagnostics.at(0), "Composio: managed session proxy returned HTTP 429 (monthly_cap).");
  EXPECT_EQ(rig.account.diagnostics.at(2), "Composio: managed session proxy returned HTTP 429 (no code).");

  // Nothing is scripted any more, so the fake account service answers by itself with a session
  // minted by the integration fake.
  const Outcome minted = runTask(ManagedComposioSession::createSessionOutcome(rig.account.context(), {}));
  EXPECT_EQ(minted, Outcome(rig.integration.mintedURLs().back()));
  const auto request = rig.account.service.requestsTo("/api/composio/session").back();
  // An empty choice is sent as an explicit empty array rather than left out.
  EXPECT_EQ(request.body, R"({"toolkits":[]})");
  // rfind with position 0 tests only the start of the string. A missing header becomes "", which
  // gives npos and fails the check.
  EXPECT_EQ(request.header("Authorization").value_or("").rfind("Bearer kat-", 0), 0u);
}

TEST_F(ComposioClients, AccountAddressRules) {
  rig.signIn();
  // Spaces and one trailing slash go; a second slash stays.
  rig.account.address = "  " + rig.account.base() + "/ \n";
  EXPECT_TRUE(std::holds_alternative<std::string>(
      runTask(ManagedComposioSession::createSessionOutcome(rig.account.context(), {}))));
  // The request is counted under the exact path, so neither the surrounding spaces nor the
  // trailing slash ended up in it.
  EXPECT_EQ(rig.account.service.requestCount("/api/composio/session"), 1u);

  // The bearer token goes to https or to this machine only: another host over http gets nothing.
  rig.account.address = "http://kestro.invalid";
  // Counts requests to every path, so a call to some other endpoint of the service would show up
  // too.
  const std::size_t before = rig.account.service.requests().size();
  EXPECT_EQ(runTask(ManagedComposioSession::createSessionOutcome(rig.account.context(), {})),
            Outcome(Failure::unreachable));
  EXPECT_FALSE(runTask(ManagedComposioCatalog::listToolkits(rig.account.context(), 200)));
  EXPECT_EQ(rig.account.service.requests().size(), before);
}

TEST_F(ComposioClients, AccountToolkitList) {
  rig.signIn();
  // The leading space in the slug comes back as it was sent: this list is not trimmed.
  rig.account.service.setComposioToolkits(R"([{"slug":" gmail","name":"Gmail","description":"Mail"}])");
  EXPECT_EQ(runTask(ManagedComposioCatalog::listToolkits(rig.account.context(), 200)),
            (std::vector<ComposioToolkit>{{" gmail", "Gmail", "Mail"}}));
  EXPECT_EQ(rig.account.service.requestsTo("/api/composio/toolkits").at(0).query, "limit=200");
  // An empty list is a valid answer and comes back as a list, unlike the failure below.
  rig.account.service.setComposioToolkits("[]");
  EXPECT_EQ(runTask(ManagedComposioCatalog::listToolkits(rig.account.context(), 200)), std::vector<ComposioToolkit>{});
  // One item without a description fails the whole account list. The own-key list is more lenient:
  // it accepts an item that has nothing but a slug.
  rig.account.service.setComposioToolkits(R"([{"slug":"gmail","name":"Gmail"}])");
  EXPECT_FALSE(runTask(ManagedComposioCatalog::listToolkits(rig.account.context(), 200)));
  EXPECT_EQ(rig.account.diagnostics.back(),
            "Composio: managed catalog proxy failed: the member \u201Cdescription\u201D is missing or not text");
}

TEST_F(ComposioClients, ToolkitCacheKeepsTheLastNonEmptyList) {
  // Logs each call to a source, so that the final comparison shows which lookups were answered
  // from the cache.
  std::vector<std::string> asked;
  std::map<std::string, ComposioCatalogCache::List> answers = {
      {"keyA", std::vector<ComposioToolkit>{{"a", "A", ""}}}, {"keyB", std::nullopt}};
  // The first source serves a user's own key, the second the account. Both return an empty
  // optional for failure, as keyB does here.
  ComposioCatalogCache cache({
      [&](std::string key, int limit) -> QCoro::Task<ComposioCatalogCache::List> {
        asked.push_back(key + "/" + std::to_string(limit));
        co_return ComposioCatalogCache::List(answers[key]);
      },
      [&](int) -> QCoro::Task<ComposioCatalogCache::List> {
        asked.push_back("managed");
        co_return std::nullopt;  // signed out
      },
  });
  // Without a key the managed source is asked; it fails and nothing was kept earlier, so the
  // result is an empty list rather than an error.
  EXPECT_TRUE(runTask(cache.toolkits(std::nullopt)).empty());
  // The key is trimmed before use: the log below shows "keyA/200". That is also why the next call,
  // with the bare key, finds the cached list.
  EXPECT_EQ(runTask(cache.toolkits(std::string("  keyA \n"))), (std::vector<ComposioToolkit>{{"a", "A", ""}}));
  EXPECT_EQ(runTask(cache.toolkits(std::string("keyA"))).size(), 1u);  // cached: no request
  // keyB's fetch fails, so the list fetched for keyA is still returned, and the key on record
  // stays keyA.
  EXPECT_EQ(runTask(cache.toolkits(std::string("keyB"))), (std::vector<ComposioToolkit>{{"a", "A", ""}}));
  EXPECT_EQ(cache.fetchedForKey(), "keyA");
  // Four calls made three requests; the repeated keyA call is the one missing.
  EXPECT_EQ(asked, (std::vector<std::string>{"managed", "keyA/200", "keyB/200"}));

  // Over the real clients: the account's list under its reserved key.
  rig.signIn();
  rig.account.service.setComposioToolkits(R"([{"slug":"slack","name":"Slack","description":""}])");
  const ComposioSessionClient ownKey = client();
  ComposioCatalogCache real(ComposioCatalogCache::sourcesOf(ownKey, rig.account.context()));
  // A key of spaces counts as no key, so the list comes from the account.
  EXPECT_EQ(runTask(real.toolkits(std::string("   "))), (std::vector<ComposioToolkit>{{"slack", "Slack", ""}}));
  EXPECT_EQ(real.fetchedForKey(), ComposioCatalogCache::managedKey());
}

}  // namespace
}  // namespace kestro
