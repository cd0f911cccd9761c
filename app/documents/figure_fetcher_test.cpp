/*
 * Runs a FigureFetcher through an HttpClient against a fake HTTPS server on this machine, so
 * search, choice of picture, download and re-encoding are checked together. A test first registers
 * the search answer and the picture files, then fetches, then looks at the decoded picture and at
 * the requests the server recorded. Search answers have to be built inside the tests, because the
 * picture addresses in them come from the running server.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QUrlQuery>

#include "app/documents/figure_fetcher.h"
#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"

namespace kestro {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;

// Paints one flat colour and encodes it in memory, so a test needs no picture files and can pick
// the exact size and format. The bytes travel in a std::string, which keeps embedded zeros.
std::string encoded(QSize size, const char* format) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// A fake encyclopedia over TLS on 127.0.0.1: its search API and its image files.
class FigureFetcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  std::string address(const std::string& path) { return server.url(path).toString().toStdString(); }
  // Tests call this again to change the search result midway and count on the latest answer being
  // the one served.
  void answerSearch(std::string body, int status = 200) {
    server.on("GET", "/w/api.php", FakeResponse::json(std::move(body), status));
  }
  // Nothing means the fetcher gave no photo. Bytes that fail to decode would instead give an
  // engaged optional holding a null image, so tests that expect a photo also compare its size.
  std::optional<QImage> fetch(const std::string& query = "Golden Gate Bridge") {
    auto png = testing::runTask(fetcher.photo(query));
    if (!png) return std::nullopt;
    return QImage::fromData(*png, "PNG");
  }

  // The order of these three members matters: the client needs the server's certificates to accept
  // its TLS, and the fetcher takes both the client and the server's search address.
  FakeHttpServer server{FakeHttpServer::Transport::https};
  HttpClient http{{.extraCaCertificates = server.caCertificates()}};
  FigureFetcher fetcher{http, server.url("/w/api.php")};
};

// Page 22 is listed last but has index 1, so it must win by rank and not by position. Its original
// is an SVG, which is passed over for the thumbnail of the same page before page 11 is considered.
TEST_F(FigureFetcherTest, ABetterRankedThumbnailBeatsAWorseRankedOriginal) {
  answerSearch(R"({"query": {"pages": {
      "11": {"index": 2, "original": {"source": ")" + address("/second.png") + R"("}},
      "22": {"index": 1, "original": {"source": ")" + address("/first.svg") + R"("},
                         "thumbnail": {"source": ")" + address("/first-thumb.png") + R"("}}}}})");
  // Wider than the 1400 limit, so it is scaled down in proportion: 2000 x 1400 / 3000 = 933.3,
  // giving 1400 x 933.
  server.on("GET", "/first-thumb.png", {.headers = {{"Content-Type", "image/png"}}, .body = encoded({3000, 2000}, "PNG")});
  server.on("GET", "/second.png", {.body = encoded({10, 10}, "PNG")});

  auto image = fetch("Golden Gate Bridge");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), QSize(1400, 933));

  auto requests = server.requests();
  // One search and one picture: the worse-ranked file must not be downloaded at all. The assertion
  // also guards the indexing below.
  ASSERT_EQ(requests.size(), 2u);
  QUrlQuery query(QString::fromStdString(requests[0].query));
  EXPECT_EQ(query.queryItemValue("gsrsearch", QUrl::FullyDecoded), "Golden Gate Bridge");
  EXPECT_EQ(query.queryItemValue("gsrlimit"), "3");
  EXPECT_EQ(query.queryItemValue("generator"), "search");
  EXPECT_EQ(query.queryItemValue("piprop", QUrl::FullyDecoded), "original|thumbnail");
  EXPECT_EQ(query.queryItemValue("pithumbsize"), "1400");
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("User-Agent"), "Kestro/1.0 (document figures; support@kestro.app)");
  }
  EXPECT_EQ(requests[1].path, "/first-thumb.png");
}

// A page without an index loses to one with index 3 even though it comes first, and an entry that
// is not an object is skipped without spoiling the rest.
TEST_F(FigureFetcherTest, UpperCaseExtensionsAndUnrankedPages) {
  answerSearch(R"({"query": {"pages": {
      "1": {"original": {"source": ")" + address("/unranked.jpg") + R"("}},
      "2": {"index": 3, "original": {"source": ")" + address("/Bridge.JPG") + R"("}},
      "3": "not a page"}}})");
  server.on("GET", "/Bridge.JPG", {.body = encoded({800, 600}, "JPEG")});
  auto image = fetch();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), QSize(800, 600));  // never enlarged, re-encoded at its own size
  EXPECT_EQ(server.requests().back().path, "/Bridge.JPG");

  // The encyclopedia serves many lead images as WebP.
  answerSearch(R"({"query": {"pages": {"1": {"index": 1, "thumbnail": {"source": ")" + address("/t.webp") + R"("}}}}})");
  // Only a thumbnail is offered here, and 1600 x 800 shrinks to 1400 x 700.
  server.on("GET", "/t.webp", {.body = encoded({1600, 800}, "WEBP")});
  auto webp = fetch();
  ASSERT_TRUE(webp);
  EXPECT_EQ(webp->size(), QSize(1400, 700));
}

// In the table an empty search text stands for the one-picture answer below, and an absent image
// makes the server answer 404 for the picture.
TEST_F(FigureFetcherTest, EveryFailureIsNoPhoto) {
  struct Case {
    const char* name;
    std::string search;
    int status;
    std::optional<std::string> image;
  } cases[] = {
      {"search 404", R"({"query": {"pages": {}}})", 404, std::nullopt},
      {"no pages", R"({"query": {"pages": {}}})", 200, std::nullopt},
      {"not json", "<html>", 200, std::nullopt},
      {"only svg", R"({"query": {"pages": {"1": {"index": 1, "original": {"source": ")" + address("/a.svg") + R"("}}}}})", 200, std::nullopt},
      {"image 404", "", 200, std::nullopt},
      {"8,000,001 bytes", "", 200, std::string(8'000'001, 'x')},
      {"not an image", "", 200, std::string("GIF89a broken")},
  };
  const std::string onePicture = R"({"query": {"pages": {"1": {"index": 1, "original": {"source": ")" + address("/p.png") + R"("}}}}})";
  for (auto& c : cases) {
    server.clearRequests();
    // Both answers are registered anew on each turn, so no case inherits a reply from the one
    // before.
    answerSearch(c.search.empty() ? onePicture : c.search, c.status);
    if (c.image) {
      server.on("GET", "/p.png", {.body = *c.image});
    } else {
      server.on("GET", "/p.png", FakeResponse::text("gone", 404));
    }
    EXPECT_FALSE(fetch()) << c.name;
  }

  // Exactly 8,000,000 bytes is accepted: a PNG with trailing padding still decodes.
  std::string padded = encoded({20, 10}, "PNG");
  // The size limit is inclusive. The padding goes after the PNG's end chunk, where the picture
  // data is already complete.
  padded.resize(8'000'000, '\0');
  answerSearch(onePicture);
  server.on("GET", "/p.png", {.body = padded});
  auto image = fetch();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), QSize(20, 10));
}

}  // namespace
}  // namespace kestro
