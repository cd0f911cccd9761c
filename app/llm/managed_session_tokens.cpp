#include "app/llm/managed_session_tokens.h"

#include "app/account/managed_session_access.h"

namespace kestro {

std::optional<std::string> AccountSessionTokens::bearerAccessToken() { return access_.bearerAccessToken(); }

QCoro::Task<SessionStoreResult> AccountSessionTokens::forceRefresh(std::string baseURL) {
  co_return co_await access_.refreshIfNeeded(std::move(baseURL), true);
}

}  // namespace kestro
