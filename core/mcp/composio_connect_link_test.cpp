#include "core/mcp/composio_connect_link.h"
#include "core/mcp/composio_connection_watch.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using ComposioConnectLink::extract;
namespace Watch = ComposioConnectionWatch;

constexpr const char* kManage = "mcp__composio__COMPOSIO_MANAGE_CONNECTIONS";
constexpr const char* kExecute = "mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL";

TEST(ComposioConnectLink, FindsTheSignInLink) {
  struct Case {
    const char* tool;
    const char* result;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {kManage, R"({"redirect_url": "https://accounts.example.com/o/consent?x=1", "status": "INITIATED"})",
       "https://accounts.example.com/o/consent?x=1"},
      // The service's own host: "connect." or a sign-in path marker.
      {kExecute, "Connect here: https://connect.composio.dev/link/abc, then retry",
       "https://connect.composio.dev/link/abc"},
      {kExecute, "open https://backend.composio.dev/s/xyz}", "https://backend.composio.dev/s/xyz"},
      {kExecute, "open https://app.composio.dev/api/v1/oauth2/start", "https://app.composio.dev/api/v1/oauth2/start"},
      {kExecute, "see https://platform.composio.dev/docs/tools.", std::nullopt},
      // A full stop stays part of the link.
      {kExecute, "go to https://connect.composio.dev/a.", "https://connect.composio.dev/a."},
      // Quotes and braces end a link.
      {kExecute, R"({"u":"https://connect.composio.dev/x"})", "https://connect.composio.dev/x"},
      // The service named only in lower case: not one of its tools.
      {"mcp__composio__composio_manage_connections", R"({"redirect_url":"https://connect.composio.dev/x"})",
       std::nullopt},
      // Too short candidates are skipped and the scan goes on.
      {kExecute, "https://a https://connect.composio.dev/ok", "https://connect.composio.dev/ok"},
      // https links are scanned first: an earlier http link is passed over.
      {kExecute, "http://connect.composio.dev/old then https://connect.composio.dev/new",
       "https://connect.composio.dev/new"},
      {kExecute, "only http://connect.composio.dev/old", "http://connect.composio.dev/old"},
      // Links that do not parse are not candidates.
      {kExecute, "https://connect.composio.dev/a|b", std::nullopt},
      {kExecute, "https://connect.composio.dev:80x/a", std::nullopt},
      {kExecute, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " | " + c.result);
    EXPECT_EQ(extract(c.tool, c.result), c.link);
  }
}

TEST(ComposioConnectLink, KeyNamesAdmitOnlyHttpsLinksOfTheConnectionTool) {
  // A mail quoted in an executed tool's result can hold any "redirect_url".
  const std::string mail =
      R"({"data":{"messages":[{"body":"\"redirect_url\": \"https://phish.example/login\""}]}})";
  EXPECT_EQ(extract(kExecute, mail), std::nullopt);
  EXPECT_EQ(extract(kManage, mail), "https://phish.example/login");
  // Not over plain http, even from the connection tool.
  EXPECT_EQ(extract(kManage, R"({"redirect_url": "http://phish.example/login"})"), std::nullopt);
  // The key name counts only within the 48 characters before the link.
  const std::string far = R"({"redirect_url": )" + std::string(60, ' ') + R"("https://accounts.example/x"})";
  EXPECT_EQ(extract(kManage, far), std::nullopt);
  const std::string emoji = R"({"authUrl": ")" + std::string("\xF0\x9F\x98\x80") + R"(", "x": "https://a.example/x"})";
  EXPECT_EQ(extract(kManage, emoji), "https://a.example/x");
}

TEST(ComposioConnectionWatch, ArgumentLadder) {
  using Ladder = std::vector<std::map<std::string, std::string>>;
  EXPECT_EQ(Watch::argumentLadder(std::nullopt), (Ladder{{}}));
  EXPECT_EQ(Watch::argumentLadder(""), (Ladder{{}}));
  EXPECT_EQ(Watch::argumentLadder(" \n "), (Ladder{{}}));
  EXPECT_EQ(Watch::argumentLadder("  GMail\n"), (Ladder{{{"toolkit", "gmail"}}, {}}));
}

TEST(ComposioConnectionWatch, IsActive) {
  struct Case {
    std::string text;
    const char* toolkit;
    bool active;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units, four bytes
  std::string emojis120;
  for (int i = 0; i < 100; ++i) emojis120 += emoji;  // 200 units
  const Case cases[] = {
      {"gmail: connected", "gmail", true},
      {"Gmail status ACTIVE", " GMAIL ", true},
      {"gmail is not connected", "gmail", false},
      {"gmail is disconnected", "gmail", false},  // no active word inside "disconnected"
      {"gmail expired, slack active", "gmail", false},  // the negative word is nearer
      {"slack active, gmail expired", "gmail", false},
      {"gmail active; slack expired", "gmail", true},
      {"gmail", "gmail", false},
      {"", "gmail", false},
      {"gmail connected", "", false},
      {"slack connected", "gmail", false},
      // Distances in UTF-16 units: 200 units of emoji between mention and word pass, 202 do not.
      {"gmail" + emojis120 + "active", "gmail", true},
      {"gmail" + emojis120 + emoji + "active", "gmail", false},
      {"gmail" + std::string(201, ' ') + "active", "gmail", false},
      // A later mention can qualify where the first does not.
      {"gmail " + std::string(300, '.') + " gmail connected", "gmail", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80) + " | " + c.toolkit);
    EXPECT_EQ(Watch::isActive(c.text, c.toolkit), c.active);
  }
}

TEST(ComposioConnectionWatch, PhraseTests) {
  EXPECT_TRUE(Watch::indicatesMissingConnection("Error: invalid_grant"));
  EXPECT_TRUE(Watch::indicatesMissingConnection("No Connected Account found for slack"));
  EXPECT_FALSE(Watch::indicatesMissingConnection(""));
  EXPECT_FALSE(Watch::indicatesMissingConnection("all good"));

  struct Case {
    const char* text;
    bool denied;
  };
  const Case cases[] = {
      {"HTTP 403", true},
      {R"({"status_code":403,"error":"x"})", true},
      {"Error 403: Forbidden", true},
      {"Request FORBIDDEN by policy", true},
      {"Permission denied for this file", true},
      {"The caller does not have permission", true},
      {"Found 1403 pages", false},
      {"message id 4031", false},
      {"thread msg-403-abc", false},
      {"id x403y", false},
      {"the word forbiddenfruit", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Watch::indicatesPermissionDenied(c.text), c.denied);
  }
}

TEST(ComposioConnectionWatch, ToolkitFromAStallText) {
  EXPECT_EQ(Watch::toolkitSlug(R"({"toolkit": "GoogleDocs", "toolkit_slug": "gmail"})"), "googledocs");
  // "https" is refused and the next pattern is tried.
  EXPECT_EQ(Watch::toolkitSlug(R"({"toolkit": "https", "toolkit_slug": "gmail"})"), "gmail");
  EXPECT_EQ(Watch::toolkitSlug("Connect the toolkit: slack to go on"), "slack");
  EXPECT_EQ(Watch::toolkitSlug("toolkit=notion"), "notion");
  EXPECT_EQ(Watch::toolkitSlug("toolkit x"), std::nullopt);  // one character
  EXPECT_EQ(Watch::toolkitSlug(R"({"toolkit": "a"})"), std::nullopt);
  EXPECT_EQ(Watch::toolkitSlug("nothing here"), std::nullopt);
}

TEST(ComposioConnectionWatch, ToolkitFromTheTaskWords) {
  EXPECT_EQ(Watch::toolkitHint("add lunch to my gcal"), "googlecalendar");
  EXPECT_EQ(Watch::toolkitHint("Post this to Slack!"), "slack");
  EXPECT_EQ(Watch::toolkitHint("email bob in my gmailbox"), std::nullopt);
  EXPECT_EQ(Watch::toolkitHint("what's the weather"), std::nullopt);
  // The longest marker wins: "google docs" over "gdoc"-like shorter ones, "google mail" to gmail.
  EXPECT_EQ(Watch::toolkitHint("open my Google Docs file"), "googledocs");
  EXPECT_EQ(Watch::toolkitHint("send it via google mail"), "gmail");
  // The dotted marker, written with a dot or a space.
  EXPECT_EQ(Watch::toolkitHint("move the card on monday.com"), "monday");
  EXPECT_EQ(Watch::toolkitHint("move the card on monday com"), "monday");
  // Equally long markers go in list order: "notion" (6) before "trello" (6).
  EXPECT_EQ(Watch::toolkitHint("copy trello cards to notion"), "notion");
}

}  // namespace
}  // namespace kestro
