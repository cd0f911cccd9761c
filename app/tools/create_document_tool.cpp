/*
 * Turns one tool call into one new file. The arguments are checked first, then the target path
 * both as written and as links resolve it, and nothing is written until those checks pass. The
 * content then takes one of three routes: a python script goes to the runner, plain text goes
 * straight to disk, and the other formats go to the document writer. The routes end alike, in
 * recording the path as created, which comes before the optional opening and the success sentence.
 */
#include "app/tools/create_document_tool.h"

#include "core/text/iso_timestamp.h"
#include "app/tools/file_operations.h"
#include "core/fs/atomic_file.h"
#include "core/text/text.h"
#include "core/tools/document_slug.h"
#include "core/tools/file_organizer.h"
#include "core/tools/path_safety.h"
#include "platform/file_types.h"

#include <filesystem>

namespace kestro {

namespace {

std::string_view outputVariable(DocumentScript::Runtime runtime) {
  switch (runtime) {
    case DocumentScript::Runtime::pptx: return "KESTRO_PPTX_OUT";
    case DocumentScript::Runtime::docx: return "KESTRO_DOCX_OUT";
    case DocumentScript::Runtime::xlsx: return "KESTRO_XLSX_OUT";
  }
  return "KESTRO_DOCX_OUT";
}

// Gives a sentence fragment with no capital and no full stop, since callers set it after "Instead,
// " or ", or " and close the sentence themselves.
std::string advice(DocumentScript::Runtime runtime) {
  switch (runtime) {
    case DocumentScript::Runtime::pptx:
      return "retry create_document with the deck-outline JSON as 'content' (a slides array, or {\"slides\":[…]}) to use "
             "the built-in builder";
    case DocumentScript::Runtime::docx:
      return "retry create_document with Markdown as 'content' to use the built-in Word writer";
    case DocumentScript::Runtime::xlsx:
      return "retry create_document with CSV or sheet JSON as 'content' (a rows array, or {\"sheets\":[…]}) to use the "
             "built-in workbook writer";
  }
  return {};
}

// These formats are written exactly as given. Html and rtf are left out though they are text, so
// they need the document writer.
bool writesPlainText(DocumentFormat format) {
  return format == DocumentFormat::md || format == DocumentFormat::txt || format == DocumentFormat::csv ||
         format == DocumentFormat::json;
}

// True when the path's first component below the home folder is Library.
bool insideLibrary(const std::string& path, const std::string& home) {
  // The slash after Library keeps a sibling such as ~/LibraryOld from matching. Both arguments
  // must be of one kind, both as written or both resolved.
  return path == home + "/Library" || text::startsWith(path, home + "/Library/");
}

}  // namespace

QCoro::Task<std::optional<std::string>> CreateDocumentTool::openDocument(std::string path) {
  // What it made goes to the desktop only as a document (a script or a launcher never does).
  const OpenRule::Verdict verdict = platform::judgeOpen(path, env_.privatePlaces());
  // The space lets the caller append the refusal straight after its own full stop.
  if (!verdict.address) co_return " " + verdict.refusal;
  if (co_await services_.workspace.openURL(*verdict.address)) co_return std::nullopt;
  // Empty but present: the caller reads any value as not opened, and here there is no reason to
  // add.
  co_return std::string();
}

CreateDocumentTool::CreateDocumentTool(Services services, ToolEnvironment environment)
    : services_(std::move(services)), env_(std::move(environment)) {}

void CreateDocumentTool::registerInto(ToolHandlerTable& table) {
  // The handler keeps a pointer to this tool, so the tool must outlive the table's use of it.
  table.set("create_document", [this](ToolCall c, ToolCallContext) { return createDocument(std::move(c)); });
}

QCoro::Task<ToolExecutionResult> CreateDocumentTool::createDocument(ToolCall call) {
  const std::string content(call.argument("content"));
  if (text::isBlank(content)) co_return ToolExecutionResult::failed(std::move(call), "create_document needs non-empty 'content'.");
  const std::optional<DocumentFormat> format =
      documentFormatFromRaw(text::lowercased(text::trimmedWhitespace(call.argument("format"))));
  if (!format) {
    std::vector<std::string> raws;
    for (const DocumentFormat f : allDocumentFormats()) raws.emplace_back(rawValue(f));
    co_return ToolExecutionResult::failed(std::move(call), "create_document 'format' must be one of: " + text::join(raws, ", ") + ".");
  }
  const std::string raw(rawValue(*format));
  const std::string title = ToolEnvironment::trimmedArgument(call, "title");
  const std::string givenPath = ToolEnvironment::trimmedArgument(call, "path");
  // Comes before the path checks because a zero byte would end the string early for C file
  // functions, which would then act on another path than the one checked.
  if (PathSafety::holdsControlCharacter(givenPath))
    co_return ToolExecutionResult::failed(std::move(call), PathSafety::controlCharacterRefusal("create_document", givenPath));

  std::string path;
  if (!givenPath.empty()) {
    if (givenPath.front() != '/' && givenPath.front() != '~')
      co_return ToolExecutionResult::failed(std::move(call), "create_document 'path' must be an absolute path.");
    if (!PathSafety::isInsideHome(givenPath, env_.home))
      co_return ToolExecutionResult::failed(std::move(call), "create_document won't write outside your home directory.");
    // From here on the path is absolute and lexically standardised, the same form that markCreated
    // stores and isCreated looks up.
    path = text::standardizedPath(PathSafety::expandTilde(givenPath, env_.home));
    // Lowercased for the comparison only, so ~/A.MD passes for md and keeps its spelling on disk.
    // A bare ~/.md has no extension by the filesystem rules and is refused.
    const std::string extension = text::lowercased(std::filesystem::path(path).extension().string());
    if (extension != "." + raw) {
      co_return ToolExecutionResult::failed(std::move(call),
                                            "create_document 'path' must end in ." + raw + " to match the '" + raw + "' format.");
    }
  } else {
    // 14:05:33 becomes 14-05-33, so the default name holds no colon from the time and changes with
    // each second.
    const std::string stamp = text::replaceAll(isoTimestamp(env_.clock->now()), ":", "-");
    const std::string stem = title.empty() ? std::string(DocumentSlug::fallback) : DocumentSlug::slug(title);
    path = env_.desktopFolder() + "/" + stem + "-" + stamp + "." + raw;
  }

  // Where the file really lands: a link on the way may not carry it out of the home folder, or
  // into ~/Library when the written path is not there.
  const std::optional<std::string> real = FileOperations::realEntryLocation(path);
  // The home folder is resolved too; if it sits behind a link itself, a resolved target would
  // otherwise never appear to be inside it.
  const std::optional<std::string> realHome = FileOperations::realLocation(env_.home);
  if (!real || !realHome || !PathSafety::isInsideHome(*real, *realHome))
    co_return ToolExecutionResult::failed(std::move(call), "create_document won't write outside your home directory.");
  // With ~/Shelf linked to ~/Library/App, ~/Shelf/a.md is refused, while a path that openly names
  // ~/Library passes this check.
  if (insideLibrary(*real, *realHome) && !insideLibrary(path, env_.home))
    co_return ToolExecutionResult::failed(std::move(call), "create_document won't follow a symbolic link into ~/Library: " + path + ".");
  // Kestro's own folders (skills it loads, memory it replays, settings) and the home folder's
  // hidden folders are no place for a document, whatever the path or a link says.
  std::vector<std::string> ownFolders = env_.ownFolders;
  // Each folder is listed as configured and, where it resolves, as its real location, to match the
  // two forms compared below. The loop reads env_ and appends to the copy, so its iterators stay
  // valid.
  for (const std::string& folder : env_.ownFolders)
    if (auto realFolder = FileOperations::realLocation(folder)) ownFolders.push_back(*realFolder);
  // A written path is paired with the written home and a real path with the real home. The first
  // pair catches a path that names a protected folder, the second an ordinary-looking path that a
  // link leads into one.
  for (const auto& [where, home] : {std::pair{path, env_.home}, std::pair{*real, *realHome}}) {
    const std::optional<FileOrganizer::ProtectedPlace> place = FileOrganizer::protectedPlace(where, home, ownFolders);
    if (place == FileOrganizer::ProtectedPlace::kestroData)
      co_return ToolExecutionResult::failed(std::move(call), "create_document won't write into Kestro's own folders: " + path + ".");
    if (place == FileOrganizer::ProtectedPlace::hidden)
      co_return ToolExecutionResult::failed(std::move(call), "create_document won't write into a hidden folder: " + path + ".");
  }
  // Asked before the slower routes start. A dangling link at the target counts as existing too.
  if (FileOperations::exists(path))
    co_return ToolExecutionResult::failed(std::move(call), "create_document won't overwrite an existing file: " + path + ".");

  const bool openAfter = text::lowercased(call.argument("open")) == "true";
  // Decided by format and content together, so a python script sent as md is saved as text.
  if (const std::optional<DocumentScript::Runtime> runtime = DocumentScript::runtime(raw, content)) {
    const std::string runtimeName(DocumentScript::rawValue(*runtime));
    DocumentScriptRunner* runner = services_.scriptRunner;
    if (runner && !runner->isPythonAvailable()) {
      co_return ToolExecutionResult::failed(std::move(call), "The " + runtimeName +
                                                                 " script builder needs python3, which isn't available here. "
                                                                 "Instead, " + advice(*runtime) + ".");
    }
    // This text stands when there is no runner; otherwise the answer from render replaces it, with
    // nothing meaning success.
    std::optional<std::string> runError = std::string("the document script runner isn't available yet");
    if (runner) runError = co_await runner->render(*runtime, content, path);
    if (runError) {
      co_return ToolExecutionResult::failed(std::move(call), "The " + runtimeName + " script failed — " + *runError +
                                                                 ". Fix the script (save the file to the path in the $" +
                                                                 std::string(outputVariable(*runtime)) + " env var), or " +
                                                                 advice(*runtime) + ".");
    }
    services_.createdDocuments.markCreated(path);
    if (openAfter) {
      const std::optional<std::string> notOpened = co_await openDocument(path);
      co_return ToolExecutionResult::succeeded(std::move(call), "Built the ." + raw + " with Python and saved it to " + path +
                                                                    (notOpened ? " (couldn't auto-open it)." + *notOpened
                                                                               : std::string(" and opened it.")));
    }
    co_return ToolExecutionResult::succeeded(std::move(call), "Built the ." + raw + " with Python and saved it to " + path +
                                                                  ". To show it to the user, call open_url with 'file://" +
                                                                  path + "'.");
  }

  std::string note;  // what the written file could not hold, said after where it went
  if (writesPlainText(*format)) {
    // Refuses a target that appeared after the earlier check, which is why alreadyExists gets the
    // same message as there.
    if (const auto error = fs::writeNewFileAtomically(path, content, fs::FileMode::Default)) {
      if (error->alreadyExists)
        co_return ToolExecutionResult::failed(std::move(call), "create_document won't overwrite an existing file: " + path + ".");
      co_return ToolExecutionResult::failed(std::move(call), error->message);
    }
  } else if (!services_.writer) {
    co_return ToolExecutionResult::failed(std::move(call),
                                          "Writing ." + raw + " files isn't available yet. Use md, txt, csv or json instead.");
  } else {
    std::optional<std::string> titled;
    if (!title.empty()) titled = title;
    DocumentWriteOutcome outcome = co_await services_.writer->write(*format, content, path, std::move(titled));
    if (outcome.failure) co_return ToolExecutionResult::failed(std::move(call), std::move(*outcome.failure));
    // The leading space lets the note follow a finished sentence; it stays empty when the writer
    // reports none.
    if (outcome.note) note = " " + *outcome.note;
  }

  services_.createdDocuments.markCreated(path);
  const std::string upper = text::uppercased(raw);
  if (openAfter) {
    const std::optional<std::string> notOpened = co_await openDocument(path);
    co_return ToolExecutionResult::succeeded(std::move(call), "Saved " + upper + " to " + path +
                                                                  (notOpened ? " (couldn't auto-open it)." + *notOpened
                                                                             : std::string(" and opened it.")) +
                                                                  note);
  }
  co_return ToolExecutionResult::succeeded(std::move(call), "Saved " + upper + " to " + path +
                                                                ". To show it to the user, call open_url with 'file://" + path +
                                                                "'." + note);
}

}  // namespace kestro
