/*
 * Answers toolkit lists from a cache or, on a miss, from one of two injected sources: the caller's
 * own key or the account. A blank key counts as none. The cached list and the key it was fetched
 * for change together, and only after a non-empty answer, so repeated calls with one key are
 * served from memory.
 */
#include "app/mcp/composio_catalog_cache.h"

#include "app/account/account_service_endpoint.h"
#include "app/mcp/composio_session_client.h"
#include "app/mcp/managed_composio_session.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// Client and key are taken by value so the coroutine frame owns them across the await, even if
// setSources replaces the calling lambda meanwhile.
QCoro::Task<ComposioCatalogCache::List> listWithKey(ComposioSessionClient client, std::string key, int limit) {
  ComposioResult<std::vector<ComposioToolkit>> listed = co_await client.listToolkits(std::move(key), limit);
  if (auto* toolkits = std::get_if<std::vector<ComposioToolkit>>(&listed)) co_return std::move(*toolkits);
  co_return std::nullopt;
}

}  // namespace

ComposioCatalogCache::Sources ComposioCatalogCache::sourcesOf(const ComposioSessionClient& client,
                                                              const AccountServiceContext& account) {
  return Sources{
      [client](std::string key, int limit) { return listWithKey(client, std::move(key), limit); },
      [account](int limit) { return ManagedComposioCatalog::listToolkits(account, limit); },
  };
}

const std::string& ComposioCatalogCache::managedKey() {
  // Built from a counted NUL, because a literal starting with NUL would convert to an empty
  // string.
  static const std::string key = std::string(1, '\0') + "managed";
  return key;
}

ComposioCatalogCache& ComposioCatalogCache::shared() {
  static ComposioCatalogCache* cache = new ComposioCatalogCache();
  return *cache;
}

QCoro::Task<std::vector<ComposioToolkit>> ComposioCatalogCache::toolkits(std::optional<std::string> apiKey) {
  const std::string key = apiKey ? text::trimmed(*apiKey) : std::string();
  const std::string cacheKey = key.empty() ? managedKey() : key;
  // Copies: QCoro's co_return of a non-const lvalue moves from it, which would empty the cache.
  if (fetchedForKey_ == cacheKey && !cached_.empty()) co_return std::vector<ComposioToolkit>(cached_);
  List answer;
  if (!key.empty()) {
    if (sources_.ownKey) answer = co_await sources_.ownKey(key, ComposioSessionClient::kToolkitLimit);
  } else if (sources_.managed) {
    answer = co_await sources_.managed(ComposioSessionClient::kToolkitLimit);
  }
  if (answer && !answer->empty()) {
    cached_ = std::move(*answer);
    fetchedForKey_ = cacheKey;
  }
  co_return std::vector<ComposioToolkit>(cached_);
}

}  // namespace kestro
