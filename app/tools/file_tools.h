#pragma once
// open_url (a web page, or a file the assistant created, in its default application), find_file
// (the user's files by name), the entry of highlight_article (the highlight flow under its
// time budget, with a receipt) and clear_highlights (always succeeds, with a receipt saying
// whether the page's marks went).

#include "app/base/scheduler.h"
#include "app/base/cancellation_token.h"
#include "app/tools/deadline.h"
#include "app/tools/created_documents.h"
#include "platform/workspace.h"
#include "app/tools/tool_environment.h"
#include "app/tools/tool_handler_table.h"
#include "app/logs/receipt_log.h"
#include "platform/file_search.h"

#include <functional>

namespace kestro {

// The smart reader's flow behind highlight_article: finds what the user reads, paints the
// passages that answer the query, and stops when the token is cancelled. Behind
// clear_highlights: takes down the screen overlay and the reader panel and removes the marks
// from the browser's page, answering whether the page's marks were removed.
class HighlightFlow {
 public:
  virtual ~HighlightFlow() = default;
  virtual QCoro::Task<ToolExecutionResult> highlightArticleResolved(ToolCall call, CancellationToken token) = 0;
  virtual QCoro::Task<bool> clearHighlights() = 0;
};

using ReceiptSink = std::function<void(std::string_view kind, const ReceiptDetail& detail, bool success,
                                       std::optional<std::string> error)>;
// ReceiptLog::append.
ReceiptSink receiptLogSink();

class FileTools {
 public:
  static constexpr double kHighlightBudgetSeconds = 15;
  static constexpr std::string_view kHighlightTimeBudgetMessage =
      "highlight_article hit its 15s time budget and was stopped (slow page or busy reader service) — highlights were "
      "probably not painted. Try once more, or answer from summarize_screen instead.";

  struct Services {
    platform::Workspace& workspace;
    platform::FileSearch& fileSearch;
    CreatedDocuments& createdDocuments;
    Scheduler& scheduler;
    HighlightFlow* highlightFlow = nullptr;            // absent: highlight_article isn't available yet
    std::function<void()> clearHighlightOverlay;       // after a page was opened; may be empty
    ReceiptSink receipts = receiptLogSink();
  };

  FileTools(Services services, ToolEnvironment environment);
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> openURL(ToolCall call);
  // A cancelled token stops the walk at its next entry.
  QCoro::Task<ToolExecutionResult> findFile(ToolCall call, CancellationToken cancel = {});
  QCoro::Task<ToolExecutionResult> highlightArticle(ToolCall call, CancellationToken cancel);
  QCoro::Task<ToolExecutionResult> clearHighlights(ToolCall call);

  // The sentence that ends every find_file answer without results.
  static const std::string& cloudHint();

 private:
  Services services_;
  ToolEnvironment env_;
};

}  // namespace kestro
