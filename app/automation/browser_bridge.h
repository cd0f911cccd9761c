#pragma once
// The assistant's way into the web browser in front: which page is open, and what a piece of
// JavaScript returns in it. Linux browsers of the Chromium family are reached over their
// DevTools port (the "Kestro.browserDevToolsPort" setting; 0 is off): the tab is the first
// "page" target of /json/list, and scripts run with Runtime.evaluate over the target's web
// socket. Every connection goes to 127.0.0.1 and that port only; addresses the browser hands
// back are never followed.
//
// Every failure is one sentence for the user; nothing throws.

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestro {

class HttpClient;
class Scheduler;

namespace platform {
class Workspace;
}

class BrowserBridge {
 public:
  struct TabContext {
    QUrl url;
    std::string browserName;  // the browser's label ("Google Chrome", "Chromium", ...)
    friend bool operator==(const TabContext&, const TabContext&) = default;
  };
  struct TabURLError {
    std::string message;
    friend bool operator==(const TabURLError&, const TabURLError&) = default;
  };
  template <typename T>
  using Result = std::variant<T, TabURLError>;

  // `devToolsPort` answers the setting's current value.
  BrowserBridge(platform::Workspace& workspace, HttpClient& http, Scheduler& scheduler,
                std::function<int()> devToolsPort);
  ~BrowserBridge();

  // The tab's http(s) address, or nothing when there is none or `within` seconds pass first
  // (the exchange is then aborted).
  QCoro::Task<std::optional<std::string>> currentTabURLStringBounded(double within);
  // The tab's address, only when its scheme is http or https.
  QCoro::Task<Result<TabContext>> currentTabURL();
  // The tab's address, whatever its scheme.
  QCoro::Task<Result<TabContext>> currentTabURLAnyScheme();
  // Runs the script in the tab of the browser whose label is given (else of the browser in
  // front) and answers its value as text. A browser without a page answers "ERR:NO_WINDOW".
  QCoro::Task<Result<std::string>> executeJavaScript(std::string javascript,
                                                     std::optional<std::string> browserLabel = std::nullopt);
  // The browser scripts should go to when the caller has no better choice: Google Chrome when it
  // runs, else Chromium when it runs, else Google Chrome. Which application is in front plays
  // no part, and the other browsers are never chosen here.
  std::optional<std::string> preferredBrowserLabel();
  // The supported browser that is the frontmost application.
  std::optional<std::string> frontmostBrowserLabel();

  // Said when the DevTools port is off or nothing listens on it: what the user does about it.
  static const std::string& unavailableMessage();
  // The command that starts the user's browser with its DevTools port at `port`, ready to paste
  // into a terminal: the first supported browser installed (by `installed`, which answers
  // whether an executable name is on the PATH; Google Chrome when none is), with a profile of
  // its own in `profileFolder` (browsers open the port only for a profile other than the
  // default one).
  static std::string launchCommand(int port, const std::string& profileFolder,
                                   const std::function<bool(const std::string&)>& installed);
  // Each exchange with the browser ends after this long (as if it failed).
  void setExchangeLimit(std::chrono::milliseconds limit) { exchangeLimit_ = limit; }

 // One supported browser (the table lives in the source file).
  struct Row;

 private:
  struct Abort;
  struct Target {
    std::string id;
    std::string url;
  };
  enum class ListFailure { Unreachable, Failed };
  using Listing = std::variant<std::vector<Target>, ListFailure>;

  const Row* resolveFrontmost();
  std::string notInBrowserMessage();
  QCoro::Task<Result<TabContext>> readTab(std::shared_ptr<Abort> abort);
  QCoro::Task<Listing> listTargets(int port, std::shared_ptr<Abort> abort);
  QCoro::Task<std::optional<std::string>> evaluate(int port, std::string targetId, std::string javascript,
                                                   std::shared_ptr<Abort> abort);

  platform::Workspace& workspace_;
  HttpClient& http_;
  Scheduler& scheduler_;
  std::function<int()> devToolsPort_;
  std::chrono::milliseconds exchangeLimit_{5000};
};

}  // namespace kestro
