/*
 * Holds what the reader panel shows and announces changes through signals. The show methods
 * replace the whole state in one go from ready material, while highlight fetches an article, has
 * it analysed and builds its marks across several suspensions. Setters store first and then emit,
 * so a slot already reads the new value. As the object may be destroyed or a newer highlight may
 * start during a wait, highlight checks a guarded pointer and a generation number before it
 * publishes a result.
 */
#include "app/reader/article_reader_presentation.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "app/base/scheduler.h"
#include "app/reader/article_reader_service.h"
#include "app/reader/page_text_reader.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// Used when no service is set at the start of a fetch, and again if it is gone by the time the
// analysis is due.
constexpr std::string_view kSourcesMissing = "The Smart Reader isn't available yet.";

// The highlighted text of an analysed content, built off the main thread.
struct Built {
  // Kept beside the text so that the related list and the marks come from the same pairs.
  std::vector<ReaderRelatedPair> related;
  HighlightedText highlighted;
};

// Works on its arguments alone and touches no member, which lets highlight run it on a worker
// thread. showText calls it directly and waits for it.
Built build(const std::string& content, const ReaderAnalysis& analysis) {
  Built built;
  built.related = relatedPairs(analysis);
  std::vector<std::string> relatedPhrases;
  for (const ReaderRelatedPair& pair : built.related) relatedPhrases.push_back(pair.phrase);
  built.highlighted = ArticleHighlightBuilder::buildStyledText(content, analysis.exactMatches, relatedPhrases);
  return built;
}

}  // namespace

// The scheduler is kept by reference and must outlive this object.
ArticleReaderPresentation::ArticleReaderPresentation(Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

ArticleReaderPresentation::~ArticleReaderPresentation() = default;

// Each assignment notifies, whether or not the value changed.
void ArticleReaderPresentation::setIsPresented(bool value) {
  isPresented_ = value;
  emit isPresentedChanged();
}
void ArticleReaderPresentation::setIsLoading(bool value) {
  isLoading_ = value;
  emit isLoadingChanged();
}
void ArticleReaderPresentation::setQuery(std::string value) {
  query_ = std::move(value);
  emit queryChanged();
}
void ArticleReaderPresentation::setTitle(std::string value) {
  title_ = std::move(value);
  emit titleChanged();
}
void ArticleReaderPresentation::setContent(std::string value) {
  // This does not rebuild the highlighted text. Whoever changes the content must also set the
  // highlighted text, or the two drift apart.
  content_ = std::move(value);
  emit contentChanged();
}
void ArticleReaderPresentation::setSourceURL(std::optional<QUrl> value) {
  sourceURL_ = std::move(value);
  emit sourceURLChanged();
}
void ArticleReaderPresentation::setExactMatches(std::vector<std::string> value) {
  exactMatches_ = std::move(value);
  emit exactMatchesChanged();
}
void ArticleReaderPresentation::setRelated(std::vector<ReaderRelatedPair> value) {
  related_ = std::move(value);
  emit relatedChanged();
}
void ArticleReaderPresentation::setSummary(std::optional<std::string> value) {
  summary_ = std::move(value);
  emit summaryChanged();
}
void ArticleReaderPresentation::setErrorMessage(std::optional<std::string> value) {
  errorMessage_ = std::move(value);
  emit errorMessageChanged();
}
void ArticleReaderPresentation::setHighlighted(HighlightedText value) {
  highlighted_ = std::move(value);
  emit highlightedChanged();
}
void ArticleReaderPresentation::setPdfDocument(std::shared_ptr<QPdfDocument> value) {
  pdfDocument_ = std::move(value);
  emit pdfDocumentChanged();
}
void ArticleReaderPresentation::setPdfSelections(std::vector<PdfSelection> value) {
  pdfSelections_ = std::move(value);
  emit pdfSelectionsChanged();
}

void ArticleReaderPresentation::showSummary(const std::string& title, const std::string& written,
                                            const std::string& sourceHint) {
  // All fields are overwritten, including those a summary does not use, so no matches, error or
  // PDF remain from what was shown before. Presenting comes last, once the state is complete.
  setQuery({});
  setTitle(title.empty() ? std::string("Summary") : title);
  setContent(written);
  setSourceURL(std::nullopt);
  setExactMatches({});
  setRelated({});
  // An empty hint becomes no value at all, which leaves the summary card out.
  setSummary(sourceHint.empty() ? std::nullopt : std::optional<std::string>(sourceHint));
  setErrorMessage(std::nullopt);
  setHighlighted(HighlightedText::plain(written));
  setPdfDocument(nullptr);
  setPdfSelections({});
  setIsLoading(false);
  setIsPresented(true);
}

void ArticleReaderPresentation::showPDF(const std::string& query, std::shared_ptr<QPdfDocument> document,
                                        std::optional<QUrl> documentAddress, const std::string& sourceName,
                                        const ReaderAnalysis& analysis, std::vector<PdfSelection> selections) {
  std::string title;
  // Only the last suffix is dropped: "report.v2.pdf" gives "report.v2". An address that ends in a
  // slash has no file name, so the title falls back to the source name.
  if (documentAddress) title = QFileInfo(documentAddress->fileName()).completeBaseName().toStdString();
  if (title.empty()) title = sourceName;
  setQuery(text::trimmed(query));
  setTitle(std::move(title));
  // The document itself is displayed, so text and highlights from an earlier article are emptied.
  setContent({});
  setSourceURL(documentAddress);
  setExactMatches(analysis.exactMatches);
  setRelated(relatedPairs(analysis));
  setSummary(analysis.searchSummary);
  setErrorMessage(std::nullopt);
  setHighlighted({});
  setPdfDocument(std::move(document));
  setPdfSelections(std::move(selections));
  setIsLoading(false);
  setIsPresented(true);
}

void ArticleReaderPresentation::showText(const std::string& query, const std::string& title, const std::string& content,
                                         const ReaderAnalysis& analysis) {
  // Built before the first setter runs, so no signal goes out while the marks are still being
  // made.
  Built built = build(content, analysis);
  setQuery(text::trimmed(query));
  setTitle(title.empty() ? std::string("Highlights") : title);
  setContent(content);
  setSourceURL(std::nullopt);
  setExactMatches(analysis.exactMatches);
  setRelated(std::move(built.related));
  setSummary(analysis.searchSummary);
  setErrorMessage(std::nullopt);
  setHighlighted(std::move(built.highlighted));
  setPdfDocument(nullptr);
  setPdfSelections({});
  setIsLoading(false);
  setIsPresented(true);
}

void ArticleReaderPresentation::dismiss() {
  // The change is deferred, so isPresented stays true until the scheduler runs the callback. The
  // guarded pointer turns it into a no-op if the presentation has been destroyed by then.
  QPointer<ArticleReaderPresentation> self(this);
  scheduler_.after(0, [self] {
    if (self) self->setIsPresented(false);
  });
}

// Tries the service first and the page text reader only if that fails. The parameters are
// references, so the caller must keep them alive until the task ends; highlight does so by
// awaiting it with its own by-value parameters.
QCoro::Task<ReaderResult<ReaderArticle>> ArticleReaderPresentation::fetchOrRead(const QUrl& sourceURL,
                                                                               const std::string& apiBase) {
  if (!sources_.service) co_return ArticleReaderError::message(std::string(kSourcesMissing));
  ReaderResult<ReaderArticle> fetched = co_await sources_.service->fetchArticle(sourceURL, apiBase);
  // A success returns at once, and so does a failure when there is no page reader to fall back on.
  if (fetched || !sources_.pageText) co_return fetched;
  std::optional<std::string> label = sources_.preferredBrowserLabel ? sources_.preferredBrowserLabel() : std::nullopt;
  QUrl address = sourceURL;
  std::optional<ReaderArticle> read = co_await sources_.pageText->onDeviceArticle(std::move(address), std::move(label), "Article");
  if (read) co_return std::move(*read);
  // When the page could not be read either, the error reported is the one from the fetch.
  co_return fetched;
}

// Parameters are taken by value because the coroutine can outlive the caller's variables. Passing
// both article and analysis skips the service entirely; passing only one makes it obtain both
// again.
QCoro::Task<> ArticleReaderPresentation::highlight(std::string query, QUrl sourceURL, std::string apiBase,
                                                   std::optional<ReaderArticle> article,
                                                   std::optional<ReaderAnalysis> analysis) {
  const std::string trimmedQuery = text::trimmed(query);
  // A blank query leaves before the generation is raised, so it neither changes the panel nor
  // supersedes a highlight in progress.
  if (trimmedQuery.empty()) co_return;
  QPointer<ArticleReaderPresentation> self(this);
  // If run 1 is still waiting when run 2 starts, the counter stands at 2, and run 1 finds its own
  // 1 outdated and ends without publishing.
  const std::uint64_t generation = ++highlightGeneration_;

  // The panel comes up in its loading state before the first wait, so the user sees a response at
  // once.
  setIsPresented(true);
  setIsLoading(true);
  setErrorMessage(std::nullopt);
  setPdfDocument(nullptr);
  setPdfSelections({});
  setQuery(trimmedQuery);
  setSourceURL(sourceURL);

  std::optional<ArticleReaderError> failure;
  if (!article || !analysis) {
    ReaderResult<ReaderArticle> fetched = co_await fetchOrRead(sourceURL, apiBase);
    // Nothing of this object may be touched after a wait until this check has passed.
    if (!self) co_return;
    if (!fetched) {
      failure = fetched.error();
    } else {
      article = std::move(fetched).value();
      // Looked up again because the sources may have changed during the wait.
      if (!sources_.service) {
        failure = ArticleReaderError::message(std::string(kSourcesMissing));
      } else {
        // A copy is handed over, since the article's own text is needed later for the marks and
        // the content.
        std::string content = article->content;
        ReaderResult<ReaderAnalysis> analysed = co_await sources_.service->analyze(std::move(content), trimmedQuery, apiBase);
        if (!self) co_return;
        if (analysed) analysis = std::move(analysed).value();
        else failure = analysed.error();
      }
    }
  }
  // A newer highlight has started since: its outcome is the one to show.
  if (generation != highlightGeneration_) co_return;
  // The content held so far stays and is shown without marks, as the matches they stood for are
  // cleared.
  if (failure) {
    setErrorMessage(failure->description());
    setExactMatches({});
    setRelated({});
    setHighlighted(HighlightedText::plain(content_));
    setIsLoading(false);
    co_return;
  }

  // No failure means both article and analysis are set, so they can be dereferenced. The lambda
  // owns copies and the worker shares nothing with this object, which may be destroyed meanwhile.
  QFuture<Built> building = QtConcurrent::run([content = article->content, analysis = *analysis] { return build(content, analysis); });
  Built built = co_await building;
  // Building was another wait, so both conditions can have changed since the last check.
  if (!self || generation != highlightGeneration_) co_return;
  // The page's title is preferred, then the host name. A local file address usually has no host
  // and ends up as "Article".
  std::string title = article->title;
  if (title.empty()) title = sourceURL.host().toStdString();
  if (title.empty()) title = "Article";
  setTitle(std::move(title));
  setContent(article->content);
  setExactMatches(analysis->exactMatches);
  setRelated(std::move(built.related));
  setSummary(analysis->searchSummary);
  setHighlighted(std::move(built.highlighted));
  // Loading ends last, so whoever reacts to its signal finds the full result in place.
  setIsLoading(false);
}

}  // namespace kestro
