/*
 * Turns a given address, or whatever the desktop has in front, into one `Resolved` value.
 * `resolve` is a coroutine that puts its questions in turn and hands a PDF it finds to a loader:
 * `loadLocalPDF` for a path, `downloadPDF` for an address. A loader's answer is final, be it a
 * `Pdf` or a `Failure`; the search moves on only while nothing has been found. Both loaders have
 * the PDF reader open the bytes on a worker thread first, so a `Pdf` carries bytes that reader
 * accepted. The services are held by reference and must outlive a running task.
 */
#include "app/reader/document_source.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "app/automation/browser_bridge.h"
#include "app/net/http_client.h"
#include "app/reader/window_text_reader.h"
#include "core/fs/open_without_links.h"
#include "core/fs/store_file.h"
#include "core/text/text.h"
#include "core/tools/path_safety.h"
#include "platform/accessibility.h"
#include "platform/open_documents.h"
#include "platform/pdf_reader.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

// How long a PDF's download may take in all: up to its bound over a slow line.
constexpr std::chrono::minutes kDownloadDeadline{5};

// Linux has many PDF viewers and no one "Preview": the sentences name the kind.
constexpr std::string_view kUnreadableLocal = "Couldn't read the open PDF file \u2014 try reopening it in your PDF viewer.";
// For a local file that was read but that the PDF reader can't open; `kNotAPdf` is the counterpart
// for a download.
constexpr std::string_view kDamaged = "Couldn't read that PDF (it may be damaged). Try reopening it in your PDF viewer.";
constexpr std::string_view kDownloadFailed =
    "Couldn't download that PDF \u2014 open it in your PDF viewer or make sure it's a public link.";
constexpr std::string_view kNotAPdf = "That link didn't return a readable PDF. Open it in your PDF viewer, then try again.";
constexpr std::string_view kTooLarge = "That PDF is too large to read (over 100 MB).";

// Judges the name alone: `/report.PDF` counts, and a query can't get in the way because addresses
// are passed in as `QUrl::path()`. Whether the bytes are a PDF is settled later by the reader.
bool isPdfPath(const QString& path) { return QFileInfo(path).suffix().toLower() == "pdf"; }
bool isWebScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == "http" || scheme == "https";
}

}  // namespace

QCoro::Task<DocumentSource::Resolved> DocumentSource::resolve(std::optional<QUrl> explicitURL) {
  // 1. The caller's address.
  if (explicitURL) {
    if (isPdfPath(explicitURL->path())) {
      std::string name = explicitURL->host().toStdString();
      if (name.empty()) name = "PDF";
      QUrl url = *explicitURL;
      co_return co_await downloadPDF(std::move(url), std::move(name));
    }
    const std::optional<std::string> preferred = services_.browser.preferredBrowserLabel();
    co_return HtmlArticle{*explicitURL, preferred ? *preferred : std::string("Google Chrome")};
  }

  // 2. The tab of the browser in front.
  if (services_.browser.frontmostBrowserLabel()) {
    // Any scheme is asked for because a PDF opened from disk has a `file:` address. If the query
    // fails, `get_if` yields null and the search goes on with step 3.
    const BrowserBridge::Result<BrowserBridge::TabContext> tab = co_await services_.browser.currentTabURLAnyScheme();
    if (const auto* context = std::get_if<BrowserBridge::TabContext>(&tab)) {
      const QUrl& url = context->url;
      if (!isPdfPath(url.path())) {
        if (isWebScheme(url)) co_return HtmlArticle{url, context->browserName};
      } else if (url.isLocalFile()) {
        co_return co_await loadLocalPDF(url.toLocalFile().toStdString(), context->browserName);
      } else if (isWebScheme(url)) {
        QUrl address = url;
        co_return co_await downloadPDF(std::move(address), context->browserName);
      }
    }
  }

  // 3. The PDF the application in front shows.
  if (std::optional<std::pair<std::string, std::string>> shown = frontmostDocumentPDF())
    co_return co_await loadLocalPDF(std::move(shown->first), std::move(shown->second));

  // 4. The window's text.
  if (std::optional<WindowTextResult> window = services_.windowText.frontmostWindowText())
    co_return WindowText{std::move(window->text), std::move(window->appName)};

  const std::optional<platform::RunningApplication> front = services_.workspace.frontmostApplication();
  const std::string name = front && !front->name.empty() ? front->name : std::string("this app");
  co_return Failure{"I couldn't read any text from " + name +
                    ". Bring the window with the text you want to the front and try again."};
}

std::optional<std::pair<std::string, std::string>> DocumentSource::frontmostDocumentPDF() {
  const std::optional<platform::RunningApplication> front = services_.workspace.frontmostApplication();
  if (!front || front->pid <= 0) return std::nullopt;
  std::string name = front->name.empty() ? std::string("the open app") : front->name;
  // The focused window's document goes first, as the process may hold several PDFs. A document of
  // another type, say `notes.txt`, doesn't end the search: the held files are tried next, and the
  // first of them is taken.
  if (std::optional<std::string> path = axDocumentPath(front->pid); path && isPdfPath(QString::fromStdString(*path)))
    return std::make_pair(std::move(*path), std::move(name));
  const std::vector<std::string> held = services_.openDocuments.pdfFiles(front->pid);
  if (!held.empty()) return std::make_pair(held.front(), std::move(name));
  return std::nullopt;
}

std::optional<std::string> DocumentSource::axDocumentPath(std::int64_t pid) {
  platform::Accessibility& ax = services_.accessibility;
  // Without the accessibility permission this lookup yields nothing, and the caller turns to the
  // files the process holds.
  if (!ax.isTrusted()) return std::nullopt;
  const platform::AXElementRef app = ax.applicationElement(pid);
  if (!app) return std::nullopt;
  ax.setMessagingTimeout(app, 2);
  const platform::AXRead window = ax.attribute(app, platform::AXAttribute::FocusedWindow);
  const auto* element = window.value ? std::get_if<platform::AXElementRef>(&*window.value) : nullptr;
  if (!element || !*element) return std::nullopt;
  const platform::AXRead document = ax.attribute(*element, platform::AXAttribute::Document);
  const auto* text = document.value ? std::get_if<std::string>(&*document.value) : nullptr;
  if (!text || text->empty()) return std::nullopt;
  const QUrl url(QString::fromStdString(*text));
  if (url.isValid() && url.isLocalFile()) return url.toLocalFile().toStdString();
  // Anything else is taken as a path, as the document attribute may name one bare.
  return *text;
}

QCoro::Task<DocumentSource::Resolved> DocumentSource::loadLocalPDF(std::string path, std::string sourceName) {
  // The worker gets copies and this pointer instead of `this`, so the PDF reader has to outlive
  // the job.
  platform::PdfReader* pdfs = &services_.pdfReader;
  const std::size_t limit = services_.maxPdfBytes;
  // Reading and opening a large file must not hold the main thread.
  QFuture<Resolved> loading = QtConcurrent::run([pdfs, limit, places = services_.places, path = std::move(path),
                                                 sourceName = std::move(sourceName)]() -> Resolved {
    // The file read is the file judged: its real location, opened without following links.
    const std::optional<std::string> real = PathSafety::resolvedPath(path, places.home);
    if (!real) return Failure{std::string(kUnreadableLocal)};
    // Both paths are judged: the real one exposes a plain name that links to a private file, the
    // one asked for exposes a hidden name that leads to an ordinary place. This comes before the
    // open, so a refused file's content is not touched.
    if (const std::optional<PrivateFiles::Kind> kind = PrivateFiles::classify(*real, places, path))
      return Failure{"Kestro won't read that PDF \u2014 " + PrivateFiles::reason(*kind) + "."};
    const fs::OpenFile file = fs::openWithoutLinks(*real);
    if (!file) return Failure{std::string(kUnreadableLocal)};
    // Read no further than the limit: a file still growing cannot take more.
    fs::FileRead read = fs::readOpenFile(file.get(), limit);
    if (read.status == fs::ReadStatus::tooLarge) return Failure{std::string(kTooLarge)};
    if (read.status != fs::ReadStatus::ok) return Failure{std::string(kUnreadableLocal)};
    // The page count serves as a test that the bytes open; the number itself is dropped. It has to
    // run before the bytes are moved out.
    if (!pdfs->pageCount(read.bytes)) return Failure{std::string(kDamaged)};
    return Pdf{std::move(read.bytes), sourceName};
  });
  co_return co_await loading;
}

QCoro::Task<DocumentSource::Resolved> DocumentSource::downloadPDF(QUrl url, std::string sourceName) {
  if (!isWebScheme(url))
    co_return Failure{"'" + url.toString().toStdString() + "' isn't a valid web PDF link."};
  HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::milliseconds(static_cast<long long>(kDownloadTimeoutSeconds * 1000));
  request.deadline = kDownloadDeadline;
  request.maxBodyBytes = services_.maxPdfBytes;
  std::unique_ptr<HttpStream> stream = services_.http.open(std::move(request));
  const bool head = co_await stream->head();
  const int status = stream->response().status;
  // Without a head there is no status to judge, so that case is left to the error checks below. An
  // answer outside 200 to 299 is given up before its body is read.
  if (head && (status < 200 || status > 299)) {
    stream->cancel();
    co_return Failure{"Couldn't download that PDF (HTTP " + std::to_string(status) +
                      "). Open it in your PDF viewer and try again."};
  }
  std::string data = co_await stream->rest();
  const HttpErrorKind error = stream->response().error.kind;
  // Size is tested ahead of `!head`: a head that never ends also breaks the bound, and would
  // otherwise be reported as a failed download.
  if (error == HttpErrorKind::bodyTooLarge) co_return Failure{std::string(kTooLarge)};
  if (!head || error != HttpErrorKind::none) co_return Failure{std::string(kDownloadFailed)};
  platform::PdfReader* pdfs = &services_.pdfReader;
  // `data` is borrowed, which spares a copy of up to the whole limit. It lives in this coroutine's
  // frame, so the check must be awaited before `data` is moved or the coroutine returns.
  QFuture<bool> checking = QtConcurrent::run([pdfs, &data] { return pdfs->pageCount(data).has_value(); });
  const bool opens = co_await checking;
  // An HTML page sent with status 200 from a `.pdf` address ends here.
  if (!opens) co_return Failure{std::string(kNotAPdf)};
  co_return Pdf{std::move(data), std::move(sourceName)};
}

}  // namespace kestro
