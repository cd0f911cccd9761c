/*
 * Checks the request bodies, the reply readers, the mapping of refusals and the user-facing
 * sentences, using literal JSON and no network. Own-key toolkit lists tolerate flawed items, while
 * managed replies are refused at the first misfit; the loops over malformed bodies pin where each
 * reader gives up. The last test changes the shared settings place and must put it back, or tests
 * run later in the same process would see the changed value.
 */
#include "core/mcp/composio_session_wire.h"
#include "core/text/settings_place.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

namespace Wire = ComposioSessionWire;
using Json = nlohmann::json;
using Failure = ManagedComposioFailure;

TEST(ComposioSessionWire, SessionBodyNamesToolkitsOnlyWhenLimited) {
  // Both sides are parsed first, so the order of members does not matter here.
  EXPECT_EQ(Json::parse(Wire::sessionBody("kestro-1", {})),
            Json::parse(R"({"user_id":"kestro-1","manage_connections":{"enable":true},)"
                        R"("multi_account":{"enable":true,"max_accounts_per_toolkit":5}})"));
  EXPECT_EQ(Json::parse(Wire::sessionBody("kestro-1", {"gmail"}))["toolkits"], Json::parse(R"({"enable":["gmail"]})"));
  // Compared as raw text, which also pins the compact form without spaces.
  EXPECT_EQ(Wire::managedSessionBody({}), R"({"toolkits":[]})");
  EXPECT_EQ(Wire::managedSessionBody({"gmail", "slack"}), R"({"toolkits":["gmail","slack"]})");
}

TEST(ComposioSessionWire, SessionReplies) {
  EXPECT_EQ(Wire::sessionURL(R"({"mcp":{"url":"https://x/mcp"},"id":"trs_1"})"), "https://x/mcp");
  // In order: empty, cut off, no "url", a number as "url", "mcp" as text, and an array at the top.
  // The streamed body tells which one failed.
  for (const char* body : {"", "{", R"({"mcp":{}})", R"({"mcp":{"url":5}})", R"({"mcp":"https://x"})", "[]"})
    EXPECT_FALSE(Wire::sessionURL(body)) << body;
}

TEST(ComposioSessionWire, ToolkitLists) {
  // Three of the five items survive. The blank and the missing slug are skipped, the name 7 gives
  // way to "notion" and the description 3 becomes empty, while "Gmail " keeps the space that the
  // slug loses.
  const auto listed = Wire::toolkits(R"({"items":[
      {"slug":" gmail ","name":"Gmail ","meta":{"description":"Mail"}},
      {"slug":"slack"},
      {"slug":"notion","name":7,"meta":{"description":3}},
      {"slug":"   ","name":"Blank"},
      {"name":"No slug"}],"next_cursor":null})");
  // Must stop the test on failure, because the next line dereferences the optional.
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<ComposioToolkit>{{"gmail", "Gmail ", "Mail"}, {"slack", "slack", ""},
                                                   {"notion", "notion", ""}}));
  // An empty list is a valid answer, distinct from the nullopt of a misshapen reply.
  EXPECT_EQ(Wire::toolkits(R"({"items":[]})"), std::vector<ComposioToolkit>{});
  // The first body has a good item before the 5 and still yields nothing.
  for (const char* body : {R"({"items":[{"slug":"a"},5]})", R"({"items":{}})", "{}", "[]", "nope"})
    EXPECT_FALSE(Wire::toolkits(body)) << body;
}

TEST(ComposioSessionWire, ManagedRepliesAreReadStrictly) {
  // The extra member "x" shows that unknown members do not count as a misfit.
  auto session = Wire::decodeManagedSession(R"({"success":true,"data":{"mcpUrl":"https://m/1","x":1}})");
  ASSERT_TRUE(std::holds_alternative<Wire::ManagedSessionReply>(session));
  EXPECT_EQ(std::get<Wire::ManagedSessionReply>(session).mcpURL, "https://m/1");
  // A refusal is still a well-formed reply: it decodes to the struct, with null "data" read as
  // absent, and not to a sentence.
  auto refused = Wire::decodeManagedSession(R"({"success":false,"data":null,"error":"monthly_cap"})");
  ASSERT_TRUE(std::holds_alternative<Wire::ManagedSessionReply>(refused));
  EXPECT_FALSE(std::get<Wire::ManagedSessionReply>(refused).mcpURL);
  EXPECT_EQ(std::get<Wire::ManagedSessionReply>(refused).error, "monthly_cap");
  // In order: no "success", "success" as text, "data" without "mcpUrl", a number as "error",
  // "data" as a list, and a body that is not JSON.
  for (const char* body : {R"({"data":{"mcpUrl":"u"}})", R"({"success":"yes"})", R"({"success":true,"data":{}})",
                           R"({"success":true,"error":5})", R"({"success":true,"data":[]})", "<html>"})
    EXPECT_TRUE(std::holds_alternative<std::string>(Wire::decodeManagedSession(body))) << body;

  // The spaces around "Mail" must survive, since managed texts are taken as they come.
  auto catalog = Wire::decodeManagedCatalog(
      R"({"success":true,"data":{"toolkits":[{"slug":"gmail","name":"Gmail","description":" Mail "}]}})");
  ASSERT_TRUE(std::holds_alternative<Wire::ManagedCatalogReply>(catalog));
  EXPECT_EQ(*std::get<Wire::ManagedCatalogReply>(catalog).toolkits,
            (std::vector<ComposioToolkit>{{"gmail", "Gmail", " Mail "}}));
  // The optional must hold an empty list here, not be unset.
  auto empty = Wire::decodeManagedCatalog(R"({"success":true,"data":{"toolkits":[]}})");
  EXPECT_EQ(std::get<Wire::ManagedCatalogReply>(empty).toolkits, std::vector<ComposioToolkit>{});
  // The same row would pass the own-key reader with an empty description; here it refuses the
  // reply.
  const auto noDescription =
      Wire::decodeManagedCatalog(R"({"success":true,"data":{"toolkits":[{"slug":"gmail","name":"Gmail"}]}})");
  ASSERT_TRUE(std::holds_alternative<std::string>(noDescription));
  EXPECT_EQ(std::get<std::string>(noDescription), "the member \u201Cdescription\u201D is missing or not text");
}

TEST(ComposioSessionWire, MintRefusals) {
  // The code counts only for 429: "whatever" does not alter 401, and "monthly_cap" under status
  // 500 stays unreachable.
  const std::vector<std::tuple<int, std::optional<std::string>, Failure>> cases = {
      {401, "whatever", Failure::notSignedIn},  {403, std::nullopt, Failure::blocked},
      {429, "monthly_cap", Failure::monthlyCap}, {429, "Monthly_cap", Failure::rateLimited},
      {429, std::nullopt, Failure::rateLimited}, {503, "x", Failure::serverUnconfigured},
      {500, "monthly_cap", Failure::unreachable}, {404, std::nullopt, Failure::unreachable},
  };
  for (const auto& [status, code, expected] : cases) EXPECT_EQ(Wire::failure(status, code), expected) << status;
}

TEST(ComposioSessionError, Descriptions) {
  using Error = ComposioSessionError;
  // 500 characters are cut to 300 and gain the ellipsis.
  EXPECT_EQ(Error::badStatus(404, std::string(500, 'b')).description(),
            "Composio returned HTTP 404: " + std::string(300, 'b') + "\u2026");
  // Exactly at the limit, so nothing is cut and no ellipsis appears.
  EXPECT_EQ(Error::badStatus(403, std::string(300, 'b')).description(),
            "Composio returned HTTP 403: " + std::string(300, 'b'));
  EXPECT_EQ(Error::missingAPIKey().description(), "No Composio API key found. Add it to the server entry first.");
  EXPECT_EQ(Error::malformedResponse().description(), "Composio's response didn't include a session URL.");
  // Relies on the settings place reporting a tray icon until a test changes it.
  EXPECT_EQ(Error::managedUnavailable(Failure::notSignedIn).description(),
            "Sign in to Kestro to connect apps: choose Settings\u2026 in Kestro\u2019s tray menu and the sign-in window "
            "opens.");
  // Where no tray holds Kestro's icon, the command that opens Settings.
  const SettingsPlace before = settingsPlace();
  setSettingsPlace({false, "kestro --settings"});
  EXPECT_EQ(Error::managedUnavailable(Failure::notSignedIn).description(),
            "Sign in to Kestro to connect apps: run kestro --settings and the sign-in window opens.");
  // A failed EXPECT_EQ does not leave the test, so the old place is restored even then.
  setSettingsPlace(before);
  // The address passed in replaces the default one.
  EXPECT_EQ(Error::managedUnavailable(Failure::blocked).description("help@example.com"),
            "This account can't connect apps right now. Contact help@example.com.");
  EXPECT_EQ(Error::managedUnavailable(Failure::monthlyCap).description(),
            "You've reached this month's connected-apps ceiling on your plan. It comes back on the 1st of next "
            "month.");
  EXPECT_EQ(Error::managedUnavailable(Failure::serverUnconfigured).description(),
            "Kestro's app connections are temporarily unavailable. Nothing is wrong on your end \u2014 try again "
            "shortly.");
  EXPECT_EQ(Error::network("The request timed out.").description(), "The request timed out.");
}

}  // namespace
}  // namespace kestro
