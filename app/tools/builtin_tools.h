#pragma once
// The built-in tools of the router's own areas (calendar and reminders, undo, folders, files,
// mail, clipboard, screenshots, web search, the repository lookup, documents, Shortcuts,
// applications and their allow-listed actions, text messages, typing into the document in front), made once with the services they
// stand on and registered into a router. Other areas register theirs alike.

#include "app/tools/automation_tools.h"
#include "app/tools/background_task_tools.h"
#include "app/tools/calendar_tools.h"
#include "app/tools/create_document_tool.h"
#include "app/tools/desktop_tools.h"
#include "app/tools/document_tools.h"
#include "app/tools/file_tools.h"
#include "app/tools/folder_tools.h"
#include "app/tools/info_tools.h"
#include "app/tools/message_tools.h"
#include "app/tools/tool_router.h"
#include "app/tools/type_into_doc_tool.h"
#include "app/tools/undo_tool.h"
#include "app/tools/workspace_tools.h"
#include "app/base/user_defaults.h"

#include <memory>

namespace kestro {

class AgentThreadManager;
class AppSettings;
class DocComposer;
class DocFigureInserter;
class DocWritingLane;
class FigureFetcher;
class LLMCompletionService;
class SpendLedgerStore;
class ComposioFileStaging;
class DocumentDelivery;
class DocumentReader;
class McpToolInvoker;
class RememberTool;
class RuntimeToolRegistry;

namespace platform {
class DocConverter;
class PdfReader;
}  // namespace platform

class BuiltinTools {
 public:
  // Everything the program shares with the tools; the pointers may stay empty until the areas
  // that provide them exist (their tools then answer "… isn't available yet.").
  struct Shared {
    platform::Workspace& workspace;
    Scheduler& scheduler;
    KeychainStore& keychain;
    ActionHistory& history = ActionHistory::shared();
    CreatedDocuments& createdDocuments = CreatedDocuments::shared();
    HighlightFlow* highlightFlow = nullptr;
    std::function<void()> clearHighlightOverlay;
    ScreenSummarizer* summarizer = nullptr;
    ReaderPanel* readerPanel = nullptr;
    // The documents' writer and script runner; absent: the real ones (the system's converters,
    // python3 in the sandbox), made here.
    DocumentWriter* documentWriter = nullptr;
    DocumentScriptRunner* scriptRunner = nullptr;
    // read_document's PDF text; absent: poppler, made here.
    platform::PdfReader* pdfReader = nullptr;
    // deliver_document's way to the integration server; absent: the application's MCP registry,
    // its runtime tools and its secret store.
    McpToolInvoker* mcpInvoker = nullptr;
    RuntimeToolRegistry* runtimeTools = nullptr;
    std::function<std::optional<std::string>(const std::string& serverID)> integrationKey;
    // The integration service's API origin (file staging).
    std::string integrationApiBaseURL;
    DesktopTools::Preflight preflight;
    // take_screenshot's picture; absent: Qt's grab of the primary screen.
    ScreenshotSource* screenshots = nullptr;
    // The Messages database's path ("Kestro.messagesDatabasePath"), read at every call; empty
    // (or no function): unset.
    std::function<std::string()> messagesDatabasePath;
    UserDefaults& defaults = UserDefaults::standard();  // the memory switch of "remember"
    // Typing into the document in front (type_into_doc) and its caret placement; the humanizer's
    // endpoint ("Kestro.humanizerEndpoint"), read at every call.
    HumanTypingEngine* typing = nullptr;
    DocFocus* docFocus = nullptr;
    std::function<std::string()> humanizerEndpoint;
    // The background thread manager of the workspace, coding, background-task and screen-watch
    // tools; absent: the shared one, made when a tool first needs it.
    AgentThreadManager* threads = nullptr;
    // Live writing (write_in_doc): the model service, the settings and the spend ledger of its
    // composer, and the browser's front tab address. Offered only when the first three, the
    // typing engine and the caret placement are given.
    LLMCompletionService* llm = nullptr;
    AppSettings* settings = nullptr;
    SpendLedgerStore* spend = nullptr;
    std::function<QCoro::Task<std::optional<std::string>>(double within)> currentTabURL;
  };

  // The real services: Evolution Data Server, the directory walk, the Qt clipboard and screen,
  // the web-search service over its own HTTP client, git, the media players and the file manager
  // on the session bus, osascript and shortcuts (named errors where Linux has none), the
  // Messages database.
  BuiltinTools(Shared shared, ToolEnvironment environment);
  ~BuiltinTools();

  void registerInto(ToolHandlerTable& table);
  // The same into the router's table; "remember" then runs the router's onMemoryRemembered hook
  // after each stored fact.
  void registerInto(ToolRouter& router);

 private:
  std::unique_ptr<platform::Calendar> calendar_;
  std::unique_ptr<platform::FileSearch> fileSearch_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  std::unique_ptr<ScreenshotSource> screenshots_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<WebSearchService> webSearch_;
  std::unique_ptr<GitBridge> git_;
  std::unique_ptr<platform::Contacts> contacts_;
  std::unique_ptr<platform::ScriptRunner> scripts_;
  std::unique_ptr<platform::Shortcuts> shortcuts_;
  std::unique_ptr<platform::MediaPlayers> mediaPlayers_;
  std::unique_ptr<platform::FileManager> fileManager_;
  std::unique_ptr<AppleScriptBridge> appleScript_;
  std::unique_ptr<ShortcutRunner> shortcutRunner_;
  std::unique_ptr<MessagesBridge> messages_;
  std::unique_ptr<CalendarTools> calendarTools_;
  std::unique_ptr<UndoTool> undo_;
  std::unique_ptr<FolderTools> folders_;
  std::unique_ptr<FileTools> files_;
  std::unique_ptr<DesktopTools> desktop_;
  std::unique_ptr<InfoTools> info_;
  std::unique_ptr<platform::DocConverter> docConverter_;
  std::unique_ptr<platform::PdfReader> pdfReader_;
  std::unique_ptr<PyDocRunner> python_;
  std::unique_ptr<SystemDocumentWriter> documentWriter_;
  std::unique_ptr<DocumentReader> documentReader_;
  std::unique_ptr<McpToolInvoker> mcpInvoker_;
  std::unique_ptr<ComposioFileStaging> staging_;
  std::unique_ptr<DocumentDelivery> delivery_;
  std::unique_ptr<CreateDocumentTool> documents_;
  std::unique_ptr<DocumentTools> documentTools_;
  std::unique_ptr<AutomationTools> automation_;
  std::unique_ptr<MessageTools> messageTools_;
  std::unique_ptr<RememberTool> remember_;
  std::unique_ptr<HumanizerService> humanizer_;
  std::unique_ptr<TypeIntoDocTool> typeIntoDoc_;
  std::unique_ptr<WorkspaceTools> workspace_;
  std::unique_ptr<BackgroundTaskTools> backgroundTasks_;
  std::unique_ptr<FigureFetcher> figureFetcher_;
  std::unique_ptr<DocComposer> composer_;
  std::unique_ptr<DocFigureInserter> figureInserter_;
  std::unique_ptr<DocWritingLane> writingLane_;
  // The router's hooks once registered into one: the lane's live progress line.
  RouterHooks* hooks_ = nullptr;
};

}  // namespace kestro
