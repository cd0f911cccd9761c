#pragma once
// The picture of a photo figure: the lead image of the best-matching encyclopedia article,
// found through the encyclopedia's public search API, downloaded and re-encoded as a PNG no wider
// than 1400 pixels. Every failure quietly yields no photo (the caller reports the figure as
// skipped). No state, no cache, no retries.

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace kestro {

class HttpClient;

class FigureFetcher {
 public:
  // The English encyclopedia's search API; tests point a fetcher at a fake of their own.
  static QUrl defaultEndpoint();
  static constexpr const char* userAgent = "Kestro/1.0 (document figures; support@kestro.app)";
  static constexpr qsizetype largestImageBytes = 8'000'000;
  static constexpr int largestWidth = 1400;

  explicit FigureFetcher(HttpClient& http, QUrl endpoint = defaultEndpoint());

  QCoro::Task<std::optional<QByteArray>> photo(std::string query);

  // The image's address of the search reply: pages by rank ("index", else 99), the full-size
  // original before the thumbnail within a page; only jpg, jpeg, png, gif and webp.
  static std::optional<QUrl> leadImageURL(const std::string& replyBody);
  // PNG bytes scaled down to at most 1400 wide (never enlarged), or nothing when the bytes are
  // not an image.
  static std::optional<QByteArray> pngResized(const QByteArray& image);

 private:
  HttpClient& http_;
  QUrl endpoint_;
};

}  // namespace kestro
