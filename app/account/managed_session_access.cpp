#include "app/account/managed_session_access.h"

#include "app/base/clock.h"
#include "core/text/text.h"

namespace kestro {

ManagedSessionAccess::ManagedSessionAccess(ManagedSessionStore& store, KestroAuthClient defaultClient,
                                           const Clock& clock)
    : store_(store), client_(std::move(defaultClient)), clock_(clock) {}

ManagedSessionAccess& ManagedSessionAccess::shared() {
  static ManagedSessionAccess* access =
      new ManagedSessionAccess(ManagedSessionStore::shared(), KestroAuthClient::defaultClient(), Clock::system());
  return *access;
}

std::optional<std::string> ManagedSessionAccess::bearerAccessToken() { return store_.bearerAccessToken(); }

QCoro::Task<std::optional<std::string>> ManagedSessionAccess::bearerAccessTokenRefreshing(std::string baseURL) {
  co_await store_.refreshIfNeeded(std::move(baseURL), client_, false);
  std::optional<ManagedSession> session = store_.load();
  if (!session) co_return std::nullopt;
  std::string token = text::trimmed(session->accessToken);
  if (token.empty() || session->isCertainlyUnusable(clock_.now())) co_return std::nullopt;
  co_return token;
}

QCoro::Task<SessionStoreResult> ManagedSessionAccess::refreshIfNeeded(std::string baseURL, bool force) {
  return store_.refreshIfNeeded(std::move(baseURL), client_, force);
}

std::optional<std::string> ManagedSessionAccess::emailOfStoredSession(const std::string& slotText) {
  std::optional<ManagedSession> session = ManagedSession::parse(slotText);
  if (!session) return std::nullopt;
  return session->email;
}

}  // namespace kestro
