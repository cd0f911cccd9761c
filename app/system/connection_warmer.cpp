/*
 * Sends HEAD requests ahead of time to the hosts a coming request is likely to use. warm() first
 * passes a time check, then warms the model and account hosts at once; the MCP hosts follow when
 * their addresses have been read on the pool. Each address goes through hostURL(), and warmHosts()
 * keeps the open streams in warming_.
 */
#include "app/system/connection_warmer.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <set>

#include "app/net/http_client.h"
#include "app/settings/app_settings.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// The function is taken by value so that the coroutine owns it across the suspension. The read
// blocks a pool thread, not the caller.
QCoro::Task<std::vector<std::string>> readMCPAddresses(QThreadPool* pool, std::function<std::vector<std::string>()> read) {
  QFuture<std::vector<std::string>> reading = QtConcurrent::run(pool, std::move(read));
  std::vector<std::string> addresses = co_await reading;
  co_return addresses;
}

}  // namespace

ConnectionWarmer::ConnectionWarmer(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {}

ConnectionWarmer::~ConnectionWarmer() { reads_.waitForDone(); }

// Building a fresh URL drops path, query, fragment and user name: a host with port 8443 and path
// /v1 keeps the port and gets the path "/". QUrl reports -1 when no port is given.
std::optional<QUrl> ConnectionWarmer::hostURL(const std::string& address) {
  const QUrl url(QString::fromStdString(text::trimmed(address)), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  QUrl origin;
  origin.setScheme(url.scheme());
  origin.setHost(url.host());
  if (url.port() != -1) origin.setPort(url.port());
  origin.setPath(QStringLiteral("/"));
  return origin;
}

void ConnectionWarmer::warmHosts(const std::vector<QUrl>& urls) {
  // Only finished streams are dropped, since destroying a running one would abort it. This keeps
  // the list from growing with every warm-up.
  std::erase_if(warming_, [](const std::unique_ptr<HttpStream>& stream) { return stream->isFinished(); });
  std::set<QString> seen;
  for (const QUrl& url : urls) {
    if (!seen.insert(url.toString()).second) continue;
    HttpRequest request;
    request.url = url;
    request.method = "HEAD";
    request.timeout = std::chrono::milliseconds(kTimeoutMs);
    request.deadline = std::chrono::milliseconds(kTimeoutMs);
    request.maxRedirects = 0;
    warming_.push_back(services_.http.open(std::move(request)));
  }
}

void ConnectionWarmer::warm(const AppSettings& settings) {
  {
    std::lock_guard guard(lock_);
    const MonoTime now = services_.clock.monotonicNow();
    // The check and the new time share one lock, so two callers cannot both pass. A call exactly
    // 20 seconds after the last is still refused.
    if (lastWarm_ && std::chrono::duration<double>(now - *lastWarm_).count() <= kThrottleSeconds) return;
    lastWarm_ = now;
  }
  std::vector<QUrl> urls;
  if (auto model = hostURL(services_.modelBaseURL)) urls.push_back(*model);
  if (settings.effectiveLLMAccessMode() == LLMAccessMode::kestroManaged || settings.hasKestroSessionSaved()) {
    if (auto account = hostURL(settings.kestroAPIBaseURL());
        account && std::find(urls.begin(), urls.end(), *account) == urls.end())
      urls.push_back(*account);
  }
  warmHosts(urls);
  if (!services_.remoteMCPAddresses) return;
  // The read may finish after the warmer has gone, so the callback checks for that first.
  QPointer<ConnectionWarmer> self(this);
  QCoro::connect(readMCPAddresses(&reads_, services_.remoteMCPAddresses), this, [self](std::vector<std::string> addresses) {
    if (!self) return;
    std::vector<QUrl> hosts;
    for (const auto& address : addresses) {
      if (auto host = hostURL(address)) hosts.push_back(*host);
    }
    self->warmHosts(hosts);
  });
}

}  // namespace kestro
