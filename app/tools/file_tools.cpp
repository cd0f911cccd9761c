/*
 * Carries out the tool calls for opening a URL, searching local files and handling article
 * highlights. registerInto binds tool names to lambdas, and a call through the table starts the
 * matching coroutine, which checks its arguments before it asks a service for work. Bad input, a
 * refusal by a service and success all come back as a ToolExecutionResult that holds the original
 * call and a sentence for the reader. The lambdas capture this object, so it must outlive the
 * table entries it filled.
 */
#include "app/tools/file_tools.h"

#include "core/mcp/cloud_app_routing.h"
#include "core/reader/highlight_flow_text.h"
#include "core/text/text.h"
#include "core/tools/search_limit.h"
#include "platform/file_types.h"

#include <QUrl>

namespace kestro {

// The sink is a plain function value, so whoever builds Services can replace this default and
// receive the receipts elsewhere.
ReceiptSink receiptLogSink() {
  return [](std::string_view kind, const ReceiptDetail& detail, bool success, std::optional<std::string> error) {
    ReceiptLog::append(kind, detail, success, std::move(error));
  };
}

// Services carries references and a raw pointer that are not owned here, so the objects behind
// them must outlive this one.
FileTools::FileTools(Services services, ToolEnvironment environment)
    : services_(std::move(services)), env_(std::move(environment)) {}

void FileTools::registerInto(ToolHandlerTable& table) {
  table.set("open_url", [this](ToolCall c, ToolCallContext) { return openURL(std::move(c)); });
  table.set("find_file",
            [this](ToolCall c, ToolCallContext context) { return findFile(std::move(c), std::move(context.cancel)); });
  // Both highlight bodies use the flow pointer without a null check, so this condition is their
  // precondition. Without a flow the two names are not entered in the table by this object.
  if (services_.highlightFlow) {
    table.set("highlight_article", [this](ToolCall c, ToolCallContext context) {
      return highlightArticle(std::move(c), std::move(context.cancel));
    });
    table.set("clear_highlights", [this](ToolCall c, ToolCallContext) { return clearHighlights(std::move(c)); });
  }
}

const std::string& FileTools::cloudHint() {
  // Built on the first call and kept for the life of the program, which is why a reference to it
  // can be handed out.
  static const std::string hint =
      "find_file only searches this computer's own files — it cannot see Google Docs, Sheets, Slides, Drive, or any "
      "cloud file. If you're looking for something created in a cloud app, do NOT retry find_file; use the Composio "
      "tool-router (search → execute, e.g. a Google Drive find-file tool) to locate it there.";
  return hint;
}

QCoro::Task<ToolExecutionResult> FileTools::openURL(ToolCall call) {
  // The argument is copied out before the call is moved into a result, so later messages can still
  // quote it.
  const std::string url = ToolEnvironment::trimmedArgument(call, "url");
  if (url.empty()) co_return ToolExecutionResult::failed(std::move(call), "open_url needs a non-empty 'url'.");

  if (text::startsWith(text::asciiLower(url.substr(0, 7)), "file://")) {
    const std::optional<std::string> path = services_.createdDocuments.sessionCreatedFile(url);
    if (!path) {
      co_return ToolExecutionResult::failed(
          std::move(call),
          "open_url only opens http/https URLs, plus local files created by create_document this session. For a new "
          "file, pass open='true' to create_document instead; otherwise tell the user the file's path.");
    }
    // Even a file Kestro made goes to the desktop only as a document.
    const OpenRule::Verdict verdict = platform::judgeOpen(*path, env_.privatePlaces());
    // A verdict without an address is a refusal, and its own text becomes the answer.
    if (!verdict.address) co_return ToolExecutionResult::failed(std::move(call), verdict.refusal);
    const bool opened = co_await services_.workspace.openURL(*verdict.address);
    if (!opened) co_return ToolExecutionResult::failed(std::move(call), "The desktop refused to open " + *path + ".");
    // This branch ends before the overlay callback below, so opening a local document leaves
    // existing highlights alone.
    co_return ToolExecutionResult::succeeded(std::move(call), "Opened " + *path + " in its default app.");
  }

  // Strict mode rejects malformed text instead of repairing it. "example.com" parses as a relative
  // path with no scheme, so it is refused here too and no scheme is guessed for it.
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().isEmpty())
    co_return ToolExecutionResult::failed(std::move(call), "'" + url + "' isn't a valid URL.");
  const std::string scheme = text::asciiLower(parsed.scheme().toStdString());
  if (scheme != "http" && scheme != "https") {
    co_return ToolExecutionResult::failed(std::move(call),
                                          "open_url only supports http and https URLs in v1 (got '" + scheme + "://').");
  }
  // Parsing served only as a check: the desktop gets the trimmed text as it was given.
  const bool opened = co_await services_.workspace.openURL(url);
  if (!opened) co_return ToolExecutionResult::failed(std::move(call), "The desktop refused to open " + url + ".");
  // The highlights belonged to the page the user is leaving.
  if (services_.clearHighlightOverlay) services_.clearHighlightOverlay();
  co_return ToolExecutionResult::succeeded(std::move(call), "Opened " + url + ".");
}

QCoro::Task<ToolExecutionResult> FileTools::findFile(ToolCall call, CancellationToken cancel) {
  const std::string query = ToolEnvironment::trimmedArgument(call, "query");
  if (query.empty()) co_return ToolExecutionResult::failed(std::move(call), "find_file needs a non-empty 'query'.");
  // Decided from the query alone, before any time goes into a disk search that could not see the
  // file.
  if (CloudAppRouting::queryTargetsCloudFile(query))
    co_return ToolExecutionResult::failed(std::move(call), "'" + query + "' looks like a cloud file. " + cloudHint());
  // The limit isn't part of the search request; it only cuts the list that comes back.
  const auto limit = static_cast<std::size_t>(SearchLimit::parse(call.argument("limit")));

  // The stop flag is shared because the cancel callback and the search both hold it, and either
  // may be the last to let go.
  platform::FileSearchRequest request{query, env_.home, std::chrono::seconds(8), std::make_shared<std::atomic<bool>>(false)};
  // The callback must take its copy of the flag before the request is moved into the search on the
  // next line.
  cancel.onCancel([stop = request.stop] { stop->store(true); });
  const platform::FileSearchResult found = co_await services_.fileSearch.search(std::move(request));
  if (!found.error.empty()) co_return ToolExecutionResult::failed(std::move(call), found.error);
  // What was found before the time limit is an answer, never a time-out.
  if (found.paths.empty() && found.timedOut) {
    co_return ToolExecutionResult::failed(
        std::move(call), "Local file search for '" + query + "' didn't finish in time and was stopped. " + cloudHint());
  }
  if (found.paths.empty())
    co_return ToolExecutionResult::failed(std::move(call), "No local files matched '" + query + "'. " + cloudHint());
  // The reported total never falls below the number of paths in hand. With 40 matches, 25 paths
  // and a limit of 10, kept is 10 and the header says "Top 10 of 40"; with 3 matches and 3 paths
  // it says "Found 3 match(es)".
  const std::size_t total = std::max(found.totalMatches, found.paths.size());
  const std::size_t kept = std::min(limit, found.paths.size());
  std::string header = kept < total ? "Top " + std::to_string(kept) + " of " + std::to_string(total) + " matches for '" + query + "':"
                                    : "Found " + std::to_string(total) + " match(es) for '" + query + "':";
  std::vector<std::string> lines{std::move(header)};
  // kept is at most the number of paths, so the end of this range stays inside the vector.
  lines.insert(lines.end(), found.paths.begin(), found.paths.begin() + static_cast<std::ptrdiff_t>(kept));
  co_return ToolExecutionResult::succeeded(std::move(call), text::join(lines, "\n"));
}

QCoro::Task<ToolExecutionResult> FileTools::highlightArticle(ToolCall call, CancellationToken cancel) {
  const auto started = env_.clock->monotonicNow();
  HighlightFlow* flow = services_.highlightFlow;
  // The work and the deadline answer each capture this copy, while the original call stays intact
  // for the receipt below.
  const ToolCall copy = call;
  DeadlineWork work = [flow, copy](CancellationToken token) { return flow->highlightArticleResolved(copy, token); };
  std::function<ToolExecutionResult()> onDeadline = [copy] {
    return ToolExecutionResult::failed(copy, std::string(kHighlightTimeBudgetMessage));
  };
  ToolExecutionResult result =
      co_await deadlined(services_.scheduler, kHighlightBudgetSeconds, std::move(work), std::move(onDeadline), cancel);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(env_.clock->monotonicNow() - started);
  // The receipt is written after the wait, from the one result variable, so a finished run and one
  // that ran out of time are recorded the same way. The query is cut to a prefix of 120 to keep
  // the entry short.
  const ReceiptDetail detail{{"query", text::prefix(call.argument("query"), 120)},
                             {"duration_ms", std::to_string(elapsed.count())}};
  services_.receipts("highlight_article", detail, result.success,
                     result.success ? std::nullopt : std::optional<std::string>(result.humanMessage));
  co_return result;
}

QCoro::Task<ToolExecutionResult> FileTools::clearHighlights(ToolCall call) {
  // The flag goes only into the receipt; the answer has the same text whether or not the page's
  // marks were removed.
  const bool pageCleared = co_await services_.highlightFlow->clearHighlights();
  services_.receipts("clear_highlights", ReceiptDetail{{"cleared_page_marks", pageCleared ? "true" : "false"}}, true,
                     std::nullopt);
  co_return ToolExecutionResult::succeeded(std::move(call), std::string(HighlightFlowText::kCleared));
}

}  // namespace kestro
