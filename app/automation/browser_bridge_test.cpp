/*
 * Exercises the browser bridge against a simulated workspace and a fake DevTools endpoint, then
 * against a real Chromium when the environment asks for it. The fixture puts Chromium in front and
 * lets a test change the front application, the port and the target list between calls. Coroutines
 * are driven to their end by runTask, except in the bound test, which moves a manual clock by
 * hand. The expected sentences are written out in full, so changing the wording in the bridge
 * means changing it here too.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>


#include "app/automation/browser_bridge.h"
#include "app/base/scheduler.h"
#include "app/net/http_client.h"
#include "app/testing/chromium_browser.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_dev_tools.h"
#include "app/testing/fake_http_server.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using platform::SimWorkspace;
using TabContext = BrowserBridge::TabContext;
using TabURLError = BrowserBridge::TabURLError;

using testing::FakeDevTools;

// Gives a page target a harmless default id, so tests about addresses need not mention one.
std::string page(std::string url, std::string id = "A1B2") { return FakeDevTools::page(std::move(url), std::move(id)); }

// Members are initialised in declaration order: devtools must exist before port asks for its
// number, and the bridge comes last because it keeps references to the workspace, client and
// scheduler. It is therefore also destroyed first.
class BrowserBridgeTest : public ::testing::Test {
 protected:
  // The fake endpoint's sockets need the application's event dispatcher when they are made.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  void SetUp() override {
    // The path ends in a known executable name, so resolveFrontmost matches before it looks at the
    // application name.
    workspace.activate(SimWorkspace::app("/usr/lib/chromium/chromium", "Chromium", 77));
  }
  template <typename T>
  T run(QCoro::Task<T> task) {
    return testing::runTask(std::move(task));
  }

  SimWorkspace workspace;
  HttpClient http;
  QtScheduler scheduler;
  FakeDevTools devtools;
  int port = devtools.port();
  // The lambda reads the member on each call, so a test can assign port and have the next request
  // use it.
  BrowserBridge bridge{workspace, http, scheduler, [this] { return port; }};
};

TEST_F(BrowserBridgeTest, TheFirstPageTargetIsTheTab) {
  // The service worker comes first to show that selection goes by type and not by position; of the
  // two pages after it, the first must win.
  devtools.list = "[" +
                  nlohmann::json{{"type", "service_worker"}, {"id", "S"}, {"url", "https://sw.example/"}}.dump() + "," +
                  page("https://example.com/a?b=1") + "," + page("https://second.example/") + "]";
  auto first = run(bridge.currentTabURL());
  // Prints the error sentence, which the failed comparison below would not show in readable form.
  if (auto* e = std::get_if<TabURLError>(&first)) ADD_FAILURE() << e->message;
  EXPECT_EQ(first, (BrowserBridge::Result<TabContext>(TabContext{QUrl("https://example.com/a?b=1"), "Chromium"})));
  EXPECT_EQ(run(bridge.currentTabURLStringBounded(2.5)), "https://example.com/a?b=1");
  EXPECT_EQ(bridge.frontmostBrowserLabel(), "Chromium");

  // Known by its window class alone, in any letter case.
  workspace.activate(SimWorkspace::app("", "  google-CHROME ", 78));
  auto byName = run(bridge.currentTabURL());
  ASSERT_TRUE(std::holds_alternative<TabContext>(byName));
  EXPECT_EQ(std::get<TabContext>(byName).browserName, "Google Chrome");
}

TEST_F(BrowserBridgeTest, ThePreferredBrowserIsChromeThenChromiumWhicheverAppIsInFront) {
  using platform::RunningApplication;
  // The last path segments are what count here: "chrome", "chromium", "msedge", "brave" and
  // "nautilus". preferredBrowserLabel doesn't look at the application names.
  const RunningApplication chrome = SimWorkspace::app("/opt/google/chrome/chrome", "Google-chrome", 10);
  const RunningApplication chromium = SimWorkspace::app("/usr/lib/chromium/chromium", "Chromium", 11);
  const RunningApplication edge = SimWorkspace::app("/opt/microsoft/msedge/msedge", "Microsoft-edge", 12);
  const RunningApplication brave = SimWorkspace::app("/opt/brave.com/brave/brave", "Brave-browser", 13);
  const RunningApplication files = SimWorkspace::app("/usr/bin/nautilus", "Files", 14);
  // The front application and the running list are set separately, so a case can show that the
  // answer follows the list.
  struct Case {
    const char* what;
    std::optional<RunningApplication> front;
    std::vector<RunningApplication> running;
    const char* preferred;
  };
  // In the Edge and Brave case neither candidate label is running, so the answer is the table's
  // front row, Google Chrome, although it isn't running. The empty case takes the same path.
  const Case cases[] = {
      {"Chrome and Chromium run, Chromium in front", chromium, {chromium, chrome}, "Google Chrome"},
      {"only Chromium runs, in front", chromium, {chromium}, "Chromium"},
      {"Chromium runs behind another application", files, {files, chromium}, "Chromium"},
      {"Edge in front, Brave behind: never chosen", edge, {edge, brave}, "Google Chrome"},
      {"nothing runs", std::nullopt, {}, "Google Chrome"},
  };
  for (const Case& c : cases) {
    workspace.activate(c.front);
    workspace.setRunning(c.running);
    EXPECT_EQ(bridge.preferredBrowserLabel(), c.preferred) << c.what;
  }
}

TEST_F(BrowserBridgeTest, BlankAndInternalPagesAreNotWebLinks) {
  // "about:blank" is a valid address with a scheme, so readTab accepts it; the refusal comes from
  // the http and https check in currentTabURL. The bounded read turns the same refusal into no
  // value.
  devtools.list = "[" + page("about:blank") + "]";
  auto any = run(bridge.currentTabURLAnyScheme());
  ASSERT_TRUE(std::holds_alternative<TabContext>(any));
  EXPECT_EQ(std::get<TabContext>(any).url, QUrl("about:blank"));
  EXPECT_EQ(run(bridge.currentTabURL()),
            (BrowserBridge::Result<TabContext>(TabURLError{"That browser tab isn't a normal web page link."})));
  EXPECT_EQ(run(bridge.currentTabURLStringBounded(2.5)), std::nullopt);
}

// Follows the order of the bridge's own checks: a browser in front, a usable port, a readable
// list, then a page in it. Each step repairs the previous refusal before provoking the next.
TEST_F(BrowserBridgeTest, RefusalsInOrder) {
  workspace.activate(SimWorkspace::app("/usr/bin/nautilus", "Files", 5));
  EXPECT_EQ(run(bridge.currentTabURL()),
            (BrowserBridge::Result<TabContext>(
                TabURLError{"Open the article in Google Chrome (or Chromium) first — you're in Files."})));
  EXPECT_EQ(run(bridge.currentTabURLStringBounded(2.5)), std::nullopt);
  // With no application at all there is no name to quote, so the sentence falls back to "another
  // app".
  workspace.activate(std::nullopt);
  EXPECT_EQ(std::get<TabURLError>(run(bridge.executeJavaScript("1"))).message,
            "Open the article in Google Chrome (or Chromium) first — you're in another app.");
  EXPECT_EQ(bridge.preferredBrowserLabel(), "Google Chrome");
  // The refusals so far came before any connection, so the endpoint must not have been asked once.
  EXPECT_EQ(devtools.listRequests, 0);

  workspace.activate(SimWorkspace::app("/usr/lib/chromium/chromium", "Chromium", 77));
  const std::string off =
      "To read your browser\u2019s page, set its port in Settings \u2192 General \u2192 Browser pages, then start the "
      "browser with the command shown there.";
  // Zero fails the port range check, so both entry points give the setup advice without trying to
  // connect.
  port = 0;
  EXPECT_EQ(std::get<TabURLError>(run(bridge.currentTabURL())).message, off);
  EXPECT_EQ(std::get<TabURLError>(run(bridge.executeJavaScript("1"))).message, off);
  // A port nothing listens on.
  QTcpServer closed;
  // Listening on port 0 lets the system choose a free port; closing the server leaves a number
  // where connections are refused. That counts as Unreachable and gives the same advice as a port
  // that is off.
  closed.listen(QHostAddress::LocalHost, 0);
  port = closed.serverPort();
  closed.close();
  EXPECT_EQ(std::get<TabURLError>(run(bridge.currentTabURL())).message, off);

  // Something else answers on the port.
  testing::FakeHttpServer other;
  // A server does answer here, so the failure is Failed instead of Unreachable, and the sentence
  // concerns the tab and not the port setting.
  other.on("GET", "/json/list", testing::FakeResponse::text("not json"));
  port = other.port();
  EXPECT_EQ(std::get<TabURLError>(run(bridge.currentTabURL())).message,
            "Couldn't read a tab URL from Chromium — click the article tab and try again.");

  port = devtools.port();
  // The same empty list is an error when reading the address but a plain string when running a
  // script.
  devtools.list = "[]";
  EXPECT_EQ(std::get<TabURLError>(run(bridge.currentTabURL())).message,
            "Couldn't read a tab URL from Chromium — click the article tab and try again.");
  EXPECT_EQ(std::get<std::string>(run(bridge.executeJavaScript("1"))), "ERR:NO_WINDOW");
}

TEST_F(BrowserBridgeTest, ScriptsReachThePageUnchangedAndValuesComeBackAsText) {
  devtools.list = "[" + page("https://example.com/", "T-1_x") + "]";
  // The quotes and backslashes would be altered by any missing or doubled JSON escaping on the
  // way. The fake, with no evaluate handler set, is expected to answer with the expression itself,
  // so one comparison covers both directions.
  const std::string script = R"(document.title + "\" \\ '")";
  EXPECT_EQ(std::get<std::string>(run(bridge.executeJavaScript(script))), script);
  ASSERT_EQ(devtools.expressions.size(), 1u);
  EXPECT_EQ(devtools.expressions[0], script);
  EXPECT_EQ(devtools.paths[0], "/devtools/page/T-1_x");
  // An empty origin shows that the socket sent no Origin header, which DevTools would otherwise
  // check.
  EXPECT_EQ(devtools.origins[0], "");

  // The result is the object DevTools puts under "result" in its reply; no text means that
  // executeJavaScript must answer with an error.
  struct Case {
    nlohmann::json result;
    std::optional<std::string> text;
  };
  // The first six rows give text and the last four give none. The blank string does leave
  // valueText with a value, but trimming empties it; the row with exceptionDetails is dropped
  // before valueText is reached.
  const Case cases[] = {
      {{{"result", {{"type", "number"}, {"value", 3}}}}, "3"},
      {{{"result", {{"type", "number"}, {"value", 2.5}}}}, "2.5"},
      {{{"result", {{"type", "boolean"}, {"value", true}}}}, "true"},
      {{{"result", {{"type", "object"}, {"value", {{"b", 1}, {"a", "x"}}}}}}, R"({"a":"x","b":1})"},
      {{{"result", {{"type", "number"}, {"unserializableValue", "NaN"}}}}, "NaN"},
      {{{"result", {{"type", "string"}, {"value", "  padded \n"}}}}, "padded"},
      {{{"result", {{"type", "undefined"}}}}, std::nullopt},
      {{{"result", {{"type", "object"}, {"subtype", "null"}, {"value", nullptr}}}}, std::nullopt},
      {{{"result", {{"type", "object"}}}, {"exceptionDetails", {{"text", "Uncaught"}}}}, std::nullopt},
      {{{"result", {{"type", "string"}, {"value", "   "}}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The handler refers to this iteration's case, so it is replaced on each pass and once more
    // after the loop, before the next script runs.
    devtools.evaluate = [&](const std::string&) { return c.result; };
    auto result = run(bridge.executeJavaScript("x"));
    if (c.text)
      EXPECT_EQ(std::get<std::string>(result), *c.text) << c.result.dump();
    else
      EXPECT_EQ(std::get<TabURLError>(result).message,
                "Couldn't paint highlights on that Chromium tab — try reloading the page.")
          << c.result.dump();
  }

  // A label names the browser the script is meant for.
  devtools.evaluate = [](const std::string&) { return nlohmann::json{{"result", {{"type", "undefined"}}}}; };
  // Chromium is still in front, so Edge in the sentence proves that the given label took
  // precedence over the frontmost application.
  EXPECT_EQ(std::get<TabURLError>(run(bridge.executeJavaScript("x", "Microsoft Edge"))).message,
            "Couldn't paint highlights on that Microsoft Edge tab — try reloading the page.");
}

TEST_F(BrowserBridgeTest, TargetIdsThatCouldLeaveThePathAreRefused) {
  devtools.list = "[" + page("https://example.com/", "../../json/new?evil") + "]";
  EXPECT_EQ(std::get<TabURLError>(run(bridge.executeJavaScript("1"))).message,
            "Couldn't paint highlights on that Chromium tab — try reloading the page.");
  // No path was recorded, so the id was refused before a socket was opened and not by the
  // endpoint.
  EXPECT_TRUE(devtools.paths.empty());
}

// The command Settings shows: the first supported browser installed, its port, and a profile of its
// own (browsers open the port only outside the default one), the folder quoted for the shell.
TEST(BrowserBridgeLaunch, TheCommandStartsTheFirstBrowserInstalledOnAProfileOfItsOwn) {
  struct Case {
    std::vector<std::string> installed;
    std::string profile;
    std::string command;
  };
  // The table order decides, not the order of the installed list: Chromium precedes Brave in the
  // first case, and a Chrome name beats Chromium in the second. The third folder contains a space
  // and gets quotes, while the plain ones stay bare. With nothing installed, the default
  // "google-chrome" remains.
  const Case cases[] = {
      {{"chromium", "brave-browser"}, "/home/ann/.local/share/Kestro/browser-profile",
       "chromium --remote-debugging-port=9222 --user-data-dir=/home/ann/.local/share/Kestro/browser-profile"},
      {{"chromium", "google-chrome-stable"}, "/p", "google-chrome-stable --remote-debugging-port=9222 --user-data-dir=/p"},
      {{"brave-browser"}, "/home/ann/My Kestro/browser-profile",
       "brave-browser --remote-debugging-port=9222 --user-data-dir='/home/ann/My Kestro/browser-profile'"},
      {{}, "/p", "google-chrome --remote-debugging-port=9222 --user-data-dir=/p"},
  };
  for (const Case& c : cases) {
    auto installed = [&](const std::string& name) {
      return std::find(c.installed.begin(), c.installed.end(), name) != c.installed.end();
    };
    EXPECT_EQ(BrowserBridge::launchCommand(9222, c.profile, installed), c.command);
  }
}

TEST(BrowserBridgeBound, AStalledEndpointGivesNothingAtTheBound) {
  testing::ensureCoreApplication();
  SimWorkspace workspace;
  workspace.activate(SimWorkspace::app("/usr/lib/chromium/chromium", "Chromium", 77));
  HttpClient http;
  // Time moves only through advance, so the bound can be checked on both sides without real
  // waiting. The network still runs on the real event loop.
  ManualScheduler scheduler;
  FakeDevTools devtools;
  devtools.stall = true;
  BrowserBridge bridge(workspace, http, scheduler, [&] { return devtools.port(); });

  // The outer optional tells whether the read has finished, the inner one holds its answer; a
  // single optional could not tell "still waiting" from "no address".
  std::optional<std::optional<std::string>> result;
  // The lambda has a name because its coroutine uses captures that live in the closure, which must
  // still exist when the coroutine resumes.
  auto reader = [&]() -> QCoro::Task<void> { result = co_await bridge.currentTabURLStringBounded(0.3); };
  auto task = reader();
  // Waits until the request has reached the endpoint, so the bound expires in the middle of an
  // exchange and not before it begins.
  ASSERT_TRUE(testing::waitUntil([&] { return devtools.listRequests == 1; }));
  // At 0.29 the bound of 0.3 has not passed; the next 0.01 reaches it. The bridge's own limit of 5
  // seconds stays far off, so it cannot be what ends the read.
  scheduler.advance(0.29);
  EXPECT_FALSE(result);
  scheduler.advance(0.01);
  // The answer must be there as soon as advance returns; waiting for the cancelled exchange to
  // wind down would defeat the bound.
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, std::nullopt);
  // Runs the task to its end while the bridge, client and scheduler it refers to are still alive.
  testing::runTask(std::move(task));
}

// Debian's chromium, headless, on a loopback port it picks itself, reading a page of our fake
// server. Started and stopped by the test; skipped where it is not installed.
TEST(BrowserBridgeOnChromium, ReadsTheTabAndRunsScripts) {
  // The variable just has to be set; its value isn't looked at.
  if (!qEnvironmentVariableIsSet("KESTRO_REAL_CHROMIUM")) GTEST_SKIP() << "runs in its own CTest entry";
  testing::ChromiumBrowser browser;
  if (!browser.isInstalled()) GTEST_SKIP() << "chromium is not installed";
  testing::FakeHttpServer site;
  site.on("GET", "/article",
          testing::FakeResponse::text("<html><head><title>Kestro test page</title></head><body><p>Hello from the "
                                      "fixture page.</p></body></html>",
                                      200, "text/html; charset=utf-8"));
  ASSERT_TRUE(browser.start({site.url("/article").toString()})) << browser.error().toStdString();
  const int port = browser.devToolsPort();

  SimWorkspace workspace;
  workspace.activate(SimWorkspace::app("/usr/lib/chromium/chromium", "Chromium", browser.pid()));
  HttpClient http;
  QtScheduler scheduler;
  BrowserBridge bridge(workspace, http, scheduler, [&] { return port; });

  const QUrl articleUrl = site.url("/article");
  // The port can be open before the page has loaded, so the address is polled for up to 20
  // seconds. Comparing with the article's address also passes over any page shown before it.
  ASSERT_TRUE(testing::waitUntil([&] {
    auto tab = testing::runTask(bridge.currentTabURL());
    return std::holds_alternative<TabContext>(tab) && std::get<TabContext>(tab).url == articleUrl;
  }, std::chrono::seconds(20)));
  ASSERT_TRUE(testing::waitUntil([&] {
    // Until loading is complete the expression is false, which comes back as the text "false" and
    // keeps the poll going; afterwards it yields the title.
    auto title = testing::runTask(bridge.executeJavaScript("document.readyState === 'complete' && document.title"));
    return std::holds_alternative<std::string>(title) && std::get<std::string>(title) == "Kestro test page";
  }, std::chrono::seconds(20)));
  EXPECT_EQ(std::get<std::string>(testing::runTask(bridge.executeJavaScript("document.body.innerText"))),
            "Hello from the fixture page.");
  EXPECT_EQ(testing::runTask(bridge.currentTabURLStringBounded(2.5)), articleUrl.toString().toStdString());
  // The raw string is JavaScript source: a single-quoted literal whose double backslash stands for
  // one. The expected text therefore has one backslash and no outer quotes.
  const std::string quoted = R"('say "hi" \\ there')";
  EXPECT_EQ(std::get<std::string>(testing::runTask(bridge.executeJavaScript(quoted))), R"(say "hi" \ there)");
  EXPECT_EQ(std::get<TabURLError>(testing::runTask(bridge.executeJavaScript("undefined"))).message,
            "Couldn't paint highlights on that Chromium tab — try reloading the page.");

  // The reply isn't checked, because the script navigates away from the page that would answer.
  // The poll below waits for the new address instead.
  testing::runTask(bridge.executeJavaScript("location.href = 'about:blank'; 'leaving'"));
  ASSERT_TRUE(testing::waitUntil([&] {
    auto tab = testing::runTask(bridge.currentTabURLAnyScheme());
    return std::holds_alternative<TabContext>(tab) && std::get<TabContext>(tab).url == QUrl("about:blank");
  }, std::chrono::seconds(20)));
  EXPECT_EQ(std::get<TabURLError>(testing::runTask(bridge.currentTabURL())).message,
            "That browser tab isn't a normal web page link.");
  EXPECT_EQ(testing::runTask(bridge.currentTabURLStringBounded(2.5)), std::nullopt);
}

// The command Settings shows, run as it stands in a shell (with what a test run needs after it),
// opens the port the bridge reads the page through, on a profile of its own.
TEST(BrowserBridgeOnChromium, TheCommandShownInSettingsOpensThePortTheBridgeReads) {
  if (!qEnvironmentVariableIsSet("KESTRO_REAL_CHROMIUM")) GTEST_SKIP() << "runs in its own CTest entry";
  testing::ChromiumBrowser browser;
  if (!browser.isInstalled()) GTEST_SKIP() << "chromium is not installed";
  testing::FakeHttpServer site;
  site.on("GET", "/article", testing::FakeResponse::text("<html><body>A page.</body></html>", 200, "text/html"));
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // The space in the folder name makes the command depend on its shell quoting; unquoted, the
  // shell would split the path into two arguments.
  const std::string profile = home.filePath("Kestro profile").toStdString();
  // Borrows a free port number from the system and releases it at once, so that the browser can
  // open it.
  QTcpServer free;
  ASSERT_TRUE(free.listen(QHostAddress::LocalHost, 0));
  const int port = free.serverPort();
  free.close();
  // Debian's chromium, whatever other browser this machine has.
  const std::string command = BrowserBridge::launchCommand(port, profile, [](const std::string& name) {
    return name == "chromium" && !QStandardPaths::findExecutable(QString::fromStdString(name)).isEmpty();
  });
  // The trailing space makes sure that the whole executable name is "chromium" and not the start
  // of a longer one.
  ASSERT_TRUE(command.starts_with("chromium ")) << command;
  ASSERT_TRUE(browser.startCommand(QString::fromStdString(command), {site.url("/article").toString()}))
      << browser.error().toStdString();

  SimWorkspace workspace;
  workspace.activate(SimWorkspace::app("/usr/lib/chromium/chromium", "Chromium", browser.pid()));
  HttpClient http;
  QtScheduler scheduler;
  BrowserBridge bridge(workspace, http, scheduler, [&] { return port; });
  // A matching address shows that the port in the command is the one the bridge reads. Polling
  // covers the time the browser needs to start and load the page.
  EXPECT_TRUE(testing::waitUntil([&] {
    auto tab = testing::runTask(bridge.currentTabURL());
    return std::holds_alternative<TabContext>(tab) && std::get<TabContext>(tab).url == site.url("/article");
  }, std::chrono::seconds(30)));
  // The folder exists under its full name, space included, so the quoted argument reached the
  // browser in one piece.
  EXPECT_TRUE(QFileInfo(QString::fromStdString(profile)).isDir()) << "the browser's own profile was not made";
}

}  // namespace
}  // namespace kestro
