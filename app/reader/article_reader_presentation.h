#pragma once
// The one model behind the floating reader panel: whether it is presented, a loading flag, the
// query, a title, the text and where it came from, the exact and related phrases, a summary
// line, an error line, the highlighted text, or a PDF with its marked passages. One operation
// per kind of content (a written summary, a web article highlighted against a query, a PDF, a
// window's text) and one to hide the panel. The panel's controller shows and hides the panel on
// `isPresented`; its view draws the rest.
//
// Every assignment notifies its property's signal, in the order the operations make them (the
// panel's controller drops repeated values itself). Main thread. `highlight` does its network
// waits and builds the highlighted text off the main thread; when highlights overlap, only the
// newest one's result or failure lands (an older one finishing later changes nothing).
// `dismiss` takes the panel down on the next turn of the scheduler.

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/reader/pdf_selection.h"
#include "app/tools/info_tools.h"
#include "core/reader/article_highlight_builder.h"
#include "core/reader/reader_records.h"

class QPdfDocument;

namespace kestro {

class ArticleReaderService;
class PageTextReader;
class Scheduler;

class ArticleReaderPresentation final : public QObject, public ReaderPanel {
  Q_OBJECT
  Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
  Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(std::string query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(std::string title READ title WRITE setTitle NOTIFY titleChanged)
  Q_PROPERTY(std::string content READ content WRITE setContent NOTIFY contentChanged)
  Q_PROPERTY(std::optional<QUrl> sourceURL READ sourceURL WRITE setSourceURL NOTIFY sourceURLChanged)
  Q_PROPERTY(std::vector<std::string> exactMatches READ exactMatches WRITE setExactMatches NOTIFY exactMatchesChanged)
  Q_PROPERTY(std::vector<kestro::ReaderRelatedPair> related READ related WRITE setRelated NOTIFY relatedChanged)
  Q_PROPERTY(std::optional<std::string> summary READ summary WRITE setSummary NOTIFY summaryChanged)
  Q_PROPERTY(std::optional<std::string> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
  Q_PROPERTY(kestro::HighlightedText highlighted READ highlighted WRITE setHighlighted NOTIFY highlightedChanged)
  Q_PROPERTY(std::shared_ptr<QPdfDocument> pdfDocument READ pdfDocument WRITE setPdfDocument NOTIFY pdfDocumentChanged)
  Q_PROPERTY(std::vector<kestro::PdfSelection> pdfSelections READ pdfSelections WRITE setPdfSelections NOTIFY
                 pdfSelectionsChanged)

 public:
  // Where `highlight` gets an article and its analysis from.
  struct Sources {
    ArticleReaderService* service = nullptr;
    PageTextReader* pageText = nullptr;
    // The browser whose tab the reader reads when the service cannot fetch the article.
    std::function<std::optional<std::string>()> preferredBrowserLabel;
  };

  explicit ArticleReaderPresentation(Scheduler& scheduler, QObject* parent = nullptr);
  ~ArticleReaderPresentation() override;

  // The article sources, once the services behind them exist (before: a highlight fails).
  void attach(Sources sources) { sources_ = std::move(sources); }

  // A written note: title ("Summary" when empty), the text, the source hint as summary line.
  void showSummary(const std::string& title, const std::string& written, const std::string& sourceHint) override;
  // A web article marked with the passages that answer the query. With both an article and an
  // analysis nothing is fetched; otherwise the article is fetched (read on this machine when the
  // fetch fails) and analysed. A blank query does nothing.
  QCoro::Task<> highlight(std::string query, QUrl sourceURL, std::string apiBase,
                          std::optional<ReaderArticle> article = std::nullopt,
                          std::optional<ReaderAnalysis> analysis = std::nullopt);
  // A PDF with its marked passages; the title is the document's file name without its last
  // extension when it has an address, else the source name.
  void showPDF(const std::string& query, std::shared_ptr<QPdfDocument> document, std::optional<QUrl> documentAddress,
               const std::string& sourceName, const ReaderAnalysis& analysis, std::vector<PdfSelection> selections);
  // A window's text marked with the analysis's phrases (title "Highlights" when empty).
  void showText(const std::string& query, const std::string& title, const std::string& content,
                const ReaderAnalysis& analysis);
  void dismiss();

  bool isPresented() const { return isPresented_; }
  bool isLoading() const { return isLoading_; }
  const std::string& query() const { return query_; }
  const std::string& title() const { return title_; }
  const std::string& content() const { return content_; }
  const std::optional<QUrl>& sourceURL() const { return sourceURL_; }
  const std::vector<std::string>& exactMatches() const { return exactMatches_; }
  const std::vector<ReaderRelatedPair>& related() const { return related_; }
  const std::optional<std::string>& summary() const { return summary_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const HighlightedText& highlighted() const { return highlighted_; }
  const std::shared_ptr<QPdfDocument>& pdfDocument() const { return pdfDocument_; }
  const std::vector<PdfSelection>& pdfSelections() const { return pdfSelections_; }
  // The exact matches and related pairs together.
  int matchCount() const { return static_cast<int>(exactMatches_.size() + related_.size()); }

  void setIsPresented(bool value);
  void setIsLoading(bool value);
  void setQuery(std::string value);
  void setTitle(std::string value);
  void setContent(std::string value);
  void setSourceURL(std::optional<QUrl> value);
  void setExactMatches(std::vector<std::string> value);
  void setRelated(std::vector<ReaderRelatedPair> value);
  void setSummary(std::optional<std::string> value);
  void setErrorMessage(std::optional<std::string> value);
  void setHighlighted(HighlightedText value);
  void setPdfDocument(std::shared_ptr<QPdfDocument> value);
  void setPdfSelections(std::vector<PdfSelection> value);

 signals:
  void isPresentedChanged();
  void isLoadingChanged();
  void queryChanged();
  void titleChanged();
  void contentChanged();
  void sourceURLChanged();
  void exactMatchesChanged();
  void relatedChanged();
  void summaryChanged();
  void errorMessageChanged();
  void highlightedChanged();
  void pdfDocumentChanged();
  void pdfSelectionsChanged();

 private:
  QCoro::Task<ReaderResult<ReaderArticle>> fetchOrRead(const QUrl& sourceURL, const std::string& apiBase);

  Scheduler& scheduler_;
  Sources sources_;
  std::uint64_t highlightGeneration_ = 0;

  bool isPresented_ = false;
  bool isLoading_ = false;
  std::string query_;
  std::string title_;
  std::string content_;
  std::optional<QUrl> sourceURL_;
  std::vector<std::string> exactMatches_;
  std::vector<ReaderRelatedPair> related_;
  std::optional<std::string> summary_;
  std::optional<std::string> errorMessage_;
  HighlightedText highlighted_;
  std::shared_ptr<QPdfDocument> pdfDocument_;
  std::vector<PdfSelection> pdfSelections_;
};

}  // namespace kestro
