#pragma once
// What a failed libcurl transfer means to the person using Kestro (app/net only).
//
// libcurl's own texts ("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to
// server") are written for its developers and change between its versions; an HttpClient error
// is shown as it is, so it says in Kestro's words what went wrong and what may mend it.

#include "app/net/http_client.h"

#include <curl/curl.h>

#include <QUrl>

namespace kestro {

// The error of a transfer to `url` that ended with `result` (not CURLE_OK).
HttpError transferError(CURLcode result, const QUrl& url);

}  // namespace kestro
