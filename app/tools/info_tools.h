#pragma once
// web_search (results as JSON), open_smart_reader (a summary of the window in front, shown in
// the reader panel and spoken) and get_repo_last_commit.

#include "app/settings/keychain_store.h"
#include "app/tools/file_tools.h"
#include "app/tools/git_bridge.h"
#include "app/tools/tool_handler_table.h"
#include "app/tools/web_search_service.h"

namespace kestro {

struct ScreenSummary {
  std::string spoken;
  std::string written;
  std::string sourceLabel;  // the frontmost application's name
};

// The smart reader's summary of the focused window; the failure is a sentence.
class ScreenSummarizer {
 public:
  virtual ~ScreenSummarizer() = default;
  virtual QCoro::Task<std::variant<ScreenSummary, std::string>> summarizeFrontmost() = 0;
};

// The line under a summary in the reader panel: "From <source> · local summary (not web Smart
// Reader)".
std::string summarySourceHint(const std::string& sourceLabel);

// The floating reader panel (main thread).
class ReaderPanel {
 public:
  virtual ~ReaderPanel() = default;
  virtual void showSummary(const std::string& title, const std::string& written, const std::string& sourceHint) = 0;
};

class InfoTools {
 public:
  struct Services {
    KeychainStore& keychain;
    WebSearchService& webSearch;
    GitBridge& git;
    ScreenSummarizer* summarizer = nullptr;  // with the panel; absent: open_smart_reader isn't available yet
    ReaderPanel* readerPanel = nullptr;
    ReceiptSink receipts = receiptLogSink();
  };

  explicit InfoTools(Services services);
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> runWebSearch(ToolCall call, CancellationToken cancel = {});
  QCoro::Task<ToolExecutionResult> openSmartReader(ToolCall call);
  QCoro::Task<ToolExecutionResult> getRepoLastCommit(ToolCall call, CancellationToken cancel = {});

 private:
  Services services_;
};

}  // namespace kestro
