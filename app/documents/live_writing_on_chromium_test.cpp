// Live writing against real peers on a private X desktop (registered as
// documents_app_live_writing; the ordinary offscreen run skips it): Debian's chromium with its
// window on the desktop and its pages on the accessibility bus, an online editor of our own
// served on 127.0.0.1 whose paste handler puts a pasted picture at the caret as an online editor
// does, xdg-open in a throwaway home whose browser is that chromium, the model streaming over the
// fake Messages API, XTest keys, the X clipboard, and the page read back over DevTools.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "app/automation/ax_controller.h"
#include "app/automation/browser_bridge.h"
#include "app/automation/doc_focus.h"
#include "app/automation/human_typing_engine.h"
#include "app/automation/input_engines.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/documents/doc_composer.h"
#include "app/documents/doc_figure_inserter.h"
#include "app/documents/doc_writing_lane.h"
#include "app/documents/figure_fetcher.h"
#include "app/llm/llm_test_support.h"
#include "app/settings/spend_ledger_store.h"
#include "app/testing/chromium_browser.h"
#include "app/testing/desktop_home.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/x11_session.h"
#include "core/testing/source_folders.h"
#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/input_events.h"
#include "platform/pointer.h"
#include "platform/screens.h"
#include "platform/workspace.h"

namespace kestro {
namespace {

using testing::FakeMessagesApi;
using testing::FakeResponse;
using testing::SseScript;
using testing::waitUntil;

// The editor: one editable area filling the window, which takes the caret when the document
// opens, as online editors do. A pasted PNG becomes a picture at the caret (the clipboard's file,
// read as a data address); the rest of a paste is left to the browser.
constexpr const char* kEditorPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Untitled document</title>
<style>
  body { margin: 0; font: 18px/1.5 sans-serif; background: #f1f3f4; }
  #page { margin: 24px auto; width: 880px; min-height: 92vh; padding: 40px 56px; background: white;
          box-sizing: border-box; outline: none; }
  #page img { display: block; width: 600px; height: auto; }
</style></head>
<body><div id="page" contenteditable="true"></div>
<script>
  const page = document.getElementById('page');
  page.focus();
  page.addEventListener('paste', event => {
    const item = Array.from(event.clipboardData.items).find(i => i.type === 'image/png');
    if (!item) return;
    event.preventDefault();
    const reader = new FileReader();
    reader.onload = () => document.execCommand('insertImage', false, reader.result);
    reader.readAsDataURL(item.getAsFile());
  });
</script></body></html>)";

// Whether the window of process `pid` becomes the active one (a browser's first window can take
// long to map on a busy machine).
bool becomesActive(platform::Workspace& workspace, qint64 pid) {
  return waitUntil([&] {
    const auto front = workspace.frontmostApplication();
    return front && front->pid == pid;
  }, std::chrono::seconds(40));
}

// 150 characters, then the chart the model asks for.
constexpr std::string_view kPiece =
    "Tides rise and fall twice a day as the moon and the sun pull on the ocean. Spring tides come at new and "
    "full moon, when both pull along the same line.";
constexpr std::string_view kMarker =
    "[[FIGURE: kind=bar; title=Tidal range by day; labels=Mon,Tue,Wed,Thu; values=2.1,3.4,4.2,3.0; "
    "caption=Figure 1: Tidal range over four days]]";

TEST(LiveWritingOnChromium, ANewDocumentOpensAndThePieceAndItsChartAreTypedIn) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  ASSERT_EQ(kPiece.size(), 150u);
  testing::ChromiumBrowser chromium;
  if (!chromium.isInstalled()) GTEST_SKIP() << "chromium is not installed";
  if (!testing::DesktopHome::toolsPresent()) GTEST_SKIP() << "xdg-open and gio are needed to open the document";

  testing::LLMRig rig;  // the application, the model over the fake Messages API, the user's own key
  rig.useOwnKey();
  rig.api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart().textBlock(0, {kPiece.substr(0, 60), kPiece.substr(60), kMarker}).end()));

  testing::FakeHttpServer site;
  site.on("GET", "/start", FakeResponse::text("<html><head><title>Start</title></head><body>Start</body></html>", 200,
                                              "text/html; charset=utf-8"));
  // A new document is made and its editor opened, as the online editor's "create" address does.
  site.on("GET", "/document/create", FakeResponse::redirect("/document/d/t1/edit"));
  site.on("GET", "/document/d/t1/edit", FakeResponse::text(kEditorPage, 200, "text/html; charset=utf-8"));
  ASSERT_TRUE(chromium.start({site.url("/start").toString()}, {.headless = false, .accessibility = true}))
      << chromium.error().toStdString();

  // The desktop's browser for web addresses is this chromium: xdg-open hands the address to it.
  const std::string display = std::getenv("DISPLAY");
  testing::DesktopHome desktop;
  ::setenv("DISPLAY", display.c_str(), 1);
  std::ofstream(desktop.path() / ".local/share/applications/test-chromium.desktop")
      << "[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium --no-sandbox --user-data-dir="
      << chromium.profilePath().toStdString()
      << " %U\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n";
  desktop.setDefault({"x-scheme-handler/http", "x-scheme-handler/https", "text/html"}, "test-chromium");

  auto screens = platform::makeSystemScreens();
  auto accessibility = platform::makeSystemAccessibility(screens.get());
  auto workspace = platform::makeSystemWorkspace();
  auto input = platform::makeSystemInputEvents(screens.get());
  auto pointer = platform::makeSystemPointer(screens.get());
  auto clipboard = platform::makeQtClipboard();
  ASSERT_TRUE(accessibility->isTrusted()) << "the accessibility bus does not answer";
  ASSERT_TRUE(becomesActive(*workspace, chromium.pid())) << "chromium's window never became the active one";

  QtScheduler scheduler;
  HttpClient http;
  BrowserBridge browser(*workspace, http, scheduler, [&] { return chromium.devToolsPort(); });
  HumanTypingEngine typing({*input, *accessibility, *workspace, scheduler, {}, 0});
  AXController ax(*accessibility, *workspace);
  ClickEngine clicks(*input, *pointer, scheduler);
  auto tabAddress = [&browser](double within) { return browser.currentTabURLStringBounded(within); };
  const std::string editorHost = "127.0.0.1:" + std::to_string(site.port());
  CaretPlacement caret({*accessibility, *workspace, typing, ax, clicks, scheduler, {}, tabAddress, 0, editorHost});
  SpendLedgerStore spend(rig.home.path() / "spend-ledger.json", rig.clock);
  DocComposer composer({rig.service, rig.settings, spend, rig.clock});
  FigureFetcher fetcher(http, site.url("/w/api.php"));
  DocFigureInserter figures({typing, *clipboard, fetcher, scheduler});
  std::vector<std::string> progress;
  DocWritingLane::Services services{*workspace, typing, caret, composer, figures, scheduler, Clock::system(),
                                    tabAddress, {}, {},
                                    [&] { return [&](const std::string& line) { progress.push_back(line); }; }, {}};
  services.newDocumentURL = site.url("/document/create").toString().toStdString();
  services.editorHost = editorHost;
  // A quicker hand than a person's, with its typos and rewrites: the test stays short.
  services.basePace.meanKeyDelay = 0.03;
  services.basePace.stdDevKeyDelay = 0.01;
  DocWritingLane lane(std::move(services));

  // What the user had copied comes back once the chart has been pasted.
  ASSERT_TRUE(clipboard->setText("the user\u2019s own words"));
  ToolCall call("c1", "write_in_doc", {{"brief", "a short note on tides"}, {"figures", "yes"}}, {}, std::nullopt);
  const ToolExecutionResult result = testing::runTask(lane.run(std::move(call)), std::chrono::seconds(120));
  const std::string address = site.url("/document/d/t1/edit").toString().toStdString();
  EXPECT_TRUE(result.success) << result.humanMessage;
  // The piece and the line break the chart starts on.
  EXPECT_EQ(result.humanMessage.rfind("Typed 151 characters (~32 words) into a new Google Doc \u2014 " + address, 0), 0u)
      << result.humanMessage;
  EXPECT_NE(result.humanMessage.find("\u2014 figures: 1 inserted of 1 planned (bar figure inserted (Figure 1: Tidal range "
                                     "over four days))"),
            std::string::npos)
      << result.humanMessage;
  EXPECT_EQ(rig.api.messageRequests().size(), 1u);
  EXPECT_EQ(clipboard->text(), "the user\u2019s own words");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), "Opening a new Google Doc\u2026");

  // The page as the browser holds it: the piece, then one picture of the chart, then its caption.
  const auto read = [&](const std::string& script) {
    const auto answer = testing::runTask(browser.executeJavaScript(script, "Chromium"));
    const auto* text = std::get_if<std::string>(&answer);
    return text ? *text : std::string("(not read)");
  };
  const auto page = nlohmann::json::parse(read(R"((() => {
    const page = document.getElementById('page');
    const images = page.querySelectorAll('img');
    const before = document.createRange();
    before.setStart(page, 0);
    const after = document.createRange();
    after.setEnd(page, page.childNodes.length);
    if (images.length) { before.setEndBefore(images[0]); after.setStartAfter(images[0]); }
    return JSON.stringify({url: location.href, text: page.innerText, images: images.length,
                           width: images.length ? images[0].naturalWidth : 0,
                           height: images.length ? images[0].naturalHeight : 0,
                           before: before.toString(), after: after.toString().trim()});
  })())"),
                                               nullptr, false);
  ASSERT_FALSE(page.is_discarded()) << read("document.getElementById('page').innerHTML");
  EXPECT_EQ(page["url"], address);
  EXPECT_EQ(page["before"], kPiece);
  EXPECT_EQ(page["text"].get<std::string>().rfind(std::string(kPiece) + "\n", 0), 0u) << page["text"];
  EXPECT_EQ(page["images"], 1);
  EXPECT_EQ(page["width"], 1200);
  EXPECT_EQ(page["height"], 680);
  EXPECT_EQ(page["after"], "Figure 1: Tidal range over four days");

  // What the user sees.
  const QString shot = QString::fromStdString((testing::picturesFolder() / "live-writing-on-chromium.png").string());
  EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(shot));
  RecordProperty("screenshot", shot.toStdString());
}

// A page that only holds the focus itself, with nothing editable in it: the accessibility bus
// shows the page as focused, and the typist refuses it rather than sending keys that land nowhere
// and calling them typed.
TEST(LiveWritingOnChromium, APageWithNothingEditableInFocusIsNotTypedInto) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::ChromiumBrowser chromium;
  if (!chromium.isInstalled()) GTEST_SKIP() << "chromium is not installed";
  testing::FakeHttpServer site;
  site.on("GET", "/tides", FakeResponse::text("<html><head><title>Tide tables</title></head><body><p>High water at "
                                              "06:12.</p></body></html>",
                                              200, "text/html; charset=utf-8"));
  ASSERT_TRUE(chromium.start({site.url("/tides").toString()}, {.headless = false, .accessibility = true}))
      << chromium.error().toStdString();
  auto screens = platform::makeSystemScreens();
  auto accessibility = platform::makeSystemAccessibility(screens.get());
  auto workspace = platform::makeSystemWorkspace();
  auto input = platform::makeSystemInputEvents(screens.get());
  ASSERT_TRUE(accessibility->isTrusted()) << "the accessibility bus does not answer";
  ASSERT_TRUE(becomesActive(*workspace, chromium.pid())) << "chromium's window never became the active one";

  QtScheduler scheduler;
  HumanTypingEngine typing({*input, *accessibility, *workspace, scheduler, {}, 0});
  std::optional<std::string> role;
  ASSERT_TRUE(waitUntil([&] {
    const auto focus = typing.focusInfo();
    role = focus ? focus->role : std::nullopt;
    return role == "AXWebArea";
  }, std::chrono::seconds(40))) << "the page never showed as focused: " << role.value_or("(nothing)");
  const HumanTypingEngine::Outcome outcome =
      testing::runTask(typing.type("hello", {TypingRhythm::Pace{}, 100, true}), std::chrono::seconds(30));
  EXPECT_EQ(outcome.kind, HumanTypingEngine::Outcome::Kind::failed);
  EXPECT_EQ(std::optional<std::string>(outcome.message), HumanTypingEngine::preflightVerdict("AXWebArea"));
}

}  // namespace
}  // namespace kestro
