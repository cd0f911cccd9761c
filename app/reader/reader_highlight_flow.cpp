/*
 * Turns a highlight request into marks over what the user is reading, plus one result for the
 * tool. The query and address are checked, the resolved document picks a route (PDF, window text
 * or web page), and the routes meet in analyzeArticle, which yields the phrases to mark. The web
 * route tries the page itself, then the overlay, then the panel. The ToolCall is moved from step
 * to step into the result returned, so whatever is needed from it must be read before it is handed
 * on.
 */
#include "app/reader/reader_highlight_flow.h"

#include <QPointer>

#include <memory>

#include "app/automation/browser_bridge.h"
#include "app/reader/article_reader_presentation.h"
#include "app/reader/article_reader_service.h"
#include "app/reader/document_source.h"
#include "app/reader/highlight_overlay.h"
#include "app/reader/page_text_reader.h"
#include "app/reader/pdf_highlighter.h"
#include "app/reader/reader_pdf.h"
#include "core/reader/browser_highlight_injector.h"
#include "core/reader/highlight_flow_text.h"
#include "core/reader/local_reader_analyzer.h"
#include "core/reader/reader_analysis_sanitizer.h"
#include "core/text/text.h"

namespace kestro {

namespace {

namespace Injector = BrowserHighlightInjector;

// What the deadline answers instead; never seen by the model.
ToolExecutionResult stopped(ToolCall call) { return ToolExecutionResult::failed(std::move(call), "Stopped."); }

// Counts phrases, not the places where they occur: one phrase found on two pages of a PDF is 1
// match here but two selections in the panel.
int matchCount(const ReaderAnalysis& analysis) {
  return static_cast<int>(analysis.exactMatches.size() + analysis.relatedConcepts.size());
}

// The query string still counts, so /story?p=2 differs from /story, while /story/ and
// /story#part-2 equal it. QUrl lower-cases the scheme and host while parsing, so HTTPS and https
// compare equal.
bool sameAddress(const QUrl& a, const QUrl& b) {
  const auto normal = [](const QUrl& u) {
    return u.adjusted(QUrl::RemoveFragment | QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
  };
  return normal(a) == normal(b);
}

std::string hostOf(const QUrl& url) {
  const QString host = url.host();
  return host.isEmpty() ? url.toString().toStdString() : host.toStdString();
}

}  // namespace

ReaderHighlightFlow::ReaderHighlightFlow(Services services) : services_(std::move(services)) {}

// Takes no token, so callers look at theirs once it returns. Text and query are passed on without
// a move because the second source and the sanitizer need them again.
QCoro::Task<ReaderResult<ReaderAnalysis>> ReaderHighlightFlow::analyzeArticle(std::string text, std::string query) {
  ReaderResult<ReaderAnalysis> served = co_await services_.service.analyze(text, query, services_.apiBase());
  // A stub arrives as a success, so it needs this test of its own. It stays in served in case the
  // local model has no answer.
  if (served && !LocalReaderAnalyzer::isStubAnalysis(served.value()))
    co_return ReaderAnalysisSanitizer::sanitize(served.value(), query);
  if (services_.localAnalysis) {
    const std::optional<ReaderAnalysis> local = co_await services_.localAnalysis(text, query);
    if (local) co_return ReaderAnalysisSanitizer::sanitize(*local, query);
  }
  // A success that gets this far is a stub; its cleaned phrases are used rather than reporting an
  // error.
  if (served) co_return ReaderAnalysisSanitizer::sanitize(served.value(), query);
  co_return served.error();
}

// Arguments are checked before the first wait, so a bad query or address costs neither a look at
// the browser nor a request. The query is trimmed, so one of blanks counts as missing.
QCoro::Task<ToolExecutionResult> ReaderHighlightFlow::highlightArticleResolved(ToolCall call, CancellationToken token) {
  const std::string query = text::trimmed(call.argument("query"));
  if (query.empty()) co_return ToolExecutionResult::failed(std::move(call), std::string(HighlightFlowText::kNeedsQuery));
  const std::string address = text::trimmed(call.argument("url"));
  std::optional<QUrl> explicitURL;
  if (!address.empty()) {
    // Strict mode turns down "not a url" instead of repairing it. "example.com/page" does parse,
    // as a relative path, and is refused below for its empty scheme.
    const QUrl parsed(QString::fromStdString(address), QUrl::StrictMode);
    const std::string scheme = text::asciiLower(parsed.scheme().toStdString());
    if (!parsed.isValid() || (scheme != "http" && scheme != "https") || parsed.host().isEmpty())
      co_return ToolExecutionResult::failed(std::move(call), HighlightFlowText::invalidURL(address));
    explicitURL = parsed;
  }

  DocumentSource::Resolved resolved = co_await services_.documents.resolve(explicitURL);
  // Looked at before the failure, so a call cancelled during the wait answers as stopped even when
  // the resolve failed too.
  if (token.isCancelled()) co_return stopped(std::move(call));
  if (auto* failure = std::get_if<DocumentSource::Failure>(&resolved))
    co_return ToolExecutionResult::failed(std::move(call), failure->message);
  if (auto* pdf = std::get_if<DocumentSource::Pdf>(&resolved))
    co_return co_await highlightPDF(std::move(call), query, std::move(pdf->data), std::move(pdf->sourceName), token);
  if (auto* window = std::get_if<DocumentSource::WindowText>(&resolved))
    co_return co_await highlightWindowText(std::move(call), query, std::move(window->text), std::move(window->sourceName),
                                           token);
  // std::get throws on a different alternative, so a new kind of Resolved needs its own branch
  // above this line.
  auto& page = std::get<DocumentSource::HtmlArticle>(resolved);
  co_return co_await highlightBrowserPage(std::move(call), query, page.url, page.browserLabel, explicitURL.has_value(),
                                          token);
}

// Picks the text in falling order: text read on this machine if long enough, the fetched article,
// the short text after a failed fetch, and last the fetch's error. At 799 characters the fetch is
// tried first; at 800 it is skipped.
QCoro::Task<ToolExecutionResult> ReaderHighlightFlow::highlightBrowserPage(ToolCall call, std::string query, QUrl url,
                                                                           std::string browserLabel,
                                                                           bool explicitAddress,
                                                                           CancellationToken token) {
  // The tab's text and marks belong to the page the tab shows: with an address of its own the
  // caller means that page, whatever the tab shows.
  if (explicitAddress) {
    const BrowserBridge::Result<std::string> shown =
        co_await services_.browser.executeJavaScript("String(location.href)", browserLabel);
    if (token.isCancelled()) co_return stopped(std::move(call));
    // A script error leaves href null. An address that cannot be read is treated as a different
    // page, so nothing is painted on a guess.
    const auto* href = std::get_if<std::string>(&shown);
    if (!href || !sameAddress(QUrl(QString::fromStdString(*href)), url))
      co_return co_await showFetchedInPanel(std::move(call), std::move(query), std::move(url), token);
  }

  std::optional<ReaderArticle> onDevice = co_await services_.pageText.onDeviceArticle(url, browserLabel, browserLabel);
  if (token.isCancelled()) co_return stopped(std::move(call));
  if (onDevice && text::characterCount(onDevice->content) >= kOnDeviceArticleCharacters)
    co_return co_await highlightFetchedHTMLArticle(std::move(call), std::move(query), std::move(url),
                                                   std::move(browserLabel), std::move(*onDevice), token);
  ReaderResult<ReaderArticle> fetched = co_await services_.service.fetchArticle(url, services_.apiBase());
  if (token.isCancelled()) co_return stopped(std::move(call));
  if (fetched)
    co_return co_await highlightFetchedHTMLArticle(std::move(call), std::move(query), std::move(url),
                                                   std::move(browserLabel), std::move(fetched).value(), token);
  if (onDevice)
    co_return co_await highlightFetchedHTMLArticle(std::move(call), std::move(query), std::move(url),
                                                   std::move(browserLabel), std::move(*onDevice), token);
  co_return ToolExecutionResult::failed(std::move(call), fetched.error().description());
}

// Joins the window text route with the host as source name. The gate is tested here because
// highlightWindowText has no such test.
QCoro::Task<ToolExecutionResult> ReaderHighlightFlow::showFetchedInPanel(ToolCall call, std::string query, QUrl url,
                                                                         CancellationToken token) {
  ReaderResult<ReaderArticle> fetched = co_await services_.service.fetchArticle(url, services_.apiBase());
  if (token.isCancelled()) co_return stopped(std::move(call));
  if (!fetched) co_return ToolExecutionResult::failed(std::move(call), fetched.error().description());
  const ReaderArticle article = std::move(fetched).value();
  if (HighlightFlowText::looksGatedArticle(article.content))
    co_return ToolExecutionResult::failed(std::move(call), std::string(HighlightFlowText::kGated));
  co_return co_await highlightWindowText(std::move(call), std::move(query), article.content, hostOf(url), token);
}

// Painting ends as a count or a failure, and the two part ways after the overlay: a count of zero
// stops there, while a failure with no overlay spots goes on to the panel. Text read from the tab
// passes the same gate test as fetched text.
QCoro::Task<ToolExecutionResult> ReaderHighlightFlow::highlightFetchedHTMLArticle(ToolCall call, std::string query,
                                                                                  QUrl articleURL,
                                                                                  std::string browserLabel,
                                                                                  ReaderArticle article,
                                                                                  CancellationToken token) {
  if (HighlightFlowText::looksGatedArticle(article.content))
    co_return ToolExecutionResult::failed(std::move(call), std::string(HighlightFlowText::kGated));
  ReaderResult<ReaderAnalysis> analysed = co_await analyzeArticle(article.content, query);
  if (token.isCancelled()) co_return stopped(std::move(call));
  if (!analysed) co_return ToolExecutionResult::failed(std::move(call), analysed.error().description());
  const ReaderAnalysis analysis = std::move(analysed).value();

  // Kept after the script is built, because the overlay may have to look for the same phrases.
  std::vector<Injector::PayloadItem> items = Injector::phraseItems(analysis, query);
  Injector::PaintAnswer painted = Injector::PaintCount{0};
  // A missing script alone does not tell an empty list from a failed preparation, so the list is
  // checked as well: the first is zero marks, the second a failure.
  if (std::optional<std::string> script = Injector::paintScript(items)) {
    BrowserBridge::Result<std::string> ran = co_await services_.browser.executeJavaScript(std::move(*script), browserLabel);
    if (token.isCancelled()) co_return stopped(std::move(call));
    if (const auto* error = std::get_if<BrowserBridge::TabURLError>(&ran)) painted = Injector::PaintFailure{error->message};
    else painted = Injector::readPaintAnswer(std::get<std::string>(ran));
  } else if (items.empty()) {
    painted = Injector::PaintCount{0};
  } else {
    painted = Injector::PaintFailure{std::string(Injector::kCouldNotPrepare)};
  }

  if (const auto* count = std::get_if<Injector::PaintCount>(&painted)) {
    // Boxes from an earlier request may still be up; they come down so that the page's own marks
    // stand alone.
    if (count->count >= 1) {
      clearOverlay();
      co_return ToolExecutionResult::succeeded(std::move(call), HighlightFlowText::paintedOnPage(count->count, query));
    }
    const int spots = co_await overlaySpots(std::move(items));
    if (token.isCancelled()) co_return stopped(std::move(call));
    co_return ToolExecutionResult::succeeded(std::move(call), HighlightFlowText::overlayAfterEmptyPaint(spots, query));
  }
  const std::string refused = std::get<Injector::PaintFailure>(painted).message;
  const int spots = co_await overlaySpots(std::move(items));
  if (token.isCancelled()) co_return stopped(std::move(call));
  if (spots >= 1)
    co_return ToolExecutionResult::succeeded(std::move(call), HighlightFlowText::overlayWhenPageBlocked(spots, query));
  if (services_.presentArticle) services_.presentArticle(query, articleURL, article, analysis);
  co_return ToolExecutionResult::succeeded(std::move(call), HighlightFlowText::panelWhenPageBlocked(refused));
}

// Having no PDF reader, a document that does not open and pages without text all end in the same
// answer, before an analysis is asked for.
QCoro::Task<ToolExecutionResult> ReaderHighlightFlow::highlightPDF(ToolCall call, std::string query, std::string data,
                                                                   std::string sourceName, CancellationToken token) {
  // Opened once: the same document is read, searched and shown.
  ReaderPdf* pdf = readerPdf();
  std::shared_ptr<QPdfDocument> document = pdf ? pdf->open(data) : nullptr;
  const std::string text = document ? pdf->text(*document) : std::string();
  // Whitespace alone counts as no text. The local variable text does not hide the namespace, since
  // name lookup before :: ignores variables.
  if (text::trimmed(text).empty())
    co_return ToolExecutionResult::failed(std::move(call), std::string(HighlightFlowText::kScannedPDF));
  ReaderResult<ReaderAnalysis> analysed = co_await analyzeArticle(text, query);
  if (token.isCancelled()) co_return stopped(std::move(call));
  if (!analysed) co_return ToolExecutionResult::failed(std::move(call), analysed.error().description());
  const ReaderAnalysis analysis = std::move(analysed).value();
  // The shared pointer in this coroutine keeps the document alive across the wait above. The
  // selections carry page numbers and outlines, so they must come from the document that is shown.
  std::vector<PdfSelection> selections = PdfHighlighter::selections(*document, analysis, query);
  services_.presentation.showPDF(query, document, std::nullopt, sourceName, analysis, std::move(selections));
  co_return ToolExecutionResult::succeeded(std::move(call), HighlightFlowText::pdfResult(matchCount(analysis), query));
}

// An analysis without matches is not a failure: the text is shown all the same, and the answer is
// worded from a count of 0.
QCoro::Task<ToolExecutionResult> ReaderHighlightFlow::highlightWindowText(ToolCall call, std::string query,
                                                                          std::string text, std::string sourceName,
                                                                          CancellationToken token) {
  ReaderResult<ReaderAnalysis> analysed = co_await analyzeArticle(text, query);
  if (token.isCancelled()) co_return stopped(std::move(call));
  if (!analysed) co_return ToolExecutionResult::failed(std::move(call), analysed.error().description());
  const ReaderAnalysis analysis = std::move(analysed).value();
  services_.presentation.showText(query, sourceName, text, analysis);
  co_return ToolExecutionResult::succeeded(std::move(call),
                                           HighlightFlowText::windowTextResult(matchCount(analysis), query, sourceName));
}

// The result speaks for the page's marks alone. Overlay and panel are taken down first, so they
// are gone even when this answers false.
QCoro::Task<bool> ReaderHighlightFlow::clearHighlights() {
  clearOverlay();
  services_.presentation.dismiss();
  const std::optional<std::string> browser = services_.browser.frontmostBrowserLabel();
  if (!browser) co_return false;
  const BrowserBridge::Result<std::string> ran =
      co_await services_.browser.executeJavaScript(Injector::clearScript(), *browser);
  const auto* answer = std::get_if<std::string>(&ran);
  co_return answer && Injector::ranInPage(*answer);
}

// Zero stands both for having no overlay and for one that found nothing, so callers handle the two
// cases alike.
QCoro::Task<int> ReaderHighlightFlow::overlaySpots(std::vector<Injector::PayloadItem> items) {
  HighlightOverlay* overlay = services_.overlay ? services_.overlay() : nullptr;
  if (!overlay) co_return 0;
  co_return co_await overlay->begin(std::move(items));
}

void ReaderHighlightFlow::clearOverlay() {
  if (HighlightOverlay* overlay = services_.overlay ? services_.overlay() : nullptr) overlay->clear();
}

}  // namespace kestro
