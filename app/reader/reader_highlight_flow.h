#pragma once
// highlight_article and clear_highlights as the smart reader does them. What the user reads is
// settled by DocumentSource; then:
//   - a PDF is opened once (Qt PDF), its text analysed, and the panel shows it with the answering
//     passages selected;
//   - a window's text is analysed and shown highlighted in the panel;
//   - a web page is read on this machine (the tab's text, else the window's) and used when it
//     has 800 characters or more, else fetched by the reader service; a signup or paywall teaser
//     is refused; the passages are painted into the page, else boxed over the screen by the
//     overlay, else (the page refuses scripts and the overlay found nothing) shown in the panel.
//     With an explicit address the tab is used only when it shows that address (fragment
//     aside); another page is fetched and shown in the panel, never painted into whatever the
//     tab shows.
// The analysis asks the reader service first, the application's own model when the service
// fails or answers a stub; the service's error is the one reported. Every answer is one
// sentence for the model (core/reader/highlight_flow_text.h). The token is looked at after every
// wait, so the tool's deadline answers on time. Main thread.

#include <QUrl>

#include <functional>
#include <optional>
#include <string>

#include "app/tools/file_tools.h"
#include "core/reader/browser_highlight_injector.h"
#include "core/reader/reader_records.h"

namespace kestro {

class ArticleReaderPresentation;
class ArticleReaderService;
class BrowserBridge;
class DocumentSource;
class HighlightOverlay;
class PageTextReader;

class ReaderHighlightFlow final : public HighlightFlow {
 public:
  // The application's own analysis (LocalReaderAnalyzer); absent when it failed.
  using LocalAnalysis = std::function<QCoro::Task<std::optional<ReaderAnalysis>>(std::string text, std::string query)>;
  // The panel's article highlight, started and left running (ReaderServices::presentArticleHighlight).
  using PresentArticle = std::function<void(std::string query, QUrl sourceURL, std::optional<ReaderArticle> article,
                                            std::optional<ReaderAnalysis> analysis)>;

  // Page text read on this machine is used without a fetch from this many characters.
  static constexpr std::size_t kOnDeviceArticleCharacters = 800;

  struct Services {
    DocumentSource& documents;
    ArticleReaderService& service;
    PageTextReader& pageText;
    BrowserBridge& browser;
    ArticleReaderPresentation& presentation;
    std::function<std::string()> apiBase;  // the "Kestro API URL" setting as it stands
    LocalAnalysis localAnalysis;           // may be empty: no second opinion
    PresentArticle presentArticle;
    std::function<HighlightOverlay*()> overlay;  // may be empty or answer null: no overlay
  };

  explicit ReaderHighlightFlow(Services services);

  QCoro::Task<ToolExecutionResult> highlightArticleResolved(ToolCall call, CancellationToken token) override;
  QCoro::Task<bool> clearHighlights() override;

  // The passages that answer the query, cleaned; the reader service's error when neither source
  // answers.
  QCoro::Task<ReaderResult<ReaderAnalysis>> analyzeArticle(std::string text, std::string query);
  QCoro::Task<ToolExecutionResult> highlightPDF(ToolCall call, std::string query, std::string data,
                                                std::string sourceName, CancellationToken token);
  QCoro::Task<ToolExecutionResult> highlightWindowText(ToolCall call, std::string query, std::string text,
                                                       std::string sourceName, CancellationToken token);
  QCoro::Task<ToolExecutionResult> highlightFetchedHTMLArticle(ToolCall call, std::string query, QUrl articleURL,
                                                               std::string browserLabel, ReaderArticle article,
                                                               CancellationToken token);

 private:
  QCoro::Task<ToolExecutionResult> highlightBrowserPage(ToolCall call, std::string query, QUrl url,
                                                        std::string browserLabel, bool explicitAddress,
                                                        CancellationToken token);
  QCoro::Task<ToolExecutionResult> showFetchedInPanel(ToolCall call, std::string query, QUrl url,
                                                      CancellationToken token);
  QCoro::Task<int> overlaySpots(std::vector<BrowserHighlightInjector::PayloadItem> items);
  void clearOverlay();

  Services services_;
};

}  // namespace kestro
