/*
 * Turns a brief into source hints through one web search raced against a timer; a missing key, a
 * failed search or a lost race gives an empty list.
 */
#include "app/tools/doc_source_search.h"

#include "app/settings/keychain_store.h"
#include "app/tools/web_search_service.h"
#include "core/text/text.h"

namespace kestro {

DocSourceSearch::DocSourceSearch(WebSearchService& search, KeychainStore& keychain, Scheduler& scheduler)
    : search_(&search), keychain_(&keychain), scheduler_(&scheduler) {}

QCoro::Task<std::vector<DocComposer::SourceHint>> DocSourceSearch::operator()(std::string brief) {
  std::optional<std::string> stored = keychain_->load(KeychainStore::Slot::search);
  // A key made of blanks counts as no key.
  const std::string key = stored ? text::trimmed(*stored) : std::string();
  if (key.empty()) co_return std::vector<DocComposer::SourceHint>{};
  // The search races a six-second timer: when the timer wins, the request is aborted and the
  // piece is written without sources.
  CancellationToken abort;
  // The lambda holds a copy of the token, and cancelling it shows in abort too.
  ScheduledWork timer = scheduler_->after(timeLimitSeconds, [abort]() mutable { abort.cancel(); });
  auto answer = co_await search_->search(text::prefix(brief, queryCharacters), key, abort);
  timer.cancel();
  std::vector<DocComposer::SourceHint> sources;
  // Checked before the answer is read, so one that arrives as the timer fires is dropped as well.
  if (abort.isCancelled()) co_return sources;
  if (const auto* response = std::get_if<WebSearchResponse>(&answer)) {
    for (const WebSearchResult& result : response->results) {
      if (sources.size() == DocComposer::maxSources) break;
      sources.push_back({result.title, result.url, result.snippet});
    }
  }
  co_return sources;
}

}  // namespace kestro
