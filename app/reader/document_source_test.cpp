/*
 * Runs `DocumentSource::resolve` against a simulated desktop, a local HTTP server and a fake
 * DevTools endpoint, and compares each outcome as the one line of text that `describe` makes of
 * it. The fixture lowers the PDF limit to 1024 bytes, so small files can stand on either side of
 * it. Within a test the simulated state is changed step by step, and later expectations build on
 * what earlier lines left behind. The last test uses a real Chromium, real processes and the
 * system PDF reader instead, and is skipped unless an environment variable asks for it.
 */
#include "app/reader/document_source.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/automation/browser_bridge.h"
#include "app/base/scheduler.h"
#include "app/net/http_client.h"
#include "app/reader/window_text_reader.h"
#include "app/testing/chromium_browser.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_dev_tools.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/resource_meter.h"
#include "app/testing/test_pdf.h"
#include "platform/open_documents.h"
#include "platform/pdf_reader.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_open_documents.h"
#include "platform/sim/sim_pdf_reader.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using platform::SimAXNode;
using platform::SimWorkspace;
using testing::FakeResponse;
using Resolved = DocumentSource::Resolved;

const platform::RunningApplication kChromium = SimWorkspace::app("/usr/lib/chromium/chromium", "Chromium", 77);
// The process id 42 ties the simulations together: the accessibility tree and the open files below
// are registered under the same number.
const platform::RunningApplication kFiles = SimWorkspace::app("/usr/bin/files", "Files", 42);
// These 19 bytes are what the expected "pdf of 19 bytes" lines count.
const std::string kPdf = "%PDF-sim the report";

// A PDF is reduced to its size and source name, so a test that cares about the bytes has to
// compare them itself. After the three `get_if` checks a `Failure` is the one alternative left,
// which makes the plain `std::get` sound.
std::string describe(const Resolved& r) {
  if (const auto* a = std::get_if<DocumentSource::HtmlArticle>(&r))
    return "article " + a->url.toString().toStdString() + " in " + a->browserLabel;
  if (const auto* p = std::get_if<DocumentSource::Pdf>(&r)) return "pdf of " + std::to_string(p->data.size()) + " bytes from " + p->sourceName;
  if (const auto* w = std::get_if<DocumentSource::WindowText>(&r)) return "text from " + w->sourceName + ": " + w->text;
  return "failure: " + std::get<DocumentSource::Failure>(r).message;
}

class DocumentSourceTest : public ::testing::Test {
 protected:
  // Tasks, timers and sockets need a Qt application object, and this runs before the first fixture
  // and its members are built.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  void SetUp() override {
    // The simulated reader opens the contents registered with it. The other bodies and files here
    // are not registered, so they count as unreadable unless an earlier check stops them.
    pdfs.add(kPdf, {"Page text"});
    // The upper-case suffix shows that the PDF test ignores case: treated as an article, this
    // address would never produce a 404.
    site.on("GET", "/report.PDF", FakeResponse::text("gone", 404));
    site.on("GET", "/page.pdf", FakeResponse::text("<html><body>Not a PDF</body></html>", 200, "text/html"));
    site.on("GET", "/good.pdf", FakeResponse::text(kPdf, 200, "application/pdf"));
    site.on("GET", "/huge.pdf", FakeResponse::text(std::string(2048, 'x'), 200, "application/pdf"));
    // Each piece of 700 bytes fits under the limit of 1024, but together they make 1400, so the
    // bound has to hold for the running total and not for a single piece.
    site.on("GET", "/streamed.pdf", FakeResponse::streamed({{std::string(700, 'x')}, {std::string(700, 'x')}}, 200,
                                                           "application/pdf"));
    ASSERT_TRUE(folder.isValid());
    write("open.pdf", kPdf);
    write("damaged.pdf", "%PDF-1.4 broken");
    // Oversized and also unknown to the reader: the answer "too large" shows that size is checked
    // before the content.
    write("big.pdf", std::string(2048, 'x'));
    write("notes.txt", "plain text");
  }
  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // helper returns.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string path(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }
  QUrl url(const std::string& pathAndQuery) const { return site.url(pathAndQuery); }
  // Drives the coroutine on the event loop until it finishes, so tests can treat it as an ordinary
  // call.
  Resolved resolve(std::optional<QUrl> address = std::nullopt) { return testing::runTask(source.resolve(std::move(address))); }

  // The order of these members matters: `browser`, `windowText` and `source` take references to
  // members declared above them, so those must be built earlier and destroyed later.
  QTemporaryDir folder;
  testing::FakeHttpServer site;
  testing::FakeDevTools devtools;
  SimWorkspace workspace;
  HttpClient http;
  QtScheduler scheduler;
  BrowserBridge browser{workspace, http, scheduler, [this] { return devtools.port(); }};
  platform::SimAccessibility ax;
  platform::SimOpenDocuments openDocuments;
  platform::SimPdfReader pdfs;
  WindowTextReader windowText{ax, workspace};
  // The closing 1024 is `maxPdfBytes`; the private places keep their default for this process.
  DocumentSource source{{browser, workspace, ax, openDocuments, pdfs, http, windowText, 1024}};
};

TEST_F(DocumentSourceTest, AnAddressGivenIsDownloadedOrOpenedInTheBrowser) {
  struct Case {
    const char* name;
    QUrl address;
    std::vector<platform::RunningApplication> running;
    std::string resolved;
  };
  const std::vector<Case> cases = {
      {"a .PDF that is gone", url("/report.PDF"), {},
       "failure: Couldn't download that PDF (HTTP 404). Open it in your PDF viewer and try again."},
      {"an HTML page behind a .pdf", url("/page.pdf"), {},
       "failure: That link didn't return a readable PDF. Open it in your PDF viewer, then try again."},
      {"a PDF", url("/good.pdf"), {}, "pdf of 19 bytes from 127.0.0.1"},
      {"a PDF over the limit", url("/huge.pdf"), {}, "failure: That PDF is too large to read (over 100 MB)."},
      {"a streamed PDF over the limit", url("/streamed.pdf"), {}, "failure: That PDF is too large to read (over 100 MB)."},
      {"nobody listens", QUrl("http://127.0.0.1:1/x.pdf"), {},
       "failure: Couldn't download that PDF — open it in your PDF viewer or make sure it's a public link."},
      {"a local file is no web link", QUrl("file:///tmp/x.pdf"), {}, "failure: 'file:///tmp/x.pdf' isn't a valid web PDF link."},
      {"an article, no browser running", QUrl("https://example.com/story"), {},
       "article https://example.com/story in Google Chrome"},
      {"an article, Chromium running", QUrl("https://example.com/story"), {kFiles, kChromium},
       "article https://example.com/story in Chromium"},
  };
  // A browser with another page open stands in front throughout, so a given address that slipped
  // through to step 2 would show up as an article at `elsewhere.example`.
  workspace.activate(kChromium);
  devtools.list = "[" + testing::FakeDevTools::page("https://elsewhere.example/") + "]";
  for (const Case& c : cases) {
    // The running applications decide the article's browser label: with none it is "Google
    // Chrome", with Chromium among them it is "Chromium".
    workspace.setRunning(c.running);
    EXPECT_EQ(describe(resolve(c.address)), c.resolved) << c.name;
  }
  EXPECT_EQ(devtools.listRequests, 0) << "an address given never asks the browser";
  // The table compares sizes alone; this checks that the downloaded bytes arrive unchanged.
  EXPECT_EQ(std::get<DocumentSource::Pdf>(resolve(url("/good.pdf"))).data, kPdf);
}

// A web PDF far larger than its bound (500 MB, whatever its framing or encoding), or whose head
// never ends, is refused as too large, and one that never comes whole fails at the deadline. The
// body is held in storage sized once by its bound: a download cut at a 48 MiB bound costs little
// more than that, never the copies of a body grown by appending.
TEST_F(DocumentSourceTest, AHostilePdfAddressIsRefusedAndCostsNoMoreThanItsBound) {
  // 48 shifted left by 20 bits is 50,331,648 bytes, or 48 MiB.
  constexpr std::size_t kBound = std::size_t{48} << 20;
  // `downloadPDF` sets its own deadline of five minutes, which a caller can't change, so the
  // shorter one comes in through the client.
  HttpClient impatient({.longestDeadline = testing::kHostileDeadline});
  DocumentSource bounded{{browser, workspace, ax, openDocuments, pdfs, http, windowText, kBound}};
  DocumentSource hurried{{browser, workspace, ax, openDocuments, pdfs, impatient, windowText, kBound}};
  for (const testing::HostileAnswer& hostile : testing::hostileAnswers("%PDF-1.4 a report ")) {
    // The path stays the same from round to round, and each round supplies its own answer just
    // before asking for it.
    site.once("GET", "/hostile.pdf", hostile.response);
    testing::ResourceMeter meter;
    // Answers whose harm is time go to the source with the impatient client and must fail at its
    // deadline; the others go to the patient one and must fail on size.
    const bool slow = hostile.harm == testing::HostileAnswer::Harm::time;
    // A sanitized build, several times slower, is given the time a bound's worth takes.
    const Resolved resolved =
        testing::runTask((slow ? hurried : bounded).resolve(url("/hostile.pdf")),
                         testing::kSanitizerAllocator ? std::chrono::milliseconds(180000) : testing::kDefaultWaitLimit);
    EXPECT_EQ(describe(resolved),
              slow ? "failure: Couldn't download that PDF \u2014 open it in your PDF viewer or make sure it's a public link."
                   : "failure: That PDF is too large to read (over 100 MB).")
        << hostile.name;
    // The sentence alone would not prove the bound: a download that first took in the whole body
    // and then refused it would read the same.
    EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound)) << hostile.name;
    EXPECT_LT(meter.longestStall(), testing::kHostileStallBound) << hostile.name;
  }
}

TEST_F(DocumentSourceTest, TheTabOfTheBrowserInFront) {
  workspace.activate(kChromium);
  // Chromium shows a file from disk under a `file:` address, so the path is turned into one.
  const std::string localPdf = QUrl::fromLocalFile(QString::fromStdString(path("open.pdf"))).toString().toStdString();
  struct Case {
    const char* name;
    std::string tab;
    std::string resolved;
  };
  const std::vector<Case> cases = {
      {"a web article", "https://example.com/story", "article https://example.com/story in Chromium"},
      {"a local PDF", localPdf, "pdf of 19 bytes from Chromium"},
      {"a web PDF", url("/good.pdf").toString().toStdString(), "pdf of 19 bytes from Chromium"},
      {"a web PDF that is gone", url("/report.PDF").toString().toStdString(),
       "failure: Couldn't download that PDF (HTTP 404). Open it in your PDF viewer and try again."},
      {"the browser's own page falls through", "chrome://version",
       "failure: I couldn't read any text from Chromium. Bring the window with the text you want to the front and try "
       "again."},
  };
  for (const Case& c : cases) {
    devtools.list = "[" + testing::FakeDevTools::page(c.tab) + "]";
    EXPECT_EQ(describe(resolve()), c.resolved) << c.name;
  }
}

TEST_F(DocumentSourceTest, TheApplicationInFrontAndItsWindow) {
  // Files is not a supported browser, so the tab step is passed over and the search starts with
  // the application's own document.
  workspace.activate(kFiles);
  auto app = ax.addApplication(42);
  auto window = app->add(SimAXNode::make("AXWindow", "Viewer"));
  // The lookup asks the application for its focused window, so the window has to be named as such
  // besides being added to the tree.
  app->focusedWindow = window;
  const std::string failure =
      "failure: I couldn't read any text from Files. Bring the window with the text you want to the front and try again.";

  window->document = QUrl::fromLocalFile(QString::fromStdString(path("open.pdf"))).toString().toStdString();
  EXPECT_EQ(describe(resolve()), "pdf of 19 bytes from Files") << "the window's document address";
  window->document = path("open.pdf");
  EXPECT_EQ(describe(resolve()), "pdf of 19 bytes from Files") << "a bare path";

  // This document stays set for the rest of the test. As it is no PDF, the expectations below get
  // past it to the files the process holds and, later, to the window's text.
  window->document = path("notes.txt");
  EXPECT_EQ(describe(resolve()), failure) << "a document that is no PDF";
  openDocuments.set(42, {path("open.pdf")});
  EXPECT_EQ(describe(resolve()), "pdf of 19 bytes from Files") << "the PDF the process holds";
  // From here on a PDF is found but can't be used. Its own sentence must come back, not the
  // general one about the window's text, since a found PDF ends the search.
  openDocuments.set(42, {path("damaged.pdf")});
  EXPECT_EQ(describe(resolve()),
            "failure: Couldn't read that PDF (it may be damaged). Try reopening it in your PDF viewer.");
  openDocuments.set(42, {path("big.pdf")});
  EXPECT_EQ(describe(resolve()), "failure: That PDF is too large to read (over 100 MB).");
  // No file of this name was written, which stands for a PDF deleted while its viewer still names
  // it.
  openDocuments.set(42, {path("removed.pdf")});
  EXPECT_EQ(describe(resolve()), "failure: Couldn't read the open PDF file — try reopening it in your PDF viewer.");
  // A private file is never read, also behind a link with an ordinary name.
  DocumentSource guarded{{browser, workspace, ax, openDocuments, pdfs, http, windowText, 1024,
                          {folder.path().toStdString(), {}, {}, {}}}};
  // `guarded` takes the temporary folder as the home folder, so this `.ssh` is the user's own in
  // its eyes.
  ASSERT_TRUE(QDir(folder.path()).mkpath(".ssh"));
  write(".ssh/key.pdf", kPdf);
  // Neither the name nor the folder of the link gives anything away; the refusal has to come from
  // the real location.
  std::filesystem::create_symlink(path(".ssh/key.pdf"), path("shared.pdf"));
  openDocuments.set(42, {path("shared.pdf")});
  EXPECT_EQ(describe(testing::runTask(guarded.resolve(std::nullopt))),
            "failure: Kestro won't read that PDF \u2014 " + PrivateFiles::reason(PrivateFiles::Kind::credentials) + ".");
  // Nor anything hidden in the home folder that no list names, however it is reached; an
  // ordinary PDF of the home is read.
  const std::string hidden =
      "failure: Kestro won't read that PDF \u2014 " + PrivateFiles::reason(PrivateFiles::Kind::hidden) + ".";
  ASSERT_TRUE(QDir(folder.path()).mkpath(".config/tool/statements"));
  // `cfg` itself is an ordinary folder; it turns hidden only by way of the link `.cfg` made below.
  ASSERT_TRUE(QDir(folder.path()).mkpath("cfg"));
  write(".config/tool/statements/bank.pdf", kPdf);
  write("cfg/token.pdf", kPdf);
  // The two links test opposite directions: `statement.pdf` is a plain name for a hidden file,
  // while `.cfg/token.pdf` is a hidden name for a file that really lives in `cfg`. Judging one of
  // the two paths alone would let one of them through.
  std::filesystem::create_symlink(path(".config/tool/statements/bank.pdf"), path("statement.pdf"));
  std::filesystem::create_directory_symlink(path("cfg"), path(".cfg"));
  for (const char* name : {".config/tool/statements/bank.pdf", "statement.pdf", ".cfg/token.pdf"}) {
    openDocuments.set(42, {path(name)});
    EXPECT_EQ(describe(testing::runTask(guarded.resolve(std::nullopt))), hidden) << name;
  }
  // The counter-check: the same guard still reads an ordinary PDF in that home, so the refusals
  // above don't come from refusing everything.
  openDocuments.set(42, {path("open.pdf")});
  EXPECT_EQ(describe(testing::runTask(guarded.resolve(std::nullopt))), "pdf of 19 bytes from Files");

  // With no file held and a document that is no PDF, the window's text is the one source left.
  openDocuments.set(42, {});
  auto line = window->add(SimAXNode::make("AXStaticText"));
  line->value = std::string("A paragraph of the window that is long enough to read.");
  EXPECT_EQ(describe(resolve()), "text from Files: A paragraph of the window that is long enough to read.");
  // This takes away the window's text as well. The sentence still names Files, because the name
  // comes from the workspace and not from accessibility.
  ax.setTrusted(false);
  EXPECT_EQ(describe(resolve()), failure) << "without accessibility";
  workspace.activate(std::nullopt);
  EXPECT_EQ(describe(resolve()),
            "failure: I couldn't read any text from this app. Bring the window with the text you want to the front and "
            "try again.");
}

// Headless Chromium reading pages of a fake site and a PDF that Qt's writer made; a child
// process holding another PDF open, read through /proc; PDFs opened by poppler.
TEST(DocumentSourceOnChromium, ResolvesWhatTheRealBrowserAndProcessShow) {
  if (!qEnvironmentVariableIsSet("KESTRO_REAL_CHROMIUM")) GTEST_SKIP() << "runs in its own CTest entry";
  testing::ChromiumBrowser chromium;
  if (!chromium.isInstalled()) GTEST_SKIP() << "chromium is not installed";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QByteArray pdf = testing::textPdf({"Solar panels convert sunlight into electricity."});
  const QString pdfPath = folder.filePath("paper.pdf");
  {
    // The inner block closes the file, and so flushes it, before the browser is sent to read it.
    QFile file(pdfPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
  }
  testing::FakeHttpServer site;
  site.on("GET", "/article", FakeResponse::text("<html><body><p>An article.</p></body></html>", 200, "text/html"));
  site.on("GET", "/paper.pdf", FakeResponse::text(pdf.toStdString(), 200, "application/pdf"));
  ASSERT_TRUE(chromium.start({site.url("/article").toString()})) << chromium.error().toStdString();

  SimWorkspace workspace;
  // The simulated workspace reports the headless browser as the application in front. The real
  // process id matters, as the system's open-file lookup goes by it.
  workspace.activate(SimWorkspace::app("/usr/lib/chromium/chromium", "Chromium", chromium.pid()));
  HttpClient http;
  QtScheduler scheduler;
  BrowserBridge browser(workspace, http, scheduler, [&] { return chromium.devToolsPort(); });
  // Left empty, so neither a focused document nor window text can answer in place of the browser
  // or the process.
  platform::SimAccessibility ax;
  auto openDocuments = platform::makeSystemOpenDocuments();
  auto pdfs = platform::makeSystemPdfReader();
  WindowTextReader windowText(ax, workspace);
  // No limit is passed, so the default of 100 MB applies here.
  DocumentSource source({browser, workspace, ax, *openDocuments, *pdfs, http, windowText});
  auto resolved = [&] { return describe(testing::runTask(source.resolve(std::nullopt))); };

  const std::string article = "article " + site.url("/article").toString().toStdString() + " in Chromium";
  // The page loads in its own time, so the question is repeated for up to 20 seconds. On failure
  // the message shows what `resolve` answers at that point.
  ASSERT_TRUE(testing::waitUntil([&] { return resolved() == article; }, std::chrono::seconds(20))) << resolved();

  const std::string fromChromium = "pdf of " + std::to_string(pdf.size()) + " bytes from Chromium";
  // Pages cannot open local files or the browser's own pages: a new tab takes the address and
  // the tabs before it close, over DevTools.
  auto go = [&](const QString& address) {
    const QString devtools = "http://127.0.0.1:" + QString::number(chromium.devToolsPort());
    // The tabs are listed before the new one opens, so the new one is not among those closed.
    // Opening first also means the browser is never left without a page.
    const HttpResponse before = testing::runTask(http.send({.url = QUrl(devtools + "/json/list")}));
    // Chromium's `/json/new` endpoint expects PUT.
    testing::runTask(http.send({.url = QUrl(devtools + "/json/new?" + address), .method = "PUT"}));
    for (const auto& target : nlohmann::json::parse(before.body))
      if (target.value("type", "") == "page")
        testing::runTask(http.send({.url = QUrl(devtools + "/json/close/" + QString::fromStdString(target["id"]))}));
  };
  go(QUrl::fromLocalFile(pdfPath).toString());
  EXPECT_TRUE(testing::waitUntil([&] { return resolved() == fromChromium; }, std::chrono::seconds(20))) << resolved();

  // The browser's own page yields nothing, and the PDF shown a moment ago must no longer be
  // reported either.
  go("chrome://version");
  const std::string nothing =
      "failure: I couldn't read any text from Chromium. Bring the window with the text you want to the front and try "
      "again.";
  EXPECT_TRUE(testing::waitUntil([&] { return resolved() == nothing; }, std::chrono::seconds(20))) << resolved();

  // Served: the explicit address is downloaded and opened by poppler.
  EXPECT_EQ(describe(testing::runTask(source.resolve(site.url("/paper.pdf")))),
            "pdf of " + std::to_string(pdf.size()) + " bytes from 127.0.0.1");

  // A viewer that holds the PDF open.
  QProcess viewer;
  // The shell receives the PDF's path as `$0` and opens it on descriptor 3. It prints "ready"
  // after the open, so waiting for that output guarantees the file is held before the process is
  // examined.
  viewer.start("/bin/sh", {"-c", "exec 3<\"$0\"; echo ready; sleep 60; :", pdfPath});
  ASSERT_TRUE(viewer.waitForReadyRead(10000));
  workspace.activate(SimWorkspace::app("/usr/bin/viewer", "Viewer", viewer.processId()));
  EXPECT_EQ(resolved(), "pdf of " + std::to_string(pdf.size()) + " bytes from Viewer");
  // Ends the viewer now instead of waiting out its 60 seconds of sleep.
  viewer.kill();
  viewer.waitForFinished(5000);
}

}  // namespace
}  // namespace kestro
