/*
 * Turns a search phrase into PNG bytes in two HTTP requests made one after the other. photo()
 * sends the search, hands the JSON reply to leadImageURL() to pick one address, downloads that
 * address and passes the body to pngResized(). The two helpers are static and touch no network, so
 * they can be run on plain bytes. A failed step ends the chain with an empty optional, with no
 * second candidate tried after a failed download.
 */
#include "app/documents/figure_fetcher.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "app/net/http_client.h"

namespace kestro {

namespace {

// How long the encyclopedia's search and one picture's download may take in all.
constexpr std::chrono::seconds kSearchDeadline{30};
constexpr std::chrono::seconds kPictureDeadline{60};

constexpr std::chrono::milliseconds requestTimeout{8000};
// Sorts behind the pages that carry a rank: the search asks for 3 results, so real ranks stay far
// below this.
constexpr int unrankedPage = 99;
constexpr int pngQuality = 70;  // Qt's scale for zlib's levels: (100 - quality) * 9 / 91

// Judges by the extension of the URL's path alone, so a query string doesn't matter and
// "/a/Photo.JPG?x=1" passes. A dot before the last slash belongs to a folder, so "/v1.2/photo" is
// refused. `out` is written only on success.
bool acceptedImageAddress(const nlohmann::json& source, QUrl& out) {
  if (!source.is_string()) return false;
  QUrl url(QString::fromStdString(source.get<std::string>()), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  QString path = url.path();
  qsizetype slash = path.lastIndexOf(u'/');
  qsizetype dot = path.lastIndexOf(u'.');
  if (dot < 0 || dot < slash) return false;
  QString extension = path.mid(dot + 1).toLower();
  static const QStringList accepted{"jpg", "jpeg", "png", "gif", "webp"};
  if (!accepted.contains(extension)) return false;
  out = url;
  return true;
}

}  // namespace

QUrl FigureFetcher::defaultEndpoint() { return QUrl("https://en.wikipedia.org/w/api.php"); }

FigureFetcher::FigureFetcher(HttpClient& http, QUrl endpoint)
    : http_(http), endpoint_(std::move(endpoint)) {}

std::optional<QUrl> FigureFetcher::leadImageURL(const std::string& replyBody) {
  nlohmann::json reply = nlohmann::json::parse(replyBody, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
  auto query = reply.find("query");
  if (query == reply.end() || !query->is_object()) return std::nullopt;
  auto pages = query->find("pages");
  if (pages == query->end() || !pages->is_object()) return std::nullopt;

  // The pointers refer into `reply`, which must stay alive and unchanged until the loop below
  // ends.
  std::vector<std::pair<int, const nlohmann::json*>> ranked;
  for (const auto& page : *pages) {
    if (!page.is_object()) continue;
    auto index = page.find("index");
    int rank = index != page.end() && index->is_number_integer() ? index->get<int>() : unrankedPage;
    ranked.emplace_back(rank, &page);
  }
  // JSON object members come in key order, not search order: page "12" with index 2 precedes page
  // "9" with index 1 until this sort puts "9" first. Equal ranks keep their key order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [rank, page] : ranked) {
    // An original of a refused type, such as an SVG, falls back to the same page's thumbnail
    // before the next page is tried.
    for (const char* which : {"original", "thumbnail"}) {
      auto image = page->find(which);
      if (image == page->end() || !image->is_object()) continue;
      auto source = image->find("source");
      QUrl url;
      if (source != image->end() && acceptedImageAddress(*source, url)) return url;
    }
  }
  return std::nullopt;
}

std::optional<QByteArray> FigureFetcher::pngResized(const QByteArray& bytes) {
  QBuffer source;
  source.setData(bytes);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  // Read from the header before decoding. A format that can't tell gives an invalid size of width
  // -1, which takes the full decode below and is scaled afterwards.
  const QSize original = reader.size();
  QImage image;
  if (original.width() > largestWidth) {
    // Scaled while it is decoded: a JPEG decoder then works out only the coarser detail it needs,
    // quicker than decoding the whole photo and scaling it afterwards.
    const double scale = double(largestWidth) / original.width();
    // 4000 x 3000 becomes 1400 x 1050. A very flat picture keeps at least one row.
    const QSize size(largestWidth, std::max(1, static_cast<int>(std::round(original.height() * scale))));
    reader.setScaledSize(size);
    image = reader.read();
    if (!image.isNull() && image.size() != size)
      image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  } else {
    image = reader.read();
  }
  if (image.isNull() || image.width() <= 0) return std::nullopt;
  // Stays 1.0 for a picture already reduced above, so it isn't resampled twice.
  double scale = std::min(double(largestWidth) / image.width(), 1.0);
  QSize size(static_cast<int>(std::round(image.width() * scale)),
             static_cast<int>(std::round(image.height() * scale)));
  if (size.isEmpty()) return std::nullopt;
  QImage scaled = size == image.size()
                      ? image
                      : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // zlib's level 2: a photo's PNG comes out about a tenth larger than at the default level, in
  // well under half the time (the encoding is most of the work here: a photo's grain hardly
  // compresses, whatever the effort).
  if (!scaled.save(&buffer, "PNG", pngQuality)) return std::nullopt;
  return png;
}

// Uses http_ again after the first wait, so both this fetcher and the client must outlive the
// task.
QCoro::Task<std::optional<QByteArray>> FigureFetcher::photo(std::string query) {
  QUrl url = endpoint_;
  QUrlQuery items;
  items.addQueryItem("action", "query");
  items.addQueryItem("generator", "search");
  items.addQueryItem("gsrsearch", QString::fromStdString(query));
  // Three results leave other pages to choose from when the best match has no usable image.
  items.addQueryItem("gsrlimit", "3");
  items.addQueryItem("prop", "pageimages");
  items.addQueryItem("piprop", "original|thumbnail");
  items.addQueryItem("pithumbsize", QString::number(largestWidth));
  items.addQueryItem("format", "json");
  url.setQuery(items);

  HttpRequest search{.url = url, .headers = {{"User-Agent", userAgent}}, .timeout = requestTimeout,
                     .deadline = kSearchDeadline};
  HttpResponse reply = co_await http_.send(search);
  if (!reply.ok() || reply.status != 200) co_return std::nullopt;
  std::optional<QUrl> imageUrl = leadImageURL(reply.body);
  if (!imageUrl) co_return std::nullopt;

  HttpRequest download{.url = *imageUrl, .headers = {{"User-Agent", userAgent}},
                       .timeout = requestTimeout, .deadline = kPictureDeadline,
                       .maxBodyBytes = static_cast<std::size_t>(largestImageBytes)};
  HttpResponse image = co_await http_.send(download);
  if (!image.ok() || image.status != 200) co_return std::nullopt;
  co_return pngResized(QByteArray::fromStdString(image.body));
}

}  // namespace kestro
