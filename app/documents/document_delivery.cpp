/*
 * Moves a document created in this session to where the user wants it, either by uploading it
 * through a connected tool or by opening it on the desktop. The run method checks destination,
 * file and format in that order and then takes the cloud or the local path. The cloud path finds
 * the router tool, reads a key, stages the file once and uploads it, with a second plain upload if
 * the converting one fails. The messages of both paths name the file's local path, so the user can
 * still find it.
 */
#include "app/documents/document_delivery.h"

#include <QCoroFuture>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "app/documents/composio_file_staging.h"
#include "core/json/json.h"
#include "core/text/regex.h"
#include "core/text/text.h"
#include "core/tools/path_safety.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/file_types.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

namespace DD = DocumentDestinations;
using D = DocumentDestination;

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string display(D destination) { return std::string(DD::displayName(destination)); }

}  // namespace

// Builds the router's arguments: a "tools" list with a single entry that holds the upload tool's
// slug and its own arguments. The "mime_type" member appears only when a conversion is wanted;
// leaving it out uploads the file as it is.
std::string DocumentDelivery::uploadArguments(const ComposioStagedFile& staged, const std::optional<std::string>& convertTo) {
  nlohmann::json arguments{{"file_to_upload", {{"name", staged.name}, {"mimetype", staged.mimeType}, {"s3key", staged.key}}}};
  if (convertTo) arguments["mime_type"] = *convertTo;
  return json::canonical(
      nlohmann::json{{"tools", nlohmann::json::array({{{"tool_slug", uploadToolSlug}, {"arguments", arguments}}})}});
}

// Judges an upload by its text, because a call can return normally and still describe a failure.
// The text is lowercased first, so a new marker must be written in lower case to match.
bool DocumentDelivery::indicatesFailure(std::string_view resultText) {
  const std::string lower = text::lowercased(resultText);
  static constexpr std::string_view markers[] = {
      "\"successful\": false", "\"successful\":false", "additional properties", "unexpected argument",
      "unknown argument",      "unrecognized",         "validation error",      "invalid argument",
      "is not permitted",
  };
  for (const std::string_view marker : markers)
    if (lower.find(marker) != std::string::npos) return true;
  // An "error" member counts only when it holds something: a good result says "error": null.
  static const text::Regex error(R"("error"\s*:\s*+(?!null\b))");
  // The whitespace before the lookahead is matched possessively. With a plain \s* the regex could
  // give back the space in "error": null, look at " null" instead of "null", and report a good
  // result as a failure.
  return error.search(lower);
}

// Words the success message from the first Docs or Drive link in the result, or says that no link
// came back.
std::string DocumentDelivery::receipt(const std::string& path, D destination, std::string_view resultText,
                                      bool fellBackToNative) {
  // After a fallback the file lies in Drive unconverted, so Drive is named as its place, while the
  // explanation further down still names the destination that was asked for.
  const D shown = fellBackToNative ? D::googleDrive : destination;
  // The link ends at whitespace, a quote, a backslash, an angle bracket or a closing parenthesis,
  // so it can be cut out of JSON, escaped JSON or Markdown.
  static const text::Regex link(R"(https://(?:docs|drive)\.google\.com/[^\s"'\\<>)]+)");
  std::vector<std::string> sentences;
  if (const std::optional<text::RegexMatch> found = link.firstMatch(resultText))
    sentences.push_back(fileName(path) + " is now in " + display(shown) + ": " + found->text);
  else
    sentences.push_back(fileName(path) + " uploaded to " + display(shown) +
                        ", but the tool didn't return a link \u2014 it'll be in the user's Drive under that name.");
  if (fellBackToNative && (destination == D::googleDocs || destination == D::googleSlides || destination == D::googleSheets))
    sentences.push_back("It went up as the original file rather than an editable " + display(destination) +
                        " document \u2014 the conversion was refused. Tell the user plainly, and that they can open it in " +
                        display(destination) + " from Drive themselves.");
  sentences.push_back("The original is still at " + path + ".");
  return text::join(sentences, " ");
}

// Without a path the last created file is used. A given path must be known to wasCreated; if that
// check is not configured, each given path is refused.
std::optional<std::string> DocumentDelivery::resolveFile(const ToolCall& call) const {
  const std::string given = text::trimmed(call.argument("path"));
  if (given.empty()) return services_.lastCreated ? services_.lastCreated() : std::nullopt;
  // The path is expanded and standardized before the check, so the string that is checked is the
  // same one that is returned and delivered.
  const std::string path = text::standardizedPath(PathSafety::expandTilde(given, services_.places.home));
  if (services_.wasCreated && services_.wasCreated(path)) return path;
  return std::nullopt;
}

// Takes the first tool whose original name on its server matches. The registered name may differ
// from it, so the name to call and the server's id are returned together.
std::optional<DocumentDelivery::Router> DocumentDelivery::composioRouter() const {
  for (const ToolDefinition& definition : services_.tools.snapshot())
    if (definition.origin.isMcp() && definition.origin.original == multiExecuteTool)
      return Router{definition.origin.serverID, definition.name};
  return std::nullopt;
}

// The checks run from cheap to costly, and each failure tells the model what to do next. Nothing
// is staged or opened until destination, file and format all fit.
QCoro::Task<ToolExecutionResult> DocumentDelivery::run(ToolCall call) {
  const std::optional<D> destination = DD::parse(text::trimmed(call.argument("destination")));
  if (!destination)
    co_return ToolExecutionResult::failed(std::move(call),
                                          "deliver_document needs a 'destination' it recognizes. Use one of: google_docs, "
                                          "google_slides, google_sheets, google_drive, word, desktop.");
  const std::optional<std::string> path = resolveFile(call);
  if (!path)
    co_return ToolExecutionResult::failed(std::move(call),
                                          "No document to deliver. Pass the 'path' of a file Kestro created this session, "
                                          "or call create_document first \u2014 deliver_document only moves files Kestro "
                                          "itself made.");
  // The extension comes with its dot, which substr removes: "Report.DOCX" gives "docx". The
  // has_extension test is needed because substr(1) on an empty string throws.
  const std::string extension = text::lowercased(std::filesystem::path(*path).has_extension()
                                                     ? std::filesystem::path(*path).extension().string().substr(1)
                                                     : std::string());
  if (!DD::accepts(*destination, extension)) {
    std::string message = "A ." + extension + " file can't become " + display(*destination) + ".";
    // Not every destination has a format to suggest, so this sentence is optional.
    if (const auto format = DD::suggestedFormat(*destination))
      message += " Build it as ." + std::string(*format) + " first, then deliver it.";
    co_return ToolExecutionResult::failed(std::move(call), std::move(message));
  }
  if (DD::isCloud(*destination)) co_return co_await deliverToCloud(std::move(call), *path, *destination);
  co_return co_await deliverLocally(std::move(call), *path, *destination);
}

// Makes one upload attempt and folds both kinds of failure into one flag. The parameters are taken
// by value so that they live in the coroutine's frame across the wait.
QCoro::Task<DocumentDelivery::UploadResult> DocumentDelivery::invokeUpload(ComposioStagedFile staged,
                                                                           std::optional<std::string> convertTo,
                                                                           Router router) {
  const std::string arguments = uploadArguments(staged, convertTo);
  // Each attempt gets an id of its own, made of eight characters of a fresh UUID, so a retry is
  // not confused with the first call.
  ToolCall call("deliver-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toStdString(), router.toolName,
                {{"tools", arguments}}, ToolOrigin::mcp(router.serverID, std::string(multiExecuteTool)), arguments);
  // Both alternatives are strings, so they can only be told apart by index: 0 is the tool's text,
  // 1 an error. Access by type would not compile.
  const std::variant<std::string, std::string> result = co_await services_.invoke(std::move(call));
  if (const auto* error = std::get_if<1>(&result)) co_return UploadResult{*error, true};
  const std::string& textOut = std::get<0>(result);
  co_return UploadResult{textOut, indicatesFailure(textOut)};
}

QCoro::Task<ToolExecutionResult> DocumentDelivery::deliverToCloud(ToolCall call, std::string path, D destination) {
  // The router comes first because the key is looked up by its server id.
  const std::optional<Router> router = composioRouter();
  if (!router)
    co_return ToolExecutionResult::failed(std::move(call), "Connected apps aren't available, so " + display(destination) +
                                                               " is out of reach right now. The file is at " + path +
                                                               ". Connect Google in Settings \u2192 Connect apps and ask again.");
  std::optional<std::string> key;
  // If no lookup is configured, the key stays empty and the user gets the same message as when
  // none is stored.
  if (services_.integrationKey) {
    // The secret store blocks on its backend.
    QFuture<std::optional<std::string>> reading =
        QtConcurrent::run([lookup = services_.integrationKey, server = router->serverID] { return lookup(server); });
    // The lookup runs on a pool thread with its own copies of the function and the id; awaiting
    // the future leaves the calling thread free meanwhile.
    key = co_await reading;
  }
  if (!key)
    co_return ToolExecutionResult::failed(std::move(call), "Delivering into " + display(destination) +
                                                               " needs your own Composio key for now (Settings \u2192 "
                                                               "Connect apps). The file is ready at " + path + ".");
  const std::variant<ComposioStagedFile, ComposioFileStagingError> staged =
      co_await services_.staging.stage(path, std::string(uploadToolSlug), "googledrive", *key);
  if (const auto* error = std::get_if<ComposioFileStagingError>(&staged)) {
    // The description is a sentence of its own: its full stop is not doubled.
    std::string why = error->description();
    if (why.ends_with(".")) why.pop_back();
    co_return ToolExecutionResult::failed(std::move(call),
                                          "Couldn't stage the file for upload: " + why + ". It's still at " + path + ".");
  }
  // The staged file is used for both upload attempts, so a retry does not stage it again.
  const ComposioStagedFile& file = std::get<ComposioStagedFile>(staged);
  std::optional<std::string> convertTo;
  // Destinations without a Google type leave this empty, which means a plain upload and no second
  // attempt.
  if (const auto type = DD::googleMimeType(destination)) convertTo = std::string(*type);
  const UploadResult first = co_await invokeUpload(file, convertTo, *router);
  // Any failure of a converting upload leads to one more attempt without conversion. If that
  // works, the receipt is told about the fallback, so the user learns that the file was not
  // converted.
  if (convertTo && first.failed) {
    const UploadResult plain = co_await invokeUpload(file, std::nullopt, *router);
    if (!plain.failed)
      co_return ToolExecutionResult::succeeded(std::move(call), receipt(path, destination, plain.text, true));
  }
  // If both attempts failed, the first error is the one reported, since it belongs to the upload
  // that was asked for.
  if (first.failed)
    co_return ToolExecutionResult::failed(std::move(call), "The upload to " + display(destination) + " failed: " +
                                                               first.text + ". The file is still at " + path + ".");
  co_return ToolExecutionResult::succeeded(std::move(call), receipt(path, destination, first.text, false));
}

// Only the desktop destination can succeed here. Word is answered with a hint to other programs.
QCoro::Task<ToolExecutionResult> DocumentDelivery::deliverLocally(ToolCall call, std::string path, D destination) {
  if (destination == D::word)
    co_return ToolExecutionResult::failed(std::move(call), "Microsoft Word isn't available on Linux. The file is at " + path +
                                                               " \u2014 it opens in LibreOffice Writer or Google Docs too.");
  // Since run sends cloud destinations elsewhere, this is reached only if the routing and this
  // method disagree.
  if (destination != D::desktop)
    co_return ToolExecutionResult::failed(std::move(call), "Internal routing error: " +
                                                               std::string(DD::rawValue(destination)) +
                                                               " is a cloud destination.");
  // The verdict holds either an address to open or a refusal. The refusal is used as a sentence of
  // its own, with the file's location added after it.
  const OpenRule::Verdict verdict = platform::judgeOpen(path, services_.places);
  if (!verdict.address) co_return ToolExecutionResult::failed(std::move(call), verdict.refusal + " It's at " + path + ".");
  // Success means that the desktop accepted the request to open the file; it does not show that a
  // program displayed it.
  if (co_await services_.workspace.openURL(*verdict.address))
    co_return ToolExecutionResult::succeeded(std::move(call), "Opened " + fileName(path) + " \u2014 it's at " + path + ".");
  co_return ToolExecutionResult::failed(std::move(call),
                                        "The desktop refused to open " + fileName(path) + ". It's at " + path + ".");
}

}  // namespace kestro
