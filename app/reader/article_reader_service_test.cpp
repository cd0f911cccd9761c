/*
 * Runs the reader service's client against a fake account service on this machine and checks the
 * requests it sends and the exact sentences its failures turn into. The fixture's helpers run a
 * call to its end and hand back its result, so the tests read as plain calls. Replies are scripted
 * or delayed on the fake before a call is made, and its recorded requests show what was sent, or
 * that nothing was. Oversized and never-ending answers are also measured for memory and stalls.
 */
#include "app/reader/article_reader_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/resource_meter.h"
#include "core/text/text.h"

namespace kestro {
namespace {

using testing::FakeResponse;

class ArticleReaderServiceTest : public ::testing::Test {
 protected:
  // Qt's event loop needs an application object, so it has to exist before a test builds its
  // client.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  ReaderResult<ReaderArticle> fetch(const std::string& base, const QUrl& url = QUrl("https://example.com/a")) {
    return testing::runTask(service.fetchArticle(url, base));
  }
  ReaderResult<ReaderAnalysis> analyze(const std::string& base, std::string text = "Some text.", std::string query = "q") {
    return testing::runTask(service.analyze(std::move(text), std::move(query), base));
  }

  // The service keeps a reference to the client, which therefore stands above it and is destroyed
  // after it.
  testing::FakeAccountService account;
  HttpClient http;
  ArticleReaderService service{http};
};

TEST_F(ArticleReaderServiceTest, SendsOneJsonObjectWithOnlyItsContentType) {
  account.setReaderArticle("https://example.com/a",
                           R"({"title":"T","author":"A","date":"D","content":"Body","excerpt":null})");
  // The base carries blanks and three trailing slashes, as a hand-typed setting might. The request
  // must still arrive at exactly "/api/reader/fetch-article", without doubled slashes.
  const auto article = fetch("  " + account.baseURL() + "///  ");
  ASSERT_TRUE(article) << article.error().description();
  EXPECT_EQ(*article, (ReaderArticle{"T", "A", "D", "Body", std::nullopt}));

  const auto requests = account.requestsTo("/api/reader/fetch-article");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
  EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json{{"url", "https://example.com/a"}}));

  // 300,000 characters: the first 120,000 go, the query whole.
  const auto analysis = analyze(account.baseURL(), "👍🏽" + std::string(299'999, 'a'), "what?");
  ASSERT_TRUE(analysis);
  const auto sent = nlohmann::json::parse(account.requestsTo("/api/reader/analyze").at(0).body);
  // The thumbs-up with its skin tone is one character made of two code points, so the cut must
  // leave it and 119,999 letters. A cut counted in code points would leave 119,999 characters
  // here, and one counted in bytes fewer still.
  EXPECT_EQ(text::characterCount(sent["text"].get<std::string>()), 120'000u);
  EXPECT_EQ(sent["query"], "what?");
}

TEST_F(ArticleReaderServiceTest, FailuresBecomeTheirSentences) {
  // One scripted reply and the sentence it must produce; the flag selects the call that receives
  // it, since the two decode different records.
  struct Case {
    const char* name;
    FakeResponse reply;
    bool analyzeCall;
    std::string message;
  };
  const std::string unexpected = "Unexpected response from Kestro Reader.";
  const std::string http404 = "Reader request failed (HTTP 404).";
  // The first five are error statuses: a usable "error" text is trimmed and shown, so "  busy \n"
  // gives "busy", while a page, an empty body, null or blanks fall back to the status number. The
  // rest arrive with success and fail in decoding, because a required field is missing or null or
  // the body is not JSON.
  const std::vector<Case> cases = {
      {"a 503 with an error", FakeResponse::json(R"({"error":"  busy \n"})", 503), false, "busy"},
      {"a 404 page", FakeResponse::text("<html>Not Found</html>", 404, "text/html"), false, http404},
      {"an empty 404", FakeResponse::text("", 404), false, http404},
      {"a null error", FakeResponse::json(R"({"error":null})", 404), false, http404},
      {"a blank error", FakeResponse::json(R"({"error":"  "})", 404), false, http404},
      {"an article without date", FakeResponse::json(R"({"title":"T","author":"A","content":"C"})"), false, unexpected},
      {"an article with null content", FakeResponse::json(R"({"title":"T","author":"A","date":"D","content":null})"),
       false, unexpected},
      {"a concept without reason", FakeResponse::json(R"({"exactMatches":[],"relatedConcepts":[{"phrase":"p"}]})"),
       true, unexpected},
      {"not JSON", FakeResponse::text("OK"), true, unexpected},
  };
  for (const Case& c : cases) {
    const std::string path = c.analyzeCall ? "/api/reader/analyze" : "/api/reader/fetch-article";
    // Scripted for the next request only, so a case cannot leak its reply into the one after it.
    account.scriptNext("POST", path, c.reply);
    const std::string got = c.analyzeCall ? analyze(account.baseURL()).error().description()
                                          : fetch(account.baseURL()).error().description();
    EXPECT_EQ(got, c.message) << c.name;
  }
  // The counterpart to the refused replies: the summary may be left out, and an empty list of
  // concepts is valid.
  account.scriptNext("POST", "/api/reader/analyze", FakeResponse::json(R"({"exactMatches":["x"],"relatedConcepts":[]})"));
  const auto minimal = analyze(account.baseURL());
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->searchSummary, std::nullopt);
}

// A page far larger than any article (500 MB, whatever its framing or encoding), or whose head
// never ends, is refused with its sentence once the page limit is read; one that never comes
// whole (trickled, or an endless chunk size line) ends at the deadline. Each costs little memory.
TEST_F(ArticleReaderServiceTest, APageFarTooLargeIsRefusedAndCostsLittle) {
  // The service asks for a deadline of 60 seconds. This client caps it at a short one, so the
  // answers that never end do not hold up the test.
  HttpClient impatient({.longestDeadline = testing::kHostileDeadline});
  ArticleReaderService hurried(impatient);
  // The text passed in opens a JSON string and never closes it, so the filler that follows counts
  // as article content.
  for (const testing::HostileAnswer& hostile : testing::hostileAnswers(R"({"title":"T","content":")")) {
    account.scriptNext("POST", "/api/reader/fetch-article", hostile.response);
    // Created anew for each answer and just before the fetch, so one answer's growth or stall is
    // not charged to another.
    testing::ResourceMeter meter;
    const bool slow = hostile.harm == testing::HostileAnswer::Harm::time;
    const auto article =
        testing::runTask((slow ? hurried : service).fetchArticle(QUrl("https://example.com/a"), account.baseURL()));
    ASSERT_FALSE(article) << hostile.name;
    // Running past the deadline keeps the client's own sentence and is not reported as an
    // unreachable service, unlike the time limit in the next test.
    EXPECT_EQ(article.error(), ArticleReaderError::message(slow ? "The answer from 127.0.0.1 took too long."
                                                                : "This page is too large to read."))
        << hostile.name;
    EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound)) << hostile.name;
    EXPECT_LT(meter.longestStall(), testing::kHostileStallBound) << hostile.name;
  }
}

TEST_F(ArticleReaderServiceTest, UnreachableAndInsecureBases) {
  // A service that does not answer within the time limit.
  ArticleReaderService impatient(http, {std::chrono::milliseconds(150), std::chrono::milliseconds(150)});
  // The answer takes 3000 ms against a limit of 150 ms, so the call gives up long before it comes.
  account.setDelay("/api/reader/fetch-article", std::chrono::milliseconds(3000));
  const auto late = testing::runTask(impatient.fetchArticle(QUrl("https://example.com/a"), account.baseURL() + "/"));
  // The base was passed with a trailing slash and the sentence shows it without: errors name the
  // normalised address.
  EXPECT_EQ(late.error().description(), "Can't reach Kestro Reader at " + account.baseURL() +
                                            " — check the Kestro API URL in Settings → Brain & Search (under Kestro "
                                            "subscription), and that the site is up.");

  EXPECT_EQ(fetch(testing::FakeAccountService::unreachableBaseURL()).error(),
            ArticleReaderError::unreachable(testing::FakeAccountService::unreachableBaseURL()));
  // The user's text never goes in the clear to another machine; nothing is sent.
  const std::size_t before = account.requests().size();
  // The capital scheme shows that the rule does not depend on how the address is written. Neither
  // host is this machine, so plain http is refused for both.
  for (const std::string& base : {std::string("http://192.0.2.7"), std::string("HTTP://reader.example/")}) {
    EXPECT_EQ(analyze(base).error().description(),
              "Kestro Reader needs an https address — check the Kestro API URL in Settings → Brain & Search (under "
              "Kestro subscription).")
        << base;
  }
  // Compared with the count taken before the loop: the refusal comes before sending, not from a
  // failed connection.
  EXPECT_EQ(account.requests().size(), before);
  EXPECT_EQ(analyze("not a base").error(), ArticleReaderError::unreachable("not a base"));
  // The host is this machine, but only http and https are spoken, so the loopback exception does
  // not apply.
  EXPECT_EQ(analyze("ftp://127.0.0.1").error(), ArticleReaderError::unreachable("ftp://127.0.0.1"));
}

}  // namespace
}  // namespace kestro
