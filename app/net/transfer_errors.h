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
  // Whether the proxy speaks HTTP (ProxyChoice::speaksHttp): until it answers a tunnel's request,
  // if one was asked for at all, the connection ends at the proxy.
  bool proxySpeaksHttp = false;
};

HttpError transferError(const TransferFailure& failure);

// Whether an answer with `status` to a plain http request, from a proxy that speaks HTTP, is the
// proxy's own rather than the server's: 407, it wants Kestro to sign in first; 502 and 504, it
// could not get the server's answer.
bool isProxysOwnAnswer(int status);
// The proxy `proxy` answered a request to `url` with `status` instead of carrying it.
HttpError proxyAnswerError(const std::string& proxy, const QUrl& url, long status);
// The proxy's address that the environment variable `variable` holds cannot be read.
HttpError unreadableProxyError(const std::string& variable);

}  // namespace kestro
