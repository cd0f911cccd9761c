/*
 * Checks the header filter from both sides: which names isCredentialHeader recognises, and what
 * scrub leaves of a list. The classification table runs each name through both methods, so the two
 * cannot drift apart unnoticed. Separate tests cover repeated headers, a request's own credential
 * names and the fixed list of stripped names.
 */
#include "core/spend/redirect_auth_scrubber.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Headers = RedirectAuthScrubber::Headers;

TEST(RedirectAuthScrubber, KeepsOnlyNonCredentialHeadersInOrder) {
  const Headers in{{"Authorization", "Bearer a"},
                   {"Content-Type", "application/json"},
                   {"X-Api-Key", "k"},
                   {"Cookie", "s=1"},
                   {"Accept", "text/event-stream"}};
  // Vector equality compares order as well as content, so a reordered result would fail.
  const Headers expected{{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
  EXPECT_EQ(RedirectAuthScrubber::scrub(in), expected);
}

TEST(RedirectAuthScrubber, ClassifiesHeaderNamesCaselessly) {
  struct Case {
    const char* name;
    bool credential;
  };
  // The false rows mark the edges of the rules: "Set-Cookie" and "Cookie2" differ from the exact
  // name "cookie", and "Idempotency-Key" shows that "key" alone is not a fragment. The empty name
  // contains no fragment and equals no listed name.
  const Case cases[] = {
      {"Authorization", true},       {"authorization", true},     {"AUTHORIZATION", true},
      {"x-api-key", true},           {"X-API-KEY", true},         {"xi-api-key", true},
      {"Xi-Api-Key", true},          {"Cookie", true},            {"COOKIE", true},
      {"Proxy-Authorization", true}, {"X-Session-Id", true},      {"X-Refresh-Token", true},
      {"X-Client-Secret", true},     {"X-Goog-ApiKey", true},     {"x-api_key", true},
      {"Mcp-Session-Id", true},      {"X-Custom-Authorization", true},
      {"Set-Cookie", false},         {"Cookie2", false},          {"Content-Type", false},
      {"Accept", false},             {"User-Agent", false},       {"anthropic-version", false},
      {"Idempotency-Key", false},    {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RedirectAuthScrubber::isCredentialHeader(c.name), c.credential) << c.name;
    // With a single header going in, an empty result means exactly that this header was removed.
    const Headers scrubbed = RedirectAuthScrubber::scrub({{c.name, "v"}});
    EXPECT_EQ(scrubbed.empty(), c.credential) << c.name;
  }
}

TEST(RedirectAuthScrubber, RemovesEveryCopyOfARepeatedHeaderAndKeepsValues) {
  // The two cookie headers differ in case and both go; the two Accept headers stay as separate
  // entries and are not merged.
  const Headers in{{"cookie", "a=1"}, {"Accept", "*/*"}, {"Cookie", "b=2"}, {"Accept", "x"}};
  const Headers expected{{"Accept", "*/*"}, {"Accept", "x"}};
  EXPECT_EQ(RedirectAuthScrubber::scrub(in), expected);
  EXPECT_TRUE(RedirectAuthScrubber::scrub({}).empty());
}

TEST(RedirectAuthScrubber, RemovesTheRequestsOwnCredentialHeadersWhateverTheirName) {
  const Headers in{{"X-Custom-Auth", "c1"},
                   {"ocp-apim-subscription-key", "c2"},
                   {"Authorization", "Bearer a"},
                   {"Accept", "*/*"},
                   {"X-Workspace", "w"}};
  // Both entries are cased differently from the headers in the input, and neither name contains a
  // built-in fragment, so only this list can remove them.
  const std::vector<std::string> own{"x-custom-auth", "Ocp-Apim-Subscription-Key"};
  EXPECT_EQ(RedirectAuthScrubber::scrub(in, own), (Headers{{"Accept", "*/*"}, {"X-Workspace", "w"}}));
  // Without the list only the recognised names go.
  EXPECT_EQ(RedirectAuthScrubber::scrub(in).size(), 4u);
  EXPECT_TRUE(RedirectAuthScrubber::isCredentialHeader("X-CUSTOM-AUTH", own));
  EXPECT_FALSE(RedirectAuthScrubber::isCredentialHeader("X-Workspace", own));
}

// The names come back with their stored casing, capital A included, although matching ignores
// case.
TEST(RedirectAuthScrubber, StrippedHeadersAreTheThreeExactNamesInOrder) {
  const auto& names = RedirectAuthScrubber::strippedHeaders();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Authorization");
  EXPECT_EQ(names[1], "x-api-key");
  EXPECT_EQ(names[2], "xi-api-key");
}

}  // namespace
}  // namespace kestro
