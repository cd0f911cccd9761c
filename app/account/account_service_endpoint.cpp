#include "app/account/account_service_endpoint.h"

#include <cstdio>

#include "app/net/http_client.h"
#include "core/text/text.h"

namespace kestro {

std::optional<QUrl> accountServiceEndpoint(std::string_view baseURL, std::string_view path) {
  std::string address = text::trimmed(baseURL);
  if (!address.empty() && address.back() == '/') address.pop_back();
  address += path;
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("https")) return url;
  if (scheme == QLatin1String("http") && HttpClient::isLoopbackHost(url.host())) return url;
  return std::nullopt;
}

void emitDiagnostic(const DiagnosticSink& sink, const std::string& line) {
  if (sink) {
    sink(line);
    return;
  }
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace kestro
