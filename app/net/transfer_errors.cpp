#include "app/net/transfer_errors.h"

namespace kestro {

namespace {

// "127.0.0.1:9": where the connection was meant to go.
std::string hostAndPort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const QString host = url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']') : url.host();
  return (host + QLatin1Char(':') + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80))).toStdString();
}

}  // namespace

HttpError transferError(CURLcode result, const QUrl& url) {
  const std::string host = url.host().toStdString();
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {HttpErrorKind::hostNotFound,
              "Kestro could not find the server " + host + ". Check the address and the network connection."};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {HttpErrorKind::hostNotFound,
              "Kestro could not find the proxy server for " + host + ". Check the proxy settings."};
    case CURLE_COULDNT_CONNECT:
      return {HttpErrorKind::connectionFailed, "Kestro could not connect to " + hostAndPort(url) +
                                                   ". Check that the server is running and the address is right."};
    case CURLE_GOT_NOTHING:
      return {HttpErrorKind::connectionFailed, "The server at " + host + " closed the connection without answering."};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return {HttpErrorKind::connectionFailed,
              "The connection to " + host + " was lost before the answer was complete."};
    case CURLE_OPERATION_TIMEDOUT:
      return {HttpErrorKind::timedOut, "The request to " + host + " timed out."};
    case CURLE_ABORTED_BY_CALLBACK:
      return {HttpErrorKind::cancelled, "The request was cancelled."};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return {HttpErrorKind::tlsFailed,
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
      return {HttpErrorKind::tlsFailed, "Kestro could not make a secure connection to " + host + "."};
    default:
      return {HttpErrorKind::network, "The request to " + host + " failed because of a network error."};
  }
}

}  // namespace kestro
