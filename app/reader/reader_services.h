#pragma once
// The smart reader as the application builds it. At launch, right after the display's
// controller, the delegate makes this object: the reader's presentation and its panel window
// (the delegate records the timing mark "reader-panel" right after). When the assistant's
// desktop services exist, `attachDesktop` adds the rest: the reader service's client, the page
// and window text read on this machine, what the user is reading, and the window summarizer
// behind open_smart_reader and the menu's "Smart Reader…".
//
//   readers_ = std::make_unique<ReaderServices>(ReaderServices::PanelServices{*p.screens, scheduler, p.windowSystem.get()});
//   LaunchProfiler::mark("reader-panel");
//   ...
//   readers_->attachDesktop({...});
//   BuiltinTools::Shared{..., .highlightFlow = readers_->highlightFlow(), .summarizer = readers_->summarizer(),
//                        .readerPanel = &readers_->readerPanel()};
//   windows_.reader = [this] { QCoro::connect(readers_->summarizeIntoPanel(), this, [] {}); };
//
// Main thread; lives as long as the application.

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>

#include "core/reader/reader_records.h"

namespace kestro {

class AXController;
class AppSettings;
class ArticleReaderPanelController;
class ArticleReaderPresentation;
class ArticleReaderService;
class BrowserBridge;
class DocumentSource;
class FrontmostWindowSummarizer;
class HighlightFlow;
class HighlightOverlay;
class HttpClient;
class LLMCompletionService;
class PageTextReader;
class ReaderHighlightFlow;
class ReaderPanel;
class Scheduler;
class ScreenRegionCapture;
class ScreenSummarizer;
class SpendLedgerStore;
class WindowTextReader;

namespace platform {
class Accessibility;
class OpenDocuments;
class PdfReader;
class ScreenCapture;
class Screens;
class WindowSystem;
class Workspace;
}  // namespace platform

class ReaderServices final : public QObject {
  Q_OBJECT

 public:
  struct PanelServices {
    platform::Screens& screens;
    Scheduler& scheduler;
    platform::WindowSystem* windowSystem = nullptr;
  };
  struct DesktopServices {
    AppSettings& settings;
    LLMCompletionService& llm;
    SpendLedgerStore& spend;
    HttpClient& http;
    BrowserBridge& browser;
    AXController& ax;
    ScreenRegionCapture& regionCapture;
    platform::Workspace& workspace;
    platform::Accessibility& accessibility;
    platform::ScreenCapture& screenCapture;
    // Absent: the system's (/proc, poppler).
    platform::OpenDocuments* openDocuments = nullptr;
    platform::PdfReader* pdfReader = nullptr;
  };

  static constexpr std::string_view kUnavailable = "The Smart Reader isn't available yet.";

  explicit ReaderServices(PanelServices services, QObject* parent = nullptr);
  ~ReaderServices() override;

  // Once; later calls change nothing.
  void attachDesktop(DesktopServices services);

  ArticleReaderPresentation& presentation() { return *presentation_; }
  ArticleReaderPanelController& panel() { return *panel_; }
  ReaderPanel& readerPanel();
  // Null until attachDesktop.
  ScreenSummarizer* summarizer();
  ArticleReaderService* service() { return service_.get(); }
  WindowTextReader* windowText() { return windowText_.get(); }
  PageTextReader* pageText() { return pageText_.get(); }
  DocumentSource* documents() { return documents_.get(); }
  // highlight_article and clear_highlights; null until attachDesktop.
  HighlightFlow* highlightFlow();
  // The boxes over the screen the highlight falls back to; null: none.
  void setHighlightOverlay(HighlightOverlay* overlay) { overlay_ = overlay; }
  HighlightOverlay* highlightOverlay() const { return overlay_; }

  // The menu's screen summary: the panel comes up loading under "Summary", then shows the
  // written summary, or the failure's sentence.
  QCoro::Task<> summarizeIntoPanel();
  // The tool router's hand-off of a web article: starts its highlight in the panel (with the
  // "Kestro API URL" setting as it stands) and returns at once.
  void presentArticleHighlight(std::string query, QUrl sourceURL, std::optional<ReaderArticle> article,
                               std::optional<ReaderAnalysis> analysis);

 private:
  Scheduler& scheduler_;
  std::unique_ptr<ArticleReaderPresentation> presentation_;
  std::unique_ptr<ArticleReaderPanelController> panel_;
  AppSettings* settings_ = nullptr;
  std::unique_ptr<platform::OpenDocuments> ownOpenDocuments_;
  std::unique_ptr<platform::PdfReader> ownPdfReader_;
  std::unique_ptr<ArticleReaderService> service_;
  std::unique_ptr<WindowTextReader> windowText_;
  std::unique_ptr<PageTextReader> pageText_;
  std::unique_ptr<DocumentSource> documents_;
  std::unique_ptr<FrontmostWindowSummarizer> summarizer_;
  std::unique_ptr<ReaderHighlightFlow> highlightFlow_;
  HighlightOverlay* overlay_ = nullptr;
};

}  // namespace kestro
