#pragma once
// What a failed libcurl transfer means to the person using Kestro (app/net only).
//
// libcurl's own texts ("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to
// server") are written for its developers and change between its versions; an HttpClient error
// is shown as it is, so it says in Kestro's words what went wrong and what may mend it, and
// whose doing it was: the server's, or the proxy's that was to carry the request. Every result a
// transfer of Kestro's can end with has its sentence; one that has none, or that says only that
// libcurl itself failed, leaves libcurl's own words (its error buffer) in the log.

#include "app/net/http_client.h"

#include <curl/curl.h>

#include <QUrl>

#include <string>

namespace kestro {

struct TransferFailure {
  CURLcode result = CURLE_OK;  // not CURLE_OK
  QUrl url;                    // of the request
  // The proxy that was to carry it, as a sentence names it (ProxyChoice::nameOf); empty: none.
  std::string proxy;
  // The proxy's answer to the request for a tunnel (CURLINFO_HTTP_CONNECTCODE); 0: none came.
  long proxyAnswer = 0;
  // libcurl's own words, the request's secrets masked.
  std::string detail;
};

HttpError transferError(const TransferFailure& failure);

// The proxy `proxy` answered a request to `url` with 407: it wants Kestro to sign in first.
HttpError proxySignInError(const std::string& proxy, const QUrl& url);

}  // namespace kestro
