/*
 * Answers a web search, a summary of the frontmost content and a question about a repository's
 * last commit by passing each to a service and turning its reply into a tool result. The handlers
 * are coroutines that take the call by value, so it survives each suspension and can be moved into
 * the result at the end. Failures come back as failed results with a sentence for the model.
 */
#include "app/tools/info_tools.h"

#include "core/text/text.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kestro {

std::string summarySourceHint(const std::string& sourceLabel) {
  return "From " + sourceLabel + " \u00b7 local summary (not web Smart Reader)";
}

InfoTools::InfoTools(Services services) : services_(std::move(services)) {}

// The handlers hold this, so the InfoTools object has to outlive the table's use of them and the
// tasks they start.
void InfoTools::registerInto(ToolHandlerTable& table) {
  table.set("web_search",
            [this](ToolCall c, ToolCallContext context) { return runWebSearch(std::move(c), std::move(context.cancel)); });
  table.set("get_repo_last_commit",
            [this](ToolCall c, ToolCallContext context) { return getRepoLastCommit(std::move(c), std::move(context.cancel)); });
  // openSmartReader uses both pointers without a test, and this condition is what allows it.
  if (services_.summarizer && services_.readerPanel)
    table.set("open_smart_reader", [this](ToolCall c, ToolCallContext) { return openSmartReader(std::move(c)); });
}

QCoro::Task<ToolExecutionResult> InfoTools::runWebSearch(ToolCall call, CancellationToken cancel) {
  const std::string query = ToolEnvironment::trimmedArgument(call, "query");
  if (query.empty()) co_return ToolExecutionResult::failed(std::move(call), "web_search needs a non-empty 'query'.");
  // The secret store blocks on D-Bus: read it off this thread.
  KeychainStore* keychain = &services_.keychain;
  // The worker gets only the store's pointer, not this, so the store must live until the read is
  // done.
  auto keyRead = QtConcurrent::run([keychain] { return keychain->loadResult(KeychainStore::Slot::search); });
  const KeychainReadResult stored = co_await keyRead;
  // A failed read is treated like an absent key: both end in the missing-key sentence.
  const std::string key = stored.isValue() ? text::trimmed(stored.value) : std::string();
  if (key.empty()) {
    co_return ToolExecutionResult::failed(std::move(call),
                                          WebSearchServiceError::of(WebSearchServiceError::Kind::missingAPIKey).description());
  }
  const auto answer = co_await services_.webSearch.search(query, key, std::move(cancel));
  if (const auto* error = std::get_if<WebSearchServiceError>(&answer))
    co_return ToolExecutionResult::failed(std::move(call), error->description());
  const WebSearchResponse& response = std::get<WebSearchResponse>(answer);
  // A search can fail at three levels: the client's own error above, an error carried inside a
  // response, and a response without results.
  if (response.error) co_return ToolExecutionResult::failed(std::move(call), *response.error);
  if (response.results.empty())
    co_return ToolExecutionResult::failed(std::move(call), "I didn't find useful results for that query. Try rephrasing.");
  const auto encoded = response.encodedJSONString();
  if (const auto* json = std::get_if<std::string>(&encoded)) co_return ToolExecutionResult::succeeded(std::move(call), *json);
  co_return ToolExecutionResult::failed(std::move(call), "The search results couldn't be encoded.");
}

QCoro::Task<ToolExecutionResult> InfoTools::openSmartReader(ToolCall call) {
  const auto summary = co_await services_.summarizer->summarizeFrontmost();
  // Here the string alternative is the error text, while in the encoding step of runWebSearch it
  // is the success.
  if (const auto* error = std::get_if<std::string>(&summary)) co_return ToolExecutionResult::failed(std::move(call), *error);
  const ScreenSummary& s = std::get<ScreenSummary>(summary);
  // The panel gets the written version and the model the spoken one. The receipt records the
  // source and the two lengths, not the summary itself.
  services_.readerPanel->showSummary("Summary", s.written, summarySourceHint(s.sourceLabel));
  services_.receipts("summarize_screen",
                     {{"source", s.sourceLabel},
                      {"spoken_chars", std::to_string(text::characterCount(s.spoken))},
                      {"written_chars", std::to_string(text::characterCount(s.written))}},
                     true, std::nullopt);
  co_return ToolExecutionResult::succeeded(std::move(call), s.spoken);
}

QCoro::Task<ToolExecutionResult> InfoTools::getRepoLastCommit(ToolCall call, CancellationToken cancel) {
  std::optional<std::string> name;
  // A missing argument stays nullopt, while a blank one becomes an empty string, so the git
  // service can tell the two apart.
  if (const auto it = call.arguments.find("repo"); it != call.arguments.end()) name = text::trimmed(it->second);
  const GitBridgeResult result = co_await services_.git.describeLastCommit(std::move(name), std::move(cancel));
  co_return ToolExecutionResult{std::move(call), result.ok, result.humanMessage};
}

}  // namespace kestro
