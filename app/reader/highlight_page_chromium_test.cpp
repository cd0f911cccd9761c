// The page scripts of the highlight in Debian's headless chromium, on pages of a fake site: what
// is marked and what never is, the limits, painting twice, scrolling, and clearing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/automation/browser_bridge.h"
#include "app/base/scheduler.h"
#include "app/net/http_client.h"
#include "app/testing/chromium_browser.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "core/reader/browser_highlight_injector.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

namespace Injector = BrowserHighlightInjector;
using testing::FakeResponse;

std::string articlePage() {
  std::string html =
      "<html><head><title>article</title></head><body>"
      "<nav>tax credit</nav><header>tax credit</header><aside>tax credit</aside>"
      "<div style=\"height:3000px\">spacer</div>"
      "<p id=\"intro\">The tax credit, the tax and a credit.</p>"
      "<p id=\"cheap\">Experts agree that energy is cheap. Un caf\u00E9 au lait.</p>";
  for (int i = 0; i < 10; ++i) html += "<p class=\"rebate\">A rebate paragraph.</p>";
  html +=
      "<figure><figcaption>tax credit</figcaption></figure><table><caption>tax credit</caption></table>"
      "<form><label>tax credit</label></form><cite>tax credit</cite><footer>tax credit</footer>"
      "<script>var s = 'tax credit';</script><div style=\"height:3000px\">end</div></body></html>";
  return html;
}

// Four paragraphs of 25 different words each.
std::string crowdedPage() {
  std::string words;
  for (int w = 0; w < 25; ++w) words += " word" + std::to_string(w);
  std::string html = "<html><head><title>crowded</title></head><body>";
  for (int p = 0; p < 4; ++p) html += "<p>" + words + "</p>";
  return html + "</body></html>";
}

class HighlightOnChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("KESTRO_REAL_CHROMIUM")) GTEST_SKIP() << "runs in its own CTest entry";
    if (!chromium.isInstalled()) GTEST_SKIP() << "chromium is not installed";
    site.on("GET", "/article", FakeResponse::text(articlePage(), 200, "text/html; charset=utf-8"));
    site.on("GET", "/crowded", FakeResponse::text(crowdedPage(), 200, "text/html; charset=utf-8"));
    ASSERT_TRUE(chromium.start({site.url("/article").toString()})) << chromium.error().toStdString();
    workspace.activate(platform::SimWorkspace::app("/usr/lib/chromium/chromium", "Chromium", chromium.pid()));
    ASSERT_TRUE(waitForTitle("article"));
  }

  std::string run(const std::string& script) {
    const BrowserBridge::Result<std::string> answer = testing::runTask(browser.executeJavaScript(script, "Chromium"));
    if (const auto* error = std::get_if<BrowserBridge::TabURLError>(&answer)) return "bridge: " + error->message;
    return std::get<std::string>(answer);
  }
  bool waitForTitle(const std::string& title) {
    return testing::waitUntil([&] { return run("document.readyState + ' ' + document.title") == "complete " + title; },
                              std::chrono::seconds(30));
  }
  Injector::PaintAnswer paint(const std::vector<Injector::PayloadItem>& items) {
    return Injector::readPaintAnswer(run(*Injector::paintScript(items)));
  }
  nlohmann::json marks() {
    return nlohmann::json::parse(run(
        "JSON.stringify({exact: Array.from(document.querySelectorAll('mark.kestro-exact')).map(m => m.textContent),"
        "related: Array.from(document.querySelectorAll('mark.kestro-related')).map(m => m.textContent),"
        "styles: document.querySelectorAll('#kestro-reader-style').length,"
        "outside: document.querySelectorAll('nav mark, header mark, aside mark, figcaption mark, caption mark, form mark,"
        " cite mark, footer mark').length,"
        "script: document.querySelector('script').textContent})"));
  }

  testing::ChromiumBrowser chromium;
  testing::FakeHttpServer site;
  platform::SimWorkspace workspace;
  HttpClient http;
  QtScheduler scheduler;
  BrowserBridge browser{workspace, http, scheduler, [this] { return chromium.devToolsPort(); }};
};

TEST_F(HighlightOnChromium, MarksTheArticleOnlyWhereItReads) {
  const ReaderAnalysis analysis{{"tax", "tax credit", "energy is cheap.", "Cafe"},
                                {{"credit", std::nullopt, "r"}, {"rebate", std::nullopt, "r"}},
                                std::nullopt};
  // "Cafe" is written without its accent: the page's "café" is not that text, so only phrases
  // as written are painted; the accented phrase itself is.
  std::vector<Injector::PayloadItem> items = Injector::phraseItems(analysis, "caf\u00E9");
  EXPECT_EQ(paint(items), (Injector::PaintAnswer{Injector::PaintCount{9}}));
  nlohmann::json found = marks();
  // One exact mark for "tax credit", not an exact and a related one; the phrase ending in a full
  // stop and the accented word are marked; ten rebates give four marks.
  EXPECT_EQ(found["exact"], (nlohmann::json{"tax credit", "tax", "energy is cheap.", "caf\u00E9"}));
  EXPECT_EQ(found["related"], (nlohmann::json{"credit", "rebate", "rebate", "rebate", "rebate"}));
  EXPECT_EQ(found["outside"], 0);
  EXPECT_EQ(found["script"], "var s = 'tax credit';");
  EXPECT_EQ(found["styles"], 1);
  // Scrolled to the first mark, below the spacer.
  EXPECT_TRUE(testing::waitUntil([&] { return std::stoi(run("String(Math.round(window.scrollY))")) > 1000; },
                                 std::chrono::seconds(10)));

  // Painting again leaves one set of marks and one style element.
  EXPECT_EQ(paint(items), (Injector::PaintAnswer{Injector::PaintCount{9}}));
  EXPECT_EQ(marks(), found);
  EXPECT_EQ(run("document.getElementById('intro').textContent"), "The tax credit, the tax and a credit.");

  // Clearing removes the marks and the style, and a page without marks clears too.
  for (int round = 0; round < 2; ++round) {
    const std::string cleared = run(Injector::clearScript());
    EXPECT_TRUE(Injector::ranInPage(cleared));
    EXPECT_EQ(nlohmann::json::parse(cleared), (nlohmann::json{{"ok", true}}));
    found = marks();
    EXPECT_TRUE(found["exact"].empty());
    EXPECT_TRUE(found["related"].empty());
    EXPECT_EQ(found["styles"], 0);
  }
  EXPECT_EQ(run("document.getElementById('intro').childNodes.length"), "1");
}

TEST_F(HighlightOnChromium, StopsTakingParagraphsAtSixtyMarks) {
  run("location.assign('" + site.url("/crowded").toString().toStdString() + "'); 'going'");
  ASSERT_TRUE(waitForTitle("crowded"));
  std::vector<Injector::PayloadItem> items;
  for (int w = 0; w < 25; ++w) items.push_back({"word" + std::to_string(w), "exact"});
  // Two paragraphs give 50; the third starts under 60 and is marked whole; the fourth is not.
  EXPECT_EQ(paint(items), (Injector::PaintAnswer{Injector::PaintCount{75}}));
  EXPECT_EQ(run("String(document.querySelectorAll('p:nth-of-type(4) mark').length)"), "0");
  EXPECT_EQ(run("String(document.querySelectorAll('p:nth-of-type(3) mark').length)"), "25");
}

}  // namespace
}  // namespace kestro
