/*
 * Builds the built-in tools together with the services they need, and registers their handlers in
 * a table or a router. Construction runs from the platform services at the bottom up to the tools,
 * each holding references to what was built before it. Several services can be supplied from
 * outside, in which case the tools use those in place of the object's own. The document typing and
 * writing tools exist only when their services are given. Registering with a router also connects
 * the live progress and memory hooks, which registering with a bare table does not.
 */
#include "app/tools/builtin_tools.h"

#include "app/documents/composio_file_staging.h"
#include "app/documents/document_delivery.h"
#include "app/documents/document_reader.h"
#include "app/documents/doc_composer.h"
#include "app/documents/doc_figure_inserter.h"
#include "app/documents/doc_writing_lane.h"
#include "app/documents/figure_fetcher.h"
#include "core/intents/turn_routing_context.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/memory/remember_tool.h"
#include "app/tools/connected_app_calls.h"
#include "app/tools/doc_source_search.h"
#include "app/tools/mcp_registry_invoker.h"
#include "core/mcp/composio_session_error.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/doc_converter.h"
#include "platform/pdf_reader.h"

namespace kestro {

// Members are initialised in the order the class declares them, not in the order written here.
// webSearch_ dereferences http_, so http_ has to be declared first.
BuiltinTools::BuiltinTools(Shared shared, ToolEnvironment environment)
    : calendar_(platform::makeEvolutionCalendar()),
      fileSearch_(platform::makeDirectoryWalkFileSearch()),
      clipboard_(platform::makeQtClipboard()),
      screenshots_(makeQtScreenshotSource()),
      http_(std::make_unique<HttpClient>()),
      webSearch_(std::make_unique<WebSearchService>(*http_)),
      git_(std::make_unique<GitBridge>(environment)),
      contacts_(platform::makeEvolutionContacts()),
      scripts_(std::make_unique<platform::ScriptRunner>()),
      shortcuts_(std::make_unique<platform::Shortcuts>()),
      mediaPlayers_(platform::makeMprisMediaPlayers()),
      fileManager_(platform::makeFreedesktopFileManager()) {
  calendarTools_ = std::make_unique<CalendarTools>(*calendar_, shared.history, environment);
  undo_ = std::make_unique<UndoTool>(shared.history, *calendar_);
  folders_ = std::make_unique<FolderTools>(shared.history, environment);
  files_ = std::make_unique<FileTools>(
      FileTools::Services{shared.workspace, *fileSearch_, shared.createdDocuments, shared.scheduler, shared.highlightFlow,
                          shared.clearHighlightOverlay},
      environment);
  desktop_ = std::make_unique<DesktopTools>(
      DesktopTools::Services{shared.workspace, *clipboard_, shared.screenshots ? *shared.screenshots : *screenshots_,
                             shared.preflight},
      environment);
  info_ = std::make_unique<InfoTools>(
      InfoTools::Services{shared.keychain, *webSearch_, *git_, shared.summarizer, shared.readerPanel});
  // Documents: the system's converters and PDF reader, python3 in the sandbox.
  docConverter_ = platform::makeSystemDocConverter();
  // A given reader is only borrowed. The system reader is created, and owned here, just when none
  // is given; the invoker below follows the same pattern.
  platform::PdfReader* pdf = shared.pdfReader;
  if (pdf == nullptr) {
    pdfReader_ = platform::makeSystemPdfReader();
    pdf = pdfReader_.get();
  }
  // The document reader takes this object's own runner even when a script runner is supplied. The
  // supplied one serves only the tool that creates documents.
  python_ = std::make_unique<PyDocRunner>();
  documentWriter_ = std::make_unique<SystemDocumentWriter>(*docConverter_);
  documentReader_ = std::make_unique<DocumentReader>(DocumentReader::Services{*python_, *docConverter_, *pdf});
  // The shared registry is touched only when no invoker is given, so a caller that supplies one
  // keeps it out of play.
  McpToolInvoker* invoker = shared.mcpInvoker;
  if (invoker == nullptr) {
    mcpInvoker_ = std::make_unique<MCPRegistryInvoker>(MCPRegistry::shared());
    invoker = mcpInvoker_.get();
  }
  // The fallback looks the token up when it is asked for, so a key stored after construction is
  // still found.
  std::function<std::optional<std::string>(const std::string&)> integrationKey = shared.integrationKey;
  if (!integrationKey)
    integrationKey = [](const std::string& serverID) { return MCPSecretStore::shared().token(serverID); };
  staging_ = std::make_unique<ComposioFileStaging>(
      *http_, shared.integrationApiBaseURL.empty() ? ComposioBuildValues{}.apiBaseURL : shared.integrationApiBaseURL,
      environment.privatePlaces());
  // The lambdas below keep this pointer because the parameter shared is gone once the constructor
  // returns. The created documents themselves must outlive the delivery.
  CreatedDocuments* created = &shared.createdDocuments;
  delivery_ = std::make_unique<DocumentDelivery>(DocumentDelivery::Services{
      shared.runtimeTools ? *shared.runtimeTools : RuntimeToolRegistry::shared(),
      *staging_,
      shared.workspace,
      DocumentTools::mcpCalls(*invoker),
      std::move(integrationKey),
      [created] { return created->lastCreated(); },
      [created](const std::string& path) { return created->isCreated(path); },
      environment.privatePlaces()});
  // Writer and runner are each replaced separately, so one may be supplied while the other stays
  // this object's own.
  documents_ = std::make_unique<CreateDocumentTool>(
      CreateDocumentTool::Services{shared.createdDocuments, shared.workspace,
                                   shared.documentWriter ? shared.documentWriter : documentWriter_.get(),
                                   shared.scriptRunner ? shared.scriptRunner : python_.get()},
      environment);
  documentTools_ = std::make_unique<DocumentTools>(DocumentTools::Services{*documentReader_, *delivery_}, environment);
  appleScript_ = std::make_unique<AppleScriptBridge>(
      AppleScriptBridge::Services{*mediaPlayers_, *fileManager_, shared.workspace});
  shortcutRunner_ = std::make_unique<ShortcutRunner>(*shortcuts_);
  messages_ = std::make_unique<MessagesBridge>(
      MessagesBridge::Services{*contacts_, *scripts_, shared.messagesDatabasePath},
      MessagesBridge::Dates{environment.clock, environment.zoneId, environment.localeId});
  automation_ = std::make_unique<AutomationTools>(AutomationTools::Services{shared.workspace, *shortcutRunner_, *appleScript_});
  messageTools_ = std::make_unique<MessageTools>(*messages_);
  remember_ = std::make_unique<RememberTool>(
      RememberTool::Services{shared.defaults, MemoryStore::defaultDatabaseURL(), {}, {}});
  humanizer_ = std::make_unique<HumanizerService>(*http_);
  // Left empty when no manager is given. BackgroundTaskTools then puts in its own default, which
  // fetches the shared manager on first use, so nothing here creates it early. The pointer is
  // captured by value, as the local variable ends with this block.
  std::function<AgentThreadManager&()> threads;
  if (AgentThreadManager* given = shared.threads) threads = [given]() -> AgentThreadManager& { return *given; };
  workspace_ = std::make_unique<WorkspaceTools>(WorkspaceTools::Services{shared.createdDocuments, threads, {}, {}, {}, {}});
  // The empty second entry selects the default check for screen capture.
  backgroundTasks_ = std::make_unique<BackgroundTaskTools>(BackgroundTaskTools::Services{threads, {}});
  // Both pointers are dereferenced here, so the tool is built only when both are set; otherwise
  // typeIntoDoc_ stays null and registration passes over it.
  if (shared.typing && shared.docFocus)
    typeIntoDoc_ = std::make_unique<TypeIntoDocTool>(TypeIntoDocTool::Services{
        shared.workspace, *shared.typing, *shared.docFocus, shared.keychain, *humanizer_, shared.humanizerEndpoint});
  // Writing a document needs the model, the settings and the spending record on top of typing and
  // focus. With any of the five absent, writingLane_ stays null and write_in_doc is not
  // registered.
  if (shared.typing && shared.docFocus && shared.llm && shared.settings && shared.spend) {
    // Services below may keep this reference, so a supplied clock has to live as long as this
    // object; without one the system clock is used.
    const Clock& clock = environment.clock ? *environment.clock : Clock::system();
    figureFetcher_ = std::make_unique<FigureFetcher>(*http_);
    composer_ = std::make_unique<DocComposer>(DocComposer::Services{*shared.llm, *shared.settings, *shared.spend, clock});
    figureInserter_ = std::make_unique<DocFigureInserter>(
        DocFigureInserter::Services{*shared.typing, *clipboard_, *figureFetcher_, shared.scheduler});
    // The composer and the figure inserter are dereferenced here, so they have to be built first.
    DocWritingLane::Services lane{shared.workspace, *shared.typing, *shared.docFocus, *composer_,
                                  *figureInserter_, shared.scheduler, clock};
    lane.currentTabURL = shared.currentTabURL;
    lane.clearHighlightOverlay = shared.clearHighlightOverlay;
    lane.findSources = DocSourceSearch(*webSearch_, shared.keychain, shared.scheduler);
    // Looks at hooks_ when progress is wanted, since it is set only later, on registration with a
    // router. Until then the answer is an empty function, which a caller has to test before
    // calling.
    lane.progress = [this]() -> std::function<void(const std::string&)> {
      return hooks_ ? hooks_->liveProgress : nullptr;
    };
    // Read when the lane asks, so it gets the text of the turn then under way and not the one at
    // construction.
    lane.userText = [] { return TurnRoutingContext::shared().userText(); };
    writingLane_ = std::make_unique<DocWritingLane>(std::move(lane));
  }
}

// Defaulted here, where the includes make the member types complete, as unique_ptr needs in order
// to delete them.
BuiltinTools::~BuiltinTools() = default;

// The handlers refer to tools owned by this object, so it must outlive the table's use of them.
// The two optional tools are skipped when they were not built.
void BuiltinTools::registerInto(ToolHandlerTable& table) {
  calendarTools_->registerInto(table);
  undo_->registerInto(table);
  folders_->registerInto(table);
  files_->registerInto(table);
  desktop_->registerInto(table);
  info_->registerInto(table);
  documents_->registerInto(table);
  documentTools_->registerInto(table);
  automation_->registerInto(table);
  messageTools_->registerInto(table);
  if (typeIntoDoc_) typeIntoDoc_->registerInto(table);
  if (writingLane_) {
    // Captures the bare pointer, not this. Of the context only the cancellation token is passed
    // on, so a cancelled turn can stop the writing.
    table.set("write_in_doc", [lane = writingLane_.get()](ToolCall call, ToolCallContext context) {
      return lane->run(std::move(call), std::move(context.cancel));
    });
  }
  remember_->registerInto(table);
  workspace_->registerInto(table);
  backgroundTasks_->registerInto(table);
}

// Stores the address of the router's hooks before any handler is registered, so write_in_doc finds
// them from its first call. The router has to outlive this object's use of them.
void BuiltinTools::registerInto(ToolRouter& router) {
  hooks_ = &router.hooks();
  registerInto(router.handlers());
  // Binds the hooks themselves, not the callback, so one set or replaced after registration is
  // still the one called. An unset callback is passed over.
  remember_->setOnRemembered([&hooks = router.hooks()] {
    if (hooks.onMemoryRemembered) hooks.onMemoryRemembered();
  });
}

}  // namespace kestro
