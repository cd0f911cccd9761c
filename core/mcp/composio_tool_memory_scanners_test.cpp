/*
 * Runs the static scanners of ComposioToolMemory on literal strings and compares whole results, so
 * order and repeats are checked along with content. The tests share no state and can run in any
 * order. Slug cases cover both routes: the regex walk over arguments, and the hand-written match
 * of keyed values with its regex fallback for white space outside ASCII. The remaining cases
 * follow a link from being found in text to being compared or refused, and take the toolkit from a
 * slug.
 */
#include "core/mcp/composio_tool_memory.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Strings = std::vector<std::string>;
using M = ComposioToolMemory;

std::string slugNumber(int i) { return "GMAIL_ACTION" + std::to_string(i); }

TEST(ComposioScanners, SlugExtractionStopsAtFifteenDistinct) {
  std::string text;
  // Each slug appears twice, with and without a space after the colon. Repeats must not use up the
  // limit: the fifteenth is taken from the first object of round 15, and the scan ends there.
  for (int i = 1; i <= 20; ++i) text += R"({"slug": ")" + slugNumber(i) + R"("} {"slug":")" + slugNumber(i) + "\"} ";
  const auto slugs = M::extractSlugs(text);
  ASSERT_EQ(slugs.size(), 15u);
  EXPECT_EQ(slugs.front(), slugNumber(1));
  EXPECT_EQ(slugs.back(), slugNumber(15));  // no 16th

  // A 61-character slug is skipped and does not count toward the fifteen.
  const std::string longSlug = "GMAIL_" + std::string(55, 'X');
  // The six characters of "GMAIL_" plus 55 make 61, one past the limit; the 54 used further down
  // make exactly 60, which is still kept.
  ASSERT_EQ(longSlug.size(), 61u);
  std::string withLong = R"("slug":")" + longSlug + R"(" )";
  for (int i = 1; i <= 15; ++i) withLong += R"("name":")" + slugNumber(i) + "\" ";
  const auto kept = M::extractSlugs(withLong);
  EXPECT_EQ(kept.size(), 15u);
  EXPECT_EQ(kept.front(), slugNumber(1));
  const std::string sixty = "GMAIL_" + std::string(54, 'X');
  EXPECT_EQ(M::extractSlugs(R"("slug":")" + sixty + "\""), Strings{sixty});
}

TEST(ComposioScanners, WhichKeysAndShapesCount) {
  const std::string result =
      R"({"tool_slug": "SLACK_SEND_MESSAGE", "slug" :"GMAIL_SEND_EMAIL", "name":"NOTION_CREATE_PAGE",
          "other": "GITHUB_CREATE_ISSUE", "slug": "COMPOSIO_MULTI_EXECUTE_TOOL", "name": "gmail_send",
          "slug": "Gmail_Send_Email", "slug": "AB_C", "slug": "NOUNDERSCORE"})";
  // "other" is not one of the keys, takeSlug drops the meta-tool, lower-case letters fail the
  // pattern, AB has two characters where the head needs three, and NOUNDERSCORE has no second
  // segment.
  EXPECT_EQ(M::extractSlugs(result), (Strings{"SLACK_SEND_MESSAGE", "GMAIL_SEND_EMAIL", "NOTION_CREATE_PAGE"}));
  EXPECT_EQ(M::extractExecutedSlugs(result), Strings{"SLACK_SEND_MESSAGE"});
  // The argument scanner takes slugs anywhere, never a meta-tool.
  EXPECT_EQ(M::extractRequestedSlugs(result),
            (Strings{"SLACK_SEND_MESSAGE", "GMAIL_SEND_EMAIL", "NOTION_CREATE_PAGE", "GITHUB_CREATE_ISSUE"}));
  EXPECT_EQ(M::extractRequestedSlugs(R"({"tools":["COMPOSIO_SEARCH_TOOLS","GOOGLEDOCS_GET_DOC"]})"),
            Strings{"GOOGLEDOCS_GET_DOC"});
  // Word boundaries: no slug inside a longer word.
  EXPECT_EQ(M::extractRequestedSlugs("xGMAIL_SEND and GMAIL_SENDx_Y_ and GMAIL_SEND"), Strings{"GMAIL_SEND"});
  EXPECT_TRUE(M::extractSlugs("").empty());
  // White space around the colon, in and outside ASCII (a no-break space); a vertical tab is none.
  EXPECT_EQ(M::extractSlugs("\"slug\"\t:\r\n \"GMAIL_SEND\" \"name\"\u00a0:\u2003\"SLACK_POST\" \"slug\"\v:\"NOTION_ADD\""),
            (Strings{"GMAIL_SEND", "SLACK_POST"}));
  // The no-break space sends the first value to the regex. GMAIL__X has an empty segment, GMAIL_X_
  // ends in one, and GM is a character short; GMA is the shortest head that passes.
  EXPECT_EQ(M::extractExecutedSlugs("\"tool_slug\":\u00a0\"GMAIL_SEND\", \"tool_slug\": \"GMAIL__X\", "
                                    "\"tool_slug\": \"GMAIL_X_\", \"tool_slug\": \"GM_X\", \"tool_slug\": \"GMA_X\""),
            (Strings{"GMAIL_SEND", "GMA_X"}));
}

TEST(ComposioScanners, ArtifactLinks) {
  // The repeated link takes no place, so the third distinct one is c.example and the scan stops
  // there.
  EXPECT_EQ(M::extractArtifactURLs("a https://a.example/1 b http://b.example/2 https://a.example/1 "
                                   "https://c.example/3 https://d.example/4 https://e.example/5"),
            (Strings{"https://a.example/1", "http://b.example/2", "https://c.example/3"}));
  EXPECT_EQ(M::extractArtifactURLs("see https://docs.example/d/1."), Strings{"https://docs.example/d/1"});
  // Here the pattern itself stops at the bracket. In the case above, the full stop is matched
  // first and then stripped.
  EXPECT_EQ(M::extractArtifactURLs("(see https://docs.example/d/1)."), Strings{"https://docs.example/d/1"});
  EXPECT_EQ(M::extractArtifactURLs(R"({"url":"https://docs.example/d/1?x=1","n":2})"),
            Strings{"https://docs.example/d/1?x=1"});
  EXPECT_EQ(M::extractArtifactURLs("end https://x.example/a?!;:,'"), Strings{"https://x.example/a"});
  EXPECT_TRUE(M::extractArtifactURLs("ftp://x.example https:// nothing").empty());
}

TEST(ComposioScanners, UrlIdentity) {
  const std::string base = M::urlIdentity("https://docs.example/d/ABC");
  EXPECT_EQ(base, "https://docs.example/d/abc");
  // The cut at "?" or "#" comes before the slashes are removed, so the slash in "ABC/?a=1#b" is
  // trailing by then and goes too.
  for (const char* same : {"https://docs.example/d/ABC?usp=sharing", "https://docs.example/d/abc#heading",
                           "https://docs.example/d/ABC///", "HTTPS://DOCS.EXAMPLE/D/ABC/?a=1#b"}) {
    EXPECT_EQ(M::urlIdentity(same), base) << same;
  }
  // The scheme is part of the identity.
  EXPECT_NE(M::urlIdentity("http://docs.example/d/ABC"), base);
}

TEST(ComposioScanners, SanitizedLinks) {
  struct Case {
    const char* url;
    bool kept;
  };
  // Page markers count anywhere in the lower-cased link, credential markers only from the first
  // "?" or "#" on.
  const Case cases[] = {
      {"https://docs.google.com/document/d/1/edit", true},
      {"https://files.example/token=abc/report.pdf", true},  // "token=" only in the path
      {"https://files.example/report.pdf?access_token=abc", false},
      {"https://files.example/report.pdf?Token=abc", false},
      {"https://files.example/report.pdf#access_token=abc&state=x", false},  // the fragment too
      {"https://files.example/report.pdf#section-2", true},
      {"https://bucket.example/o?X-Amz-Signature=1", false},
      {"https://files.example/a?page=2", true},
      {"https://example.com/login", false},
      {"https://example.com/SignIn?next=/", false},
      {"https://accounts.google.com/o/x", false},
      {"https://app.composio.dev/apps", false},
      {"https://example.com/oauth2/start", false},
      {"https://example.com/auth/callback", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto kept = M::sanitizedArtifactURL(c.url);
    EXPECT_EQ(kept.has_value(), c.kept);
    if (kept) EXPECT_EQ(*kept, c.url);  // unchanged, letter case included
  }
}

TEST(ComposioScanners, Toolkit) {
  EXPECT_EQ(M::toolkit("GOOGLEDOCS_CREATE_DOC"), "googledocs");
  EXPECT_EQ(M::toolkit("__SLACK__POST"), "slack");
  // No segment is left after the split, so the whole slug is returned.
  EXPECT_EQ(M::toolkit("___"), "___");
  EXPECT_EQ(M::toolkit("GMAIL"), "gmail");
}

}  // namespace
}  // namespace kestro
