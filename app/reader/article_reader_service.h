#pragma once
// The client of the reader service ("Kestro Reader", on the account service's base address):
// fetch an article (the service downloads a page and answers its readable text) and analyze a
// text against a query (the passages that answer it, related concepts, a summary). Each call
// sends one JSON object with one header of its own, Content-Type, and no bearer token.
//
// The user's text leaves this machine only over https, or over http to this machine itself;
// any other base is refused before anything is sent. Failures are ArticleReaderError values:
// a service that cannot be reached (no such host, refused, timed out, TLS failure) is
// `unreachable`, a status outside 2xx is the body's "error" or "Reader request failed (HTTP n).",
// and a reply that does not decode is `invalidResponse`.
//
// A fetched article may hold at most kPageMaxBytes, a larger one is "This page is too large to
// read."; an analysis is a JSON answer and holds at most kJsonAnswerMaxBytes.
//
// Stateless apart from its HttpClient; main thread, like the client.

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/reader/reader_records.h"

namespace kestro {

class HttpClient;

class ArticleReaderService {
 public:
  struct Timeouts {
    std::chrono::milliseconds fetch{8000};
    std::chrono::milliseconds analyze{10000};
  };
  static constexpr std::string_view kInsecureBaseMessage =
      "Kestro Reader needs an https address \u2014 check the Kestro API URL in Settings \u2192 Brain & Search "
      "(under Kestro subscription).";
  // The most a fetched article's answer may hold. The service hands back a page it fetched from
  // the open web: the readable text of an article runs to tens of kilobytes, a long page's HTML
  // or a PDF's text to a few megabytes.
  static constexpr std::size_t kPageMaxBytes = std::size_t{8} << 20;
  static constexpr std::string_view kPageTooLargeMessage = "This page is too large to read.";

  explicit ArticleReaderService(HttpClient& http) : ArticleReaderService(http, Timeouts{}) {}
  ArticleReaderService(HttpClient& http, Timeouts timeouts) : http_(http), timeouts_(timeouts) {}

  // `apiBase` is the "Kestro API URL" setting as it stands; it is normalised here.
  QCoro::Task<ReaderResult<ReaderArticle>> fetchArticle(QUrl url, std::string apiBase);
  QCoro::Task<ReaderResult<ReaderAnalysis>> analyze(std::string text, std::string query, std::string apiBase);

 private:
  // The answer's body, at most `maxBytes` of it (`tooLarge` when there is more).
  QCoro::Task<ReaderResult<std::string>> post(std::string_view path, std::string body,
                                              std::chrono::milliseconds timeout, std::string apiBase,
                                              std::size_t maxBytes, std::string tooLarge);

  HttpClient& http_;
  Timeouts timeouts_;
};

}  // namespace kestro
