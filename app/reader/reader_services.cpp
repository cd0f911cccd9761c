/*
 * Builds the reader's objects in two stages and wires them together. The constructor makes the
 * presentation and its panel, enough for the menu's summary to answer with a message;
 * attachDesktop() adds the text readers, the summarizer and the highlight flow on top of the
 * desktop services. The presentation is the shared state that both the summary and the article
 * highlight work through. The summary coroutine and the flow's callbacks hold a QPointer to this
 * object, since they may resume after it is gone.
 */
#include "app/reader/reader_services.h"

#include <QPointer>

#include "app/automation/browser_bridge.h"
#include "app/reader/article_reader_panel_controller.h"
#include "app/reader/article_reader_presentation.h"
#include "app/reader/article_reader_service.h"
#include "app/reader/document_source.h"
#include "app/reader/frontmost_window_summarizer.h"
#include "app/reader/local_reader_analyzer.h"
#include "app/reader/page_text_reader.h"
#include "app/reader/reader_highlight_flow.h"
#include "app/reader/window_text_reader.h"
#include "app/settings/app_settings.h"
#include "platform/open_documents.h"
#include "platform/pdf_reader.h"

namespace kestro {

// Members are built in declaration order, so presentation_ exists when panel_ takes a reference to
// it, and it is destroyed after panel_.
ReaderServices::ReaderServices(PanelServices services, QObject* parent)
    : QObject(parent),
      scheduler_(services.scheduler),
      presentation_(std::make_unique<ArticleReaderPresentation>(services.scheduler)),
      panel_(std::make_unique<ArticleReaderPanelController>(
          *presentation_, ArticleReaderPanelController::Services{services.screens, services.scheduler,
                                                                 services.windowSystem})) {}

// Defined here because destroying the unique_ptr members needs their complete types, which the
// header just forward-declares.
ReaderServices::~ReaderServices() = default;

ReaderPanel& ReaderServices::readerPanel() { return *presentation_; }

ScreenSummarizer* ReaderServices::summarizer() { return summarizer_.get(); }

HighlightFlow* ReaderServices::highlightFlow() { return highlightFlow_.get(); }

void ReaderServices::attachDesktop(DesktopServices d) {
  // summarizer_ doubles as the mark that this has run. Building again would destroy objects that
  // callers already hold pointers to.
  if (summarizer_) return;
  // The bundle is passed by value but holds references, so this is the address of the caller's
  // settings, which must outlive this object.
  settings_ = &d.settings;
  // Filling the gaps in d lets the code below dereference both pointers either way. The owned ones
  // are declared before documents_, so they are destroyed after it.
  if (!d.openDocuments) {
    ownOpenDocuments_ = platform::makeSystemOpenDocuments();
    d.openDocuments = ownOpenDocuments_.get();
  }
  if (!d.pdfReader) {
    ownPdfReader_ = platform::makeSystemPdfReader();
    d.pdfReader = ownPdfReader_.get();
  }
  service_ = std::make_unique<ArticleReaderService>(d.http);
  // The order matters from here: windowText_ is dereferenced for pageText_ and documents_,
  // pageText_ for the summarizer, and the highlight flow takes what was built before it.
  windowText_ = std::make_unique<WindowTextReader>(d.accessibility, d.workspace);
  pageText_ = std::make_unique<PageTextReader>(PageTextReader::Services{d.browser, *windowText_, &d.screenCapture});
  documents_ = std::make_unique<DocumentSource>(DocumentSource::Services{
      d.browser, d.workspace, d.accessibility, *d.openDocuments, *d.pdfReader, d.http, *windowText_});
  summarizer_ = std::make_unique<FrontmostWindowSummarizer>(FrontmostWindowSummarizer::Services{
      d.ax, d.workspace, d.regionCapture, d.screenCapture, *pageText_, d.llm, d.settings, d.spend});
  presentation_->attach({service_.get(), pageText_.get(), [browser = &d.browser] { return browser->preferredBrowserLabel(); }});
  QPointer<ReaderServices> self(this);
  LocalReaderAnalyzer::Services local{d.llm, d.settings, d.spend};
  highlightFlow_ = std::make_unique<ReaderHighlightFlow>(ReaderHighlightFlow::Services{
      *documents_, *service_, *pageText_, d.browser, *presentation_,
      [settings = &d.settings] { return settings->kestroAPIBaseURL(); },
      [local](std::string text, std::string query) -> QCoro::Task<std::optional<ReaderAnalysis>> {
        auto analysed = co_await LocalReaderAnalyzer::analyze(std::move(text), std::move(query), local);
        // A failed analysis loses its error here and reaches the flow as an empty optional.
        if (!analysed) co_return std::nullopt;
        co_return std::move(analysed).value();
      },
      [self](std::string query, QUrl url, std::optional<ReaderArticle> article, std::optional<ReaderAnalysis> analysis) {
        if (self) self->presentArticleHighlight(std::move(query), std::move(url), std::move(article), std::move(analysis));
      },
      [self] { return self ? self->overlay_ : nullptr; }});
}

QCoro::Task<> ReaderServices::summarizeIntoPanel() {
  ArticleReaderPresentation& p = *presentation_;
  // This all happens before the first suspension, so the panel is loading, and the last run's text
  // and error are gone, by the time the caller gets the task back.
  p.setIsPresented(true);
  p.setIsLoading(true);
  p.setErrorMessage(std::nullopt);
  p.setTitle("Summary");
  p.setQuery({});
  p.setContent({});
  p.setSummary(std::nullopt);
  QPointer<ReaderServices> self(this);
  // Starting with the failure sentence sends the case without a summarizer down the same path as a
  // failed summary.
  std::variant<ScreenSummary, std::string> outcome = std::string(kUnavailable);
  if (summarizer_) outcome = co_await summarizer_->summarizeFrontmost();
  // p refers to an object that this one owns, so it must not be touched before this check.
  if (!self) co_return;
  if (const auto* summary = std::get_if<ScreenSummary>(&outcome)) {
    p.showSummary("Summary", summary->written, summarySourceHint(summary->sourceLabel));
    co_return;
  }
  p.setIsLoading(false);
  p.setErrorMessage(std::get<std::string>(outcome));
  // Set again so that the failure is seen even if the panel was dismissed during the wait.
  p.setIsPresented(true);
}

void ReaderServices::presentArticleHighlight(std::string query, QUrl sourceURL, std::optional<ReaderArticle> article,
                                             std::optional<ReaderAnalysis> analysis) {
  // Before attachDesktop() there are no settings, and the highlight starts with an empty base URL.
  std::string base = settings_ ? settings_->kestroAPIBaseURL() : std::string();
  QCoro::connect(presentation_->highlight(std::move(query), std::move(sourceURL), std::move(base), std::move(article),
                                          std::move(analysis)),
                 this, [] {});
}

}  // namespace kestro
