#pragma once
// The process-wide list of toolkits (the applications the integration service reaches), for the
// settings pane's toolkit sheet and the session's app suggestions. A call with the user's own
// key lists them with that key; a call without one lists them through the signed-in account.
// The list is kept per key (the account's list under a reserved key no real key can equal) and
// only replaced by a later non-empty answer: a failure, no answer or an empty list leaves what is
// cached, even when it was fetched for another key, and no error reaches the caller. Two
// overlapping calls may both fetch; the last non-empty answer stays. Main thread.

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/mcp/composio_session_error.h"

namespace kestro {

struct AccountServiceContext;
class ComposioSessionClient;

class ComposioCatalogCache {
 public:
  using List = std::optional<std::vector<ComposioToolkit>>;
  struct Sources {
    // With the trimmed key and a limit; absent on failure.
    std::function<QCoro::Task<List>(std::string apiKey, int limit)> ownKey;
    // Through the account; absent when signed out or on failure.
    std::function<QCoro::Task<List>(int limit)> managed;
  };
  // The two clients as sources (copied; the HTTP client and session access they use must outlive
  // the cache).
  static Sources sourcesOf(const ComposioSessionClient& client, const AccountServiceContext& account);

  // "\0managed": the cache key of the account's list.
  static const std::string& managedKey();

  explicit ComposioCatalogCache(Sources sources = {}) : sources_(std::move(sources)) {}
  // The application's cache; the delegate gives it its sources at launch (until then it answers
  // what it holds: nothing).
  static ComposioCatalogCache& shared();
  void setSources(Sources sources) { sources_ = std::move(sources); }

  QCoro::Task<std::vector<ComposioToolkit>> toolkits(std::optional<std::string> apiKey);

  const std::vector<ComposioToolkit>& cached() const { return cached_; }
  const std::optional<std::string>& fetchedForKey() const { return fetchedForKey_; }

 private:
  Sources sources_;
  std::vector<ComposioToolkit> cached_;
  std::optional<std::string> fetchedForKey_;
};

}  // namespace kestro
