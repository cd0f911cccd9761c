#pragma once
// Opens connections before a request needs them: a HEAD request to the origin of every host the
// next model call or tool call is likely to reach (the model API, the account service when it is
// in use, the enabled remote MCP servers), so that a spoken request does not wait for name
// look-ups and handshakes. At most one warm-up per 20 seconds, whatever asks; no answer is read.
//
// warm() is called on the main thread (the requests are sent there) and may be asked from any
// thread whether it would warm now; the MCP configuration is read on a worker thread.

#include <QObject>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/base/clock.h"

namespace kestro {

class AppSettings;
class HttpClient;
class HttpStream;

class ConnectionWarmer : public QObject {
  Q_OBJECT
 public:
  static constexpr double kThrottleSeconds = 20;
  static constexpr int kTimeoutMs = 4000;

  struct Services {
    HttpClient& http;
    const Clock& clock;
    // The model API's base address (a deployment value; tests point it at their fake).
    std::string modelBaseURL;
    // The addresses of the enabled remote MCP servers, read from their configuration; called on
    // a worker thread.
    std::function<std::vector<std::string>()> remoteMCPAddresses;
  };

  explicit ConnectionWarmer(Services services, QObject* parent = nullptr);
  // Waits for a configuration read still under way (it reads the store it was given).
  ~ConnectionWarmer() override;
  ConnectionWarmer(const ConnectionWarmer&) = delete;
  ConnectionWarmer& operator=(const ConnectionWarmer&) = delete;

  void warm(const AppSettings& settings);

  // The scheme, host and port of an address with the path "/"; none without a scheme or host.
  static std::optional<QUrl> hostURL(const std::string& address);
  // One HEAD per distinct URL, in order.
  void warmHosts(const std::vector<QUrl>& urls);

 private:
  Services services_;
  QThreadPool reads_;
  std::mutex lock_;
  std::optional<MonoTime> lastWarm_;
  // The HEAD requests under way. Nobody awaits them: whatever is still running when the warmer
  // goes (at quit, say) is aborted with it and leaves nothing behind.
  std::vector<std::unique_ptr<HttpStream>> warming_;
};

}  // namespace kestro
