/*
 * Pins the contract of the two suggestion engines with small hand-built catalogs, so no shipped
 * catalog data affects the results. The server tests cover the reply check, the choice by the
 * user's words and the choice by the site or app in front. The toolkit tests first fix how text is
 * cut into tokens, then feed those tokens to the scorer, and finally check the choice that rests
 * on the scores. Ties, exclusions and empty input are checked beside the plain matches.
 */
#include "core/mcp/mcp_suggestion_engine.h"

#include <gtest/gtest.h>

#include "core/mcp/composio_app_suggestion_engine.h"

namespace kestro {
namespace {

namespace Engine = MCPSuggestionEngine;
namespace Apps = ComposioAppSuggestionEngine;

// Trigger lists are not set here; the site and app test assigns them afterwards on the servers
// that need one.
MCPCatalogServer server(std::string id, std::string name, std::string description) {
  return MCPCatalogServer{std::move(id), std::move(name), std::move(description), "http", "https://x/mcp"};
}

// One pack keeps the vector's order as the catalog order, which the tie and first-match checks
// depend on.
MCPCatalog catalogOf(std::vector<MCPCatalogServer> servers) { return MCPCatalog{{MCPPack{"p", "P", "d", servers}}}; }

TEST(MCPSuggestionEngine, AdmissionsOfInability) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Sorry, I can't open that calendar.", true},
      {"I CANNOT reach it.", true},
      {"I can\u2019t do that.", false},  // a typographic apostrophe is no admission
      {"I'm not able to see your screen", true},
      {"You have no access to that folder? I do.", true},
      {"Done. Your file is saved.", false},
      {"", false},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(Engine::indicatesInability(reply), expected) << reply;
}

TEST(MCPSuggestionEngine, ServerForTheUsersWords) {
  const MCPCatalog catalog = catalogOf({
      server("cal", "Calendar", "Manage calendar events and meetings."),
      server("notes", "Notes", "Manage notes and meetings."),
      server("tiny", "Abc", "the code tools with data of your server"),
  });
  // Matching is by substring, so the server word "calendar" is found inside "calendars".
  EXPECT_EQ(Engine::suggest("show my calendars for next week", catalog, {})->id, "cal");
  // Equal scores: the earlier server.
  EXPECT_EQ(Engine::suggest("any MEETINGS today?", catalog, {})->id, "cal");
  // With the earlier server already enabled, the tie on "meetings" falls to the next one.
  EXPECT_EQ(Engine::suggest("any meetings today?", catalog, {"cal"})->id, "notes");
  EXPECT_FALSE(Engine::suggest("", catalog, {}));
  EXPECT_FALSE(Engine::suggest("meetings", catalog, {"cal", "notes", "tiny"}));
  // Only short words and stop words: never suggested.
  EXPECT_FALSE(Engine::suggest("abc the code tools with data of your server", catalogOf({catalog.packs[0].servers[2]}), {}));
}

TEST(MCPSuggestionEngine, ServerForTheFrontmostSiteOrApp) {
  MCPCatalogServer app = server("app", "Design", "d");
  app.triggerBundleIDs = std::vector<std::string>{"com.example.Design"};
  MCPCatalogServer site = server("site", "Hub", "d");
  site.triggerDomains = std::vector<std::string>{"WWW.GitHub.com"};
  const MCPCatalog catalog = catalogOf({app, site});

  EXPECT_EQ(Engine::normalizeHost(" WWW.GitHub.COM "), "github.com");
  // The host becomes "gist.github.com", a sub-domain of the trigger once that is normalised too.
  // The bundle id also matches, so this call tests precedence.
  auto match = Engine::suggestByContext("com.example.Design", " www.Gist.GitHub.com ", "Design", catalog, {});
  ASSERT_TRUE(match);
  EXPECT_EQ(match->server.id, "site");  // a domain beats a bundle id, even later in the catalog
  // The key carries the trigger domain, not the visited host, so other sub-domains of the site
  // give the same key.
  EXPECT_EQ(match->triggerKey, "domain:github.com");
  EXPECT_EQ(match->contextLabel, "GitHub");
  // A shared ending is not enough: a sub-domain needs a dot before the trigger domain.
  EXPECT_FALSE(Engine::suggestByContext(std::nullopt, "notgithub.com", std::nullopt, catalog, {}));

  match = Engine::suggestByContext("com.example.Design", std::nullopt, "  ", catalog, {});
  ASSERT_TRUE(match);
  EXPECT_EQ(match->triggerKey, "app:com.example.Design");
  EXPECT_EQ(match->contextLabel, "Design");  // the server's name stands in for a blank app name
  // An empty domain falls through to the bundle id, and the application's name is trimmed for the
  // label.
  EXPECT_EQ(Engine::suggestByContext("com.example.Design", "", " Sketchbook ", catalog, {})->contextLabel, "Sketchbook");
  // Bundle ids are compared with case, unlike hosts.
  EXPECT_FALSE(Engine::suggestByContext("com.example.design", std::nullopt, std::nullopt, catalog, {}));
  EXPECT_FALSE(Engine::suggestByContext("com.example.Design", "github.com", std::nullopt, catalog, {"app", "site"}));
}

TEST(ComposioAppSuggestionEngine, Tokens) {
  // A plural "s" is dropped from "docs", "sheets" and even "2024s", while "class" and "bus" keep
  // theirs.
  EXPECT_EQ(Apps::tokens("Docs, class & bus: Google-Sheets 2024s!"),
            (std::vector<std::string>{"doc", "class", "bus", "google", "sheet", "2024"}));
  EXPECT_EQ(Apps::tokens("Ünïcode Straße"), (std::vector<std::string>{"ünïcode", "straße"}));
}

TEST(ComposioAppSuggestionEngine, ScoresAndChoices) {
  const ComposioToolkit twoWords{"googlecalendar", "Google Calendars", ""};
  const ComposioToolkit calendar{"calendar", "Calendar", ""};
  const ComposioToolkit bigWord{"airtable", "Airtable", ""};
  const ComposioToolkit named{"notion_x", "Notion", ""};
  const ComposioToolkit slugOnly{"linear", "Linear App Tracker", ""};

  // The text passes through the engine's own tokens(), so plural handling applies to it before
  // scoring.
  auto score = [](const ComposioToolkit& toolkit, const std::string& text) {
    const auto words = Apps::tokens(text);
    return Apps::matchScore(toolkit, {words.begin(), words.end()});
  };
  // The expected scores fit 1000 per matched word plus its characters: "google" (6) and "calendar"
  // (8) give 2000 + 14.
  EXPECT_EQ(score(twoWords, "add it to google calendar"), 2014);
  EXPECT_EQ(score(twoWords, "add it to google calendars"), 2014);
  // Half of a two-word name is no match.
  EXPECT_FALSE(score(twoWords, "add it to my calendar"));
  EXPECT_FALSE(score(calendar, "check my calendar"));  // one generic word, and a generic slug
  EXPECT_EQ(score(bigWord, "put it in airtable"), 1008);
  // The name's other words are absent from the text; the slug "linear" alone carries the match,
  // 1000 + 6.
  EXPECT_EQ(score(slugOnly, "file a linear issue"), 1006);

  const std::vector<ComposioToolkit> catalog{bigWord, twoWords, named};
  // Airtable comes first in the catalog, yet 2014 beats its 1008.
  EXPECT_EQ(Apps::suggest("google calendar and airtable", catalog, {})->slug, "googlecalendar");
  EXPECT_EQ(Apps::suggest("google calendar and airtable", catalog, {"googlecalendar"})->slug, "airtable");
  const std::vector<ComposioToolkit> shouting{{"AIRTABLE", "Airtable", ""}};
  // The exclusion ignores the case of the toolkit's slug.
  EXPECT_FALSE(Apps::suggest("airtable", shouting, {"airtable"}));
  EXPECT_FALSE(Apps::suggest("", catalog, {}));
  EXPECT_FALSE(Apps::suggest("nothing here", catalog, {}));
  // Equal scores: the earlier toolkit.
  const std::vector<ComposioToolkit> twins{{"a1", "Notion", ""}, {"a2", "Notion", ""}};
  EXPECT_EQ(Apps::suggest("notion page", twins, {})->slug, "a1");
}

}  // namespace
}  // namespace kestro
