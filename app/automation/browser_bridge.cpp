/*
 * Finds which supported browser is in front, reads its tab's address and runs scripts in that tab
 * over a local DevTools port. readTab and executeJavaScript share one path: pick a table row,
 * check the port, fetch the target list with listTargets, then use the first page target; scripts
 * go on to evaluate, which opens a web socket for one request. An Abort object travels down that
 * path, and the exchange in progress stores in it the callback that stops it. That callback holds
 * raw pointers, so each exchange clears it before releasing its stream or socket. Failures come
 * back as values and become sentences at the top of the path.
 */
#include "app/automation/browser_bridge.h"

#include <QTimer>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "app/automation/one_shot.h"
#include "app/base/scheduler.h"
#include "app/net/http_client.h"
#include "core/json/json.h"
#include "core/text/text.h"
#include "platform/workspace.h"

namespace kestro {

// One supported browser: its label (used in every sentence), the executable names and the
// application names that identify it.
struct BrowserBridge::Row {
  std::string_view label;
  std::vector<std::string_view> executables;
  std::vector<std::string_view> names;
};

// Lets a caller that gives up abort the exchange running now.
struct BrowserBridge::Abort {
  bool triggered = false;
  std::function<void()> onTrigger;
  void trigger() {
    // A second trigger does nothing. The slot is emptied before the callback runs, so the callback
    // may end the exchange, and that exchange may reset onTrigger, without touching the function
    // being executed.
    if (triggered) return;
    triggered = true;
    if (auto f = std::exchange(onTrigger, {})) f();
  }
};

namespace {

std::string couldNotReadTab(std::string_view label) {
  return "Couldn't read a tab URL from " + std::string(label) + " — click the article tab and try again.";
}
std::string couldNotRunScript(std::string_view label) {
  return "Couldn't paint highlights on that " + std::string(label) + " tab — try reloading the page.";
}
const std::string kNotWebLink = "That browser tab isn't a normal web page link.";

// Takes what follows the last slash, so "/usr/lib/chromium/chromium" gives "chromium"; an id
// without a slash comes back whole.
std::string executableName(std::string_view id) {
  const auto slash = id.rfind('/');
  return std::string(slash == std::string_view::npos ? id : id.substr(slash + 1));
}

// Target ids go into a socket path: only the characters browsers use for them.
bool isSafeTargetId(std::string_view id) {
  // A slash or question mark would change which endpoint the path names, so an id such as
  // "../../json/new?evil" is refused, as are an empty id and one over 128 characters.
  return !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

// The script's value as text; nothing for undefined and null (and for an exception).
std::optional<std::string> valueText(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  const std::string type = result.value("type", "");
  // DevTools sends values that JSON cannot hold, such as NaN or a bigint, as text in this field. A
  // bigint keeps its literal suffix there, so "12n" becomes "12".
  if (const auto u = result.find("unserializableValue"); u != result.end() && u->is_string()) {
    std::string s = u->get<std::string>();
    if (type == "bigint" && !s.empty() && s.back() == 'n') s.pop_back();
    return s;
  }
  // An undefined result has no "value" member and a null one has a JSON null; both end here as
  // nothing, which executeJavaScript reports as a failure.
  const auto v = result.find("value");
  if (v == result.end() || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  if (v->is_number()) return json::numberText(v->get<double>());
  return json::canonical(*v);
}

}  // namespace

namespace {
const std::vector<BrowserBridge::Row>& rows() {
  // Row order matters: launchCommand takes the first installed entry and preferredBrowserLabel
  // falls back to the front row. The table is built once and never changed, so pointers to its
  // rows stay valid across suspensions.
  static const std::vector<BrowserBridge::Row> table = {
      {"Google Chrome",
       {"chrome", "google-chrome", "google-chrome-stable", "google-chrome-beta", "google-chrome-unstable"},
       {"Google Chrome", "Chrome", "Google-chrome"}},
      {"Chromium", {"chromium", "chromium-browser"}, {"Chromium", "Chromium-browser"}},
      {"Microsoft Edge",
       {"msedge", "microsoft-edge", "microsoft-edge-stable", "microsoft-edge-beta", "microsoft-edge-dev"},
       {"Microsoft Edge", "Edge", "Microsoft-edge"}},
      {"Brave Browser", {"brave", "brave-browser"}, {"Brave Browser", "Brave", "Brave-browser"}},
  };
  return table;
}
}  // namespace

// The three references are kept, not copied, so those objects must outlive the bridge. The port
// function is called anew for each read or script, so a changed setting applies without rebuilding
// the bridge.
BrowserBridge::BrowserBridge(platform::Workspace& workspace, HttpClient& http, Scheduler& scheduler,
                             std::function<int()> devToolsPort)
    : workspace_(workspace), http_(http), scheduler_(scheduler), devToolsPort_(std::move(devToolsPort)) {}

BrowserBridge::~BrowserBridge() = default;

const std::string& BrowserBridge::unavailableMessage() {
  static const std::string message =
      "To read your browser\u2019s page, set its port in Settings \u2192 General \u2192 Browser pages, then start "
      "the browser with the command shown there.";
  return message;
}

std::string BrowserBridge::launchCommand(int port, const std::string& profileFolder,
                                         const std::function<bool(const std::string&)>& installed) {
  std::string executable = "google-chrome";
  bool found = false;
  // Rows are tried in table order, then names within a row. With "chromium" and
  // "google-chrome-stable" installed, the third name of the Chrome row matches before the Chromium
  // row is reached.
  for (const Row& row : rows()) {
    for (std::string_view name : row.executables) {
      if (installed(std::string(name))) {
        executable = std::string(name);
        found = true;
        break;
      }
    }
    if (found) break;
  }
  // The folder may contain spaces or other characters the shell treats specially, so it is quoted;
  // the executable comes from the fixed table and needs no quoting.
  return executable + " --remote-debugging-port=" + std::to_string(port) + " --user-data-dir=" +
         text::shellQuoted(profileFolder);
}

// Tries the executable against the whole table before looking at any name, so a known executable
// decides even when the window's name would match another row. Names are compared trimmed and in
// lower case.
const BrowserBridge::Row* BrowserBridge::resolveFrontmost() {
  const auto app = workspace_.frontmostApplication();
  if (!app) return nullptr;
  const std::string exe = executableName(app->id);
  for (const Row& row : rows())
    for (std::string_view e : row.executables)
      if (e == exe) return &row;
  const std::string name = text::lowercased(text::trimmed(app->name));
  if (name.empty()) return nullptr;
  for (const Row& row : rows())
    for (std::string_view n : row.names)
      if (text::lowercased(n) == name) return &row;
  return nullptr;
}

std::string BrowserBridge::notInBrowserMessage() {
  const auto app = workspace_.frontmostApplication();
  const std::string name = app && !text::trimmed(app->name).empty() ? text::trimmed(app->name) : "another app";
  return "Open the article in Google Chrome (or Chromium) first — you're in " + name + ".";
}

std::optional<std::string> BrowserBridge::frontmostBrowserLabel() {
  const Row* row = resolveFrontmost();
  return row ? std::optional<std::string>(row->label) : std::nullopt;
}

std::optional<std::string> BrowserBridge::preferredBrowserLabel() {
  // Guards the rows().front() fallback at the end, which needs at least one row.
  if (rows().empty()) return std::nullopt;
  const std::vector<platform::RunningApplication> running = workspace_.runningApplications();
  const auto isRunning = [&](const Row& row) {
    // Running is judged by executable name alone; unlike resolveFrontmost, there is no second
    // attempt by application name.
    return std::any_of(running.begin(), running.end(), [&](const platform::RunningApplication& app) {
      const std::string exe = executableName(app.id);
      return std::find(row.executables.begin(), row.executables.end(), exe) != row.executables.end();
    });
  };
  // These literals must equal labels in the table; a renamed row would no longer be found here and
  // would be skipped silently.
  for (std::string_view candidate : {std::string_view("Google Chrome"), std::string_view("Chromium")}) {
    const auto row = std::find_if(rows().begin(), rows().end(), [&](const Row& r) { return r.label == candidate; });
    if (row != rows().end() && isRunning(*row)) return std::string(row->label);
  }
  return std::string(rows().front().label);
}

// Fetches /json/list and keeps the page targets in the order the browser gave them, which matters
// because callers use the first. An empty list is a success, distinct from both ListFailure
// values.
QCoro::Task<BrowserBridge::Listing> BrowserBridge::listTargets(int port, std::shared_ptr<Abort> abort) {
  HttpRequest request;
  request.url = QUrl(QString("http://127.0.0.1:%1/json/list").arg(port));
  // A redirect could lead away from the loopback address, so none is followed.
  request.maxRedirects = 0;
  request.timeout = exchangeLimit_;
  request.deadline = exchangeLimit_;
  std::unique_ptr<HttpStream> stream = http_.open(request);
  HttpStream* raw = stream.get();
  // The abort and the time limit both hold the raw pointer while this coroutine owns the stream.
  // Both are disarmed after the last wait, before the stream is destroyed.
  abort->onTrigger = [raw] { raw->cancel(); };
  auto limit = scheduler_.after(std::chrono::duration<double>(exchangeLimit_).count(), [raw] { raw->cancel(); });
  // The list is a JSON answer, held to the JSON answers' bound like any request's.
  std::string body;
  // The body is read only once the head has arrived; otherwise it stays empty and the response's
  // error decides below.
  if (co_await stream->head()) body = co_await stream->rest();
  limit.cancel();
  abort->onTrigger = {};
  const HttpResponse& response = stream->response();
  if (!response.ok()) {
    switch (response.error.kind) {
      case HttpErrorKind::connectionFailed:
      case HttpErrorKind::hostNotFound:
      case HttpErrorKind::network:
        // Unreachable means no HTTP status ever came back, which leads to the advice about setting
        // the port. Once a status has arrived, something is listening and the failure is an
        // ordinary one.
        if (response.status == 0) co_return ListFailure::Unreachable;
        break;
      default:
        break;
    }
    co_return ListFailure::Failed;
  }
  if (response.status != 200) co_return ListFailure::Failed;
  const auto document = json::parse(body);
  if (!document || !document->is_array()) co_return ListFailure::Failed;
  std::vector<Target> targets;
  for (const auto& entry : *document) {
    // An entry of the wrong shape is skipped rather than failing the list, so workers and other
    // non-page targets don't hide the pages after them.
    if (!entry.is_object()) continue;
    const auto type = entry.find("type");
    const auto id = entry.find("id");
    const auto url = entry.find("url");
    if (type == entry.end() || !type->is_string() || type->get<std::string>() != "page") continue;
    if (id == entry.end() || !id->is_string()) continue;
    // A page without a URL is kept with an empty one: a script needs just the id, while readTab
    // refuses the blank address itself.
    targets.push_back({id->get<std::string>(), url != entry.end() && url->is_string() ? url->get<std::string>() : ""});
  }
  co_return targets;
}

QCoro::Task<BrowserBridge::Result<BrowserBridge::TabContext>> BrowserBridge::readTab(std::shared_ptr<Abort> abort) {
  const Row* row = resolveFrontmost();
  if (!row) co_return TabURLError{notInBrowserMessage()};
  const std::string label(row->label);
  const int port = devToolsPort_ ? devToolsPort_() : 0;
  // Port 0, the "off" setting, fails this range check, and so does a missing port function; no
  // connection is attempted.
  if (port < 1 || port > 65535) co_return TabURLError{unavailableMessage()};
  const Listing listing = co_await listTargets(port, abort);
  if (const auto* failure = std::get_if<ListFailure>(&listing))
    co_return TabURLError{*failure == ListFailure::Unreachable ? unavailableMessage() : couldNotReadTab(label)};
  const auto& targets = std::get<std::vector<Target>>(listing);
  if (targets.empty() || text::trimmed(targets.front().url).empty()) co_return TabURLError{couldNotReadTab(label)};
  // Strict parsing rejects malformed text instead of repairing it, and an address without a scheme
  // counts as relative. "about:blank" passes here and is turned away by callers that want http or
  // https.
  const QUrl url(QString::fromStdString(text::trimmed(targets.front().url)), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) co_return TabURLError{kNotWebLink};
  co_return TabContext{url, label};
}

QCoro::Task<BrowserBridge::Result<BrowserBridge::TabContext>> BrowserBridge::currentTabURLAnyScheme() {
  // Nothing outside holds this Abort, so the read ends by itself or by the exchange limit in
  // listTargets.
  auto abort = std::make_shared<Abort>();
  co_return co_await readTab(abort);
}

QCoro::Task<BrowserBridge::Result<BrowserBridge::TabContext>> BrowserBridge::currentTabURL() {
  auto result = co_await currentTabURLAnyScheme();
  if (const auto* tab = std::get_if<TabContext>(&result)) {
    const QString scheme = tab->url.scheme().toLower();
    if (scheme != "http" && scheme != "https") co_return TabURLError{kNotWebLink};
  }
  co_return result;
}

// Races the read against a timer. Whichever side sets decided first settles the answer and fires
// done; the other finds it set and leaves the result alone. Errors and other schemes count as no
// address.
QCoro::Task<std::optional<std::string>> BrowserBridge::currentTabURLStringBounded(double within) {
  struct Race {
    OneShot done;
    bool decided = false;
    std::optional<std::string> result;
    std::shared_ptr<Abort> abort = std::make_shared<Abort>();
  };
  auto race = std::make_shared<Race>();
  // The race is passed as a parameter, not captured, so the coroutine's own frame keeps it alive
  // even if the read finishes after the caller has been answered.
  auto work = [](BrowserBridge* self, std::shared_ptr<Race> race) -> QCoro::Task<void> {
    auto result = co_await self->readTab(race->abort);
    if (race->decided) co_return;
    race->decided = true;
    if (const auto* tab = std::get_if<TabContext>(&result)) {
      const QString scheme = tab->url.scheme().toLower();
      if (scheme == "http" || scheme == "https") race->result = tab->url.toString(QUrl::FullyEncoded).toStdString();
    }
    race->done.fire();
  };
  auto bound = scheduler_.after(std::max(0.0, within), [race] {
    if (race->decided) return;
    // Decided must be set before the abort: cancelling may resume the read at once, and it then
    // has to see that it has lost.
    race->decided = true;
    race->abort->trigger();
    race->done.fire();
  });
  // A QCoro task starts when called and runs on after its handle is dropped. It can finish before
  // the co_await below, as when no browser is in front.
  work(this, race);
  co_await race->done;
  bound.cancel();
  co_return race->result;
}

QCoro::Task<std::optional<std::string>> BrowserBridge::evaluate(int port, std::string targetId,
                                                               std::string javascript, std::shared_ptr<Abort> abort) {
  struct Exchange {
    OneShot done;
    std::optional<std::string> result;
  };
  auto exchange = std::make_shared<Exchange>();
  // No Origin header: DevTools refuses web-socket clients that name an origin it was not told
  // to allow.
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
  // Finished from the event loop, never inside the socket's own signal: the waiting coroutine
  // then releases the socket.
  const auto finish = [exchange] { QTimer::singleShot(0, [exchange] { exchange->done.fire(); }); };
  // returnByValue asks for objects as JSON instead of a remote handle, and awaitPromise delays the
  // reply until a returned promise settles. The id is what the message handler matches.
  const nlohmann::json request = {
      {"id", 1},
      {"method", "Runtime.evaluate"},
      {"params", {{"expression", javascript}, {"returnByValue", true}, {"awaitPromise", true}}}};
  const QString payload = QString::fromStdString(request.dump());
  QObject::connect(socket, &QWebSocket::connected, socket, [socket, payload] { socket->sendTextMessage(payload); });
  QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [exchange, finish](const QString& message) {
    const auto reply = json::parse(message.toStdString());
    // DevTools may send events on the same socket; anything without our id is ignored and the wait
    // goes on.
    if (!reply || !reply->is_object() || reply->value("id", 0) != 1) return;
    const auto result = reply->find("result");
    // A script that threw still gets a reply, but the result stays empty, so the caller sees it as
    // a failure.
    if (result != reply->end() && result->is_object() && !result->contains("exceptionDetails")) {
      if (const auto value = result->find("result"); value != result->end()) exchange->result = valueText(*value);
    }
    finish();
  });
  QObject::connect(socket, &QWebSocket::disconnected, socket, finish);
  abort->onTrigger = [socket, finish] {
    socket->abort();
    finish();
  };
  auto limit = scheduler_.after(std::chrono::duration<double>(exchangeLimit_).count(), [abort] { abort->trigger(); });
  socket->open(QUrl(QString("ws://127.0.0.1:%1/devtools/page/%2").arg(port).arg(QString::fromStdString(targetId))));
  co_await exchange->done;
  // Order matters: the timer and onTrigger are disarmed first because they lead to this socket,
  // then its signals are cut so that abort() cannot call finish again, and only then is it
  // scheduled for deletion.
  limit.cancel();
  abort->onTrigger = {};
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  socket->abort();
  socket->deleteLater();
  co_return exchange->result;
}

QCoro::Task<BrowserBridge::Result<std::string>> BrowserBridge::executeJavaScript(
    std::string javascript, std::optional<std::string> browserLabel) {
  const Row* row = nullptr;
  if (browserLabel)
    for (const Row& r : rows())
      if (r.label == *browserLabel) row = &r;
  // No label, or one that matches no row, falls back to the browser in front.
  if (!row) row = resolveFrontmost();
  if (!row) co_return TabURLError{notInBrowserMessage()};
  const std::string label(row->label);
  const int port = devToolsPort_ ? devToolsPort_() : 0;
  if (port < 1 || port > 65535) co_return TabURLError{unavailableMessage()};
  // One Abort serves both exchanges in turn: listTargets clears its callback before evaluate
  // installs its own.
  auto abort = std::make_shared<Abort>();
  const Listing listing = co_await listTargets(port, abort);
  if (const auto* failure = std::get_if<ListFailure>(&listing))
    co_return TabURLError{*failure == ListFailure::Unreachable ? unavailableMessage() : couldNotRunScript(label)};
  const auto& targets = std::get<std::vector<Target>>(listing);
  // This is a successful string, not a TabURLError, so callers must compare the text to notice it.
  if (targets.empty()) co_return std::string("ERR:NO_WINDOW");
  if (!isSafeTargetId(targets.front().id)) co_return TabURLError{couldNotRunScript(label)};
  const std::string targetId = targets.front().id;
  const auto value = co_await evaluate(port, targetId, std::move(javascript), abort);
  if (!value) co_return TabURLError{couldNotRunScript(label)};
  std::string trimmed = text::trimmed(*value);
  // Blank text counts as failure, so a script must return something visible to report success: "
  // padded \n" comes back as "padded", while "   " is an error.
  if (trimmed.empty() || trimmed == "missing value") co_return TabURLError{couldNotRunScript(label)};
  co_return trimmed;
}

}  // namespace kestro
