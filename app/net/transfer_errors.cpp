/*
 * Turns a failed libcurl transfer into an HttpError: a kind plus a sentence for the person using
 * Kestro. transferError is the main way in and asks sentenceOf, which first judges the failure as
 * the proxy's doing if one was in use, then as the server's. A failure that neither step can word
 * is logged with libcurl's details and told as a plain network error. proxyAnswerError words a
 * proxy's refusal, both for sentenceOf and for callers that hold a status themselves. Nothing here
 * keeps state between calls.
 */
#include "app/net/transfer_errors.h"

#include <QtGlobal>

namespace kestro {

namespace {

// "127.0.0.1:9": where the connection was meant to go.
std::string hostAndPort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // QUrl::host() returns an IPv6 address without its brackets. They are put back so that the port
  // stands apart: "::1" with port 9 becomes "[::1]:9".
  const QString host = url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']') : url.host();
  return (host + QLatin1Char(':') + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80))).toStdString();
}

// A host that ends a sentence, with the full stop that ends it: an absolute name ("localhost.")
// brings its own.
std::string ending(const std::string& host) { return !host.empty() && host.back() == '.' ? host : host + "."; }

// The sentence a failure has, or none: it is told only as a network error.
std::optional<HttpError> sentenceOf(const TransferFailure& failure) {
  const std::string host = failure.url.host().toStdString();
  // `hostEnds` is for a host that closes a sentence, `host` for one in the middle of it. Text
  // added after `hostEnds` must start with a space and a new sentence.
  const std::string hostEnds = ending(host);
  const std::string& proxy = failure.proxy;
  if (!proxy.empty()) {
    // This result is worded as a 407 whatever `proxyAnswer` holds, so it has to come before the
    // check of that answer.
    if (failure.result == CURLE_AUTH_ERROR) return proxyAnswerError(proxy, failure.url, 407);
    // A refusal from the proxy decides the sentence before `result` is looked at. The division
    // keeps the hundreds: 403 gives 4 and returns here, while 200 gives 2 and goes on, since the
    // tunnel was granted.
    if (failure.proxyAnswer != 0 && failure.proxyAnswer / 100 != 2)
      return proxyAnswerError(proxy, failure.url, failure.proxyAnswer);
    // The connection ends at a proxy that speaks HTTP until it answers the tunnel's request: a
    // plain request asks for none and goes to it whole.
    const bool atTheProxy = failure.proxySpeaksHttp && failure.proxyAnswer == 0;
    const bool tunnel = failure.url.scheme().toLower() == QLatin1String("https");
    const std::string theProxy = "The proxy server " + proxy;
    // A `break` in this switch does not end the search: the failure goes on to the switch below
    // and is told as the server's.
    switch (failure.result) {
      case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError{HttpErrorKind::hostNotFound, "Kestro could not find the proxy server " + proxy + " for " +
                                                          hostEnds + " Check the proxy settings."};
      case CURLE_COULDNT_CONNECT:
        return HttpError{HttpErrorKind::connectionFailed, "Kestro could not connect to the proxy server " + proxy +
                                                              " to reach " + hostEnds + " Check the proxy settings."};
      case CURLE_PROXY:
      // With a proxy in use, this result and the next are put down to the proxy and do not reach
      // the invalidUrl sentence below.
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_URL_MALFORMAT:
        return HttpError{HttpErrorKind::connectionFailed,
                         theProxy + " could not carry the request to " + hostEnds + " Check the proxy settings."};
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
        // A plain request that breaks off here is told as a lost connection to the server. Only an
        // https request goes on to the test of whether the proxy was still the other end.
        if (!tunnel) break;
        [[fallthrough]];
      case CURLE_GOT_NOTHING:
        // After a 200 to the tunnel's request, or with a proxy that does not speak HTTP, silence
        // is told as the server's.
        if (!atTheProxy) break;
        return HttpError{HttpErrorKind::connectionFailed, theProxy +
                                                              " closed the connection without answering the request to " +
                                                              hostEnds + " Check the proxy settings."};
      default:
        break;
    }
  }
  // Results that only a proxy can cause have no case here, so with an empty `proxy`
  // CURLE_COULDNT_RESOLVE_PROXY ends in the default.
  switch (failure.result) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpError{HttpErrorKind::hostNotFound,
                       "Kestro could not find the server " + hostEnds + " Check the address and the network connection."};
    case CURLE_COULDNT_CONNECT:
      return HttpError{HttpErrorKind::connectionFailed, "Kestro could not connect to " + hostAndPort(failure.url) +
                                                            ". Check that the server is running and the address is right."};
    case CURLE_GOT_NOTHING:
      return HttpError{HttpErrorKind::connectionFailed, "The server at " + host + " closed the connection without answering."};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return HttpError{HttpErrorKind::connectionFailed,
                       "The connection to " + host + " was lost before the answer was complete."};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpError{HttpErrorKind::network, "The server at " + host + " answered in a way Kestro could not read."};
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_READ_ERROR:
    case CURLE_UPLOAD_FAILED:
      return HttpError{HttpErrorKind::network, "Kestro could not send the whole request to " + hostEnds};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpError{HttpErrorKind::invalidUrl, "The address of the request to " + host + " is not one Kestro can send."};
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpError{HttpErrorKind::tooManyRedirects, "The request to " + host + " was redirected too many times."};
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError{HttpErrorKind::timedOut, "The request to " + host + " timed out."};
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpError{HttpErrorKind::cancelled, "The request was cancelled."};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpError{HttpErrorKind::tlsFailed,
                       "The server at " + host + " could not prove who it is: its certificate is not trusted."};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpError{HttpErrorKind::tlsFailed, "Kestro could not make a secure connection to " + hostEnds};
    default:
      // libcurl's own failures (memory, a poll it could not recover from, an option it lacks) and
      // results of protocols Kestro never speaks.
      return std::nullopt;
  }
}

}  // namespace

// Any other status, such as 403 or 503, counts as the server's answer, even if a proxy passed it
// on.
bool isProxysOwnAnswer(int status) { return status == 407 || status == 502 || status == 504; }

HttpError proxyAnswerError(const std::string& proxy, const QUrl& url, long status) {
  const std::string host = url.host().toStdString();
  const std::string answered = " (it answered " + std::to_string(status) + ").";
  std::string sentence;
  if (status == 407)
    sentence = " asks Kestro to sign in before it carries the request to " + ending(host) + " Check the proxy settings.";
  else if (status == 502 || status == 504)
    sentence = " could not get an answer from " + host + answered + " Check the address and the proxy settings.";
  else
    sentence = " refused to carry the request to " + host + answered + " Check the proxy settings.";
  return {HttpErrorKind::connectionFailed, "The proxy server " + proxy + sentence};
}

// The message names the variable but does not repeat its value, which may hold a password.
HttpError unreadableProxyError(const std::string& variable) {
  return {HttpErrorKind::connectionFailed,
          "Kestro could not read the proxy server's address in " + variable +
              ". A user name or password in it must have its @, /, #, ? and spaces percent-encoded (%40, %2F, %23, %3F, "
              "%20). Check the proxy settings."};
}

HttpError transferError(const TransferFailure& failure) {
  // A failure that has its sentence returns here and leaves nothing in the log.
  if (std::optional<HttpError> error = sentenceOf(failure)) return *error;
  const std::string host = failure.url.host().toStdString();
  // Only the host of the URL is logged, not its path or query. `detail` is passed as an argument,
  // so a percent sign in it is not taken for a format.
  qWarning("[Kestro][net] The request to %s failed: %s (libcurl result %d: %s)", host.c_str(),
           failure.detail.empty() ? "no detail" : failure.detail.c_str(), static_cast<int>(failure.result),
           curl_easy_strerror(failure.result));
  return {HttpErrorKind::network, "The request to " + host + " failed because of a network error."};
}

}  // namespace kestro
