#include "app/net/transfer_errors.h"

#include <QtGlobal>

namespace kestro {

namespace {

// "127.0.0.1:9": where the connection was meant to go.
std::string hostAndPort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const QString host = url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']') : url.host();
  return (host + QLatin1Char(':') + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80))).toStdString();
}

// The sentence a failure has, or none: it is told only as a network error.
std::optional<HttpError> sentenceOf(const TransferFailure& failure) {
  const std::string host = failure.url.host().toStdString();
  const std::string& proxy = failure.proxy;
  if (!proxy.empty()) {
    if (failure.proxyAnswer == 407 || failure.result == CURLE_AUTH_ERROR) return proxySignInError(proxy, failure.url);
    if (failure.proxyAnswer != 0 && failure.proxyAnswer / 100 != 2)
      return HttpError{HttpErrorKind::connectionFailed, "The proxy server " + proxy + " refused to carry the request to " +
                                                            host + " (it answered " + std::to_string(failure.proxyAnswer) +
                                                            "). Check the proxy settings."};
    switch (failure.result) {
      case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError{HttpErrorKind::hostNotFound,
                         "Kestro could not find the proxy server " + proxy + " for " + host + ". Check the proxy settings."};
      case CURLE_COULDNT_CONNECT:
        return HttpError{HttpErrorKind::connectionFailed, "Kestro could not connect to the proxy server " + proxy +
                                                              " to reach " + host + ". Check the proxy settings."};
      case CURLE_PROXY:
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_URL_MALFORMAT:
        return HttpError{HttpErrorKind::connectionFailed, "The proxy server " + proxy + " could not carry the request to " +
                                                              host + ". Check the proxy settings."};
      default:
        break;
    }
  }
  switch (failure.result) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpError{HttpErrorKind::hostNotFound,
                       "Kestro could not find the server " + host + ". Check the address and the network connection."};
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
      return HttpError{HttpErrorKind::network, "Kestro could not send the whole request to " + host + "."};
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
      return HttpError{HttpErrorKind::tlsFailed, "Kestro could not make a secure connection to " + host + "."};
    default:
      // libcurl's own failures (memory, a poll it could not recover from, an option it lacks) and
      // results of protocols Kestro never speaks.
      return std::nullopt;
  }
}

}  // namespace

HttpError proxySignInError(const std::string& proxy, const QUrl& url) {
  return {HttpErrorKind::connectionFailed, "The proxy server " + proxy + " asks Kestro to sign in before it carries the request to " +
                                               url.host().toStdString() + ". Check the proxy settings."};
}

HttpError transferError(const TransferFailure& failure) {
  if (std::optional<HttpError> error = sentenceOf(failure)) return *error;
  const std::string host = failure.url.host().toStdString();
  qWarning("[Kestro][net] The request to %s failed: %s (libcurl result %d: %s)", host.c_str(),
           failure.detail.empty() ? "no detail" : failure.detail.c_str(), static_cast<int>(failure.result),
           curl_easy_strerror(failure.result));
  return {HttpErrorKind::network, "The request to " + host + " failed because of a network error."};
}

}  // namespace kestro
