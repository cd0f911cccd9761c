#include "app/account/managed_session_store.h"

#include <QCoreApplication>
#include <QPointer>
#include <utility>

#include "app/account/request_cancellation.h"
#include "app/account/session_presence.h"
#include "app/base/app_events.h"
#include "app/base/clock.h"
#include "app/settings/keychain_store.h"
#include "core/text/text.h"

namespace kestro {

namespace {
constexpr KeychainStore::Slot kSlot = KeychainStore::Slot::kestroSession;

SessionStoreError sessionExpired() {
  return SessionStoreError::of(KestroAuthError::of(KestroAuthError::Kind::sessionExpired));
}
}  // namespace

std::string SessionStoreError::description() const {
  switch (kind) {
    case Kind::auth: return auth.description();
    case Kind::keychainSaveFailed: return "Could not save the Kestro session to the secret store.";
    case Kind::emptyToken: return "Paste a Kestro session token first.";
    case Kind::encodeFailed: return "Could not store the Kestro session.";
  }
  return {};
}

std::uint64_t ManagedSessionEpoch::value() const {
  std::lock_guard lock(lock_);
  return value_;
}

void ManagedSessionEpoch::increment() {
  std::lock_guard lock(lock_);
  ++value_;
}

// One refresh on the wire and the callers waiting for it.
struct ManagedSessionStore::Flight {
  std::shared_ptr<RequestCancellation> cancellation = std::make_shared<RequestCancellation>();
  std::optional<SessionStoreResult> result;
  std::vector<std::coroutine_handle<>> waiters;
};

struct ManagedSessionStore::FlightWait {
  std::shared_ptr<Flight> flight;
  bool await_ready() const noexcept { return flight->result.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
  SessionStoreResult await_resume() const { return *flight->result; }
};

ManagedSessionStore::ManagedSessionStore(KeychainStore& keychain, SessionPresence& presence, const Clock& clock,
                                         Scheduler& scheduler, QObject* parent)
    : QObject(parent), keychain_(keychain), presence_(presence), clock_(clock), scheduler_(scheduler) {}

ManagedSessionStore::~ManagedSessionStore() { retryWork_.cancel(); }

ManagedSessionStore& ManagedSessionStore::shared() {
  static QtScheduler* scheduler = new QtScheduler();
  static ManagedSessionStore* store =
      new ManagedSessionStore(KeychainStore::shared(), SessionPresence::standard(), Clock::system(), *scheduler);
  return *store;
}

void ManagedSessionStore::postDidChange() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app, [] { emit AppEvents::instance().managedSessionDidChange(); }, Qt::QueuedConnection);
}

std::optional<ManagedSession> ManagedSessionStore::load() {
  retryPendingWrite();
  {
    std::lock_guard lock(slotMutex_);
    if (pending_) return pending_;
  }
  KeychainReadResult read = keychain_.loadResult(kSlot);
  if (!read.isValue()) return std::nullopt;
  return ManagedSession::parse(read.value);
}

std::optional<std::string> ManagedSessionStore::bearerAccessToken() {
  std::optional<ManagedSession> session = load();
  if (!session) return std::nullopt;
  std::string token = text::trimmed(session->accessToken);
  if (token.empty()) return std::nullopt;
  return token;
}

bool ManagedSessionStore::takeRefusedByService() {
  return refusedByService_.exchange(false);
}

void ManagedSessionStore::invalidateLocked() {
  refusedByService_ = false;
  epoch_.increment();
  pending_.reset();
  if (refreshTask_) refreshTask_->cancellation->cancel();
  refreshTask_.reset();
}

bool ManagedSessionStore::holdsOtherRefreshTokenLocked(const std::string& used) {
  std::optional<ManagedSession> current = pending_;
  if (!current) {
    KeychainReadResult read = keychain_.loadResult(kSlot);
    if (read.isValue()) current = ManagedSession::parse(read.value);
  }
  return current && current->refreshToken && *current->refreshToken != used;
}

std::optional<SessionStoreError> ManagedSessionStore::save(const ManagedSession& session) {
  const std::optional<std::string> text = session.encodeKeychainString();
  {
    std::lock_guard lock(slotMutex_);
    invalidateLocked();
    if (!text) return SessionStoreError::of(SessionStoreError::Kind::encodeFailed);
    if (!keychain_.save(kSlot, *text)) return SessionStoreError::of(SessionStoreError::Kind::keychainSaveFailed);
  }
  presence_.record(session.email, session.userId, clock_.now());
  postDidChange();
  return std::nullopt;
}

std::optional<SessionStoreError> ManagedSessionStore::saveLegacySynchronously(std::string_view pastedText) {
  const std::string token = text::trimmed(pastedText);
  if (token.empty()) return SessionStoreError::of(SessionStoreError::Kind::emptyToken);
  {
    std::lock_guard lock(slotMutex_);
    epoch_.increment();
    pending_.reset();
    if (!keychain_.save(kSlot, token)) return SessionStoreError::of(SessionStoreError::Kind::keychainSaveFailed);
  }
  postDidChange();
  QMetaObject::invokeMethod(
      this, [this] { cancelInFlightRefreshTask(); }, Qt::QueuedConnection);
  return std::nullopt;
}

void ManagedSessionStore::clear() {
  {
    std::lock_guard lock(slotMutex_);
    invalidateLocked();
    keychain_.remove(kSlot);
  }
  postDidChange();
}

void ManagedSessionStore::cancelInFlightRefreshTask() {
  if (refreshTask_) refreshTask_->cancellation->cancel();
  refreshTask_.reset();
}

QCoro::Task<SessionStoreResult> ManagedSessionStore::refreshIfNeeded(std::string baseURL, KestroAuthClient client,
                                                                     bool force) {
  std::optional<ManagedSession> session = load();
  if (!session) co_return std::optional<ManagedSession>();
  if (!session->refreshToken || session->refreshToken->empty()) {
    if (force) co_return SessionStoreError::of(KestroAuthError::of(KestroAuthError::Kind::cannotRefresh));
    co_return session;
  }
  if (!force && session->expiresAt &&
      *session->expiresAt > clock_.now() + std::chrono::seconds(static_cast<int>(kRefreshLeadSeconds)))
    co_return session;

  std::shared_ptr<Flight> flight = refreshTask_;
  if (!flight) {
    flight = std::make_shared<Flight>();
    refreshTask_ = flight;
    // Starts at once and runs on even though nobody keeps its task: the callers wait on the flight.
    QCoro::Task<> running = runRefresh(flight, *session->refreshToken, std::move(baseURL), std::move(client));
  }
  // The awaiter is a named object: it must outlive the suspension that it resumes from.
  FlightWait wait{flight};
  SessionStoreResult result = co_await wait;
  co_return result;
}

QCoro::Task<> ManagedSessionStore::runRefresh(std::shared_ptr<Flight> flight, std::string refreshToken,
                                              std::string baseURL, KestroAuthClient client) {
  const std::uint64_t start = epoch_.value();
  QPointer<ManagedSessionStore> self(this);
  AuthResult<ManagedSession> answer = co_await client.refresh(refreshToken, std::move(baseURL), flight->cancellation);
  if (!self) co_return;
  finishFlight(flight, commitRefresh(start, refreshToken, std::move(answer)));
}

SessionStoreResult ManagedSessionStore::commitRefresh(std::uint64_t start, const std::string& usedRefreshToken,
                                                      AuthResult<ManagedSession> answer) {
  // Overtaken by a sign-in, a pasted token or a sign-out: whatever came back is void.
  if (epoch_.value() != start) return sessionExpired();

  if (!answer) {
    const KestroAuthError& error = answer.error();
    if (!error.is(KestroAuthError::Kind::sessionExpired) && !error.is(KestroAuthError::Kind::unauthenticated))
      return SessionStoreError::of(error);
    bool deleted = false;
    {
      std::lock_guard lock(slotMutex_);
      // The slot may have come to hold another refresh token meanwhile (a writer on another
      // thread): that session is not the rejected one.
      if (epoch_.value() == start && !holdsOtherRefreshTokenLocked(usedRefreshToken)) {
        invalidateLocked();
        keychain_.remove(kSlot);
        deleted = true;
        refusedByService_ = true;
      }
    }
    if (deleted) postDidChange();
    return sessionExpired();
  }

  const ManagedSession& session = answer.value();
  const std::optional<std::string> text = session.encodeKeychainString();
  bool stored = false;
  {
    std::lock_guard lock(slotMutex_);
    if (epoch_.value() != start || holdsOtherRefreshTokenLocked(usedRefreshToken)) return sessionExpired();
    if (!text) return SessionStoreError::of(SessionStoreError::Kind::encodeFailed);
    stored = keychain_.save(kSlot, *text);
    if (!stored) pending_ = session;
  }
  if (!stored) {
    scheduleWriteRetry();
    return std::optional<ManagedSession>(session);
  }
  presence_.record(session.email, session.userId, clock_.now());
  postDidChange();
  return std::optional<ManagedSession>(session);
}

void ManagedSessionStore::finishFlight(const std::shared_ptr<Flight>& flight, SessionStoreResult result) {
  flight->result = std::move(result);
  // Only this flight's own handle: after an invalidation the field may already hold a newer
  // refresh, whose callers must keep sharing it.
  if (refreshTask_ == flight) refreshTask_.reset();
  for (std::coroutine_handle<> waiter : std::exchange(flight->waiters, {})) {
    QMetaObject::invokeMethod(
        this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  }
}

bool ManagedSessionStore::retryPendingWrite() {
  std::optional<ManagedSession> written;
  {
    std::lock_guard lock(slotMutex_);
    if (!pending_) return false;
    const std::optional<std::string> text = pending_->encodeKeychainString();
    if (!text || !keychain_.save(kSlot, *text)) return false;
    written = std::exchange(pending_, std::nullopt);
  }
  presence_.record(written->email, written->userId, clock_.now());
  postDidChange();
  return true;
}

void ManagedSessionStore::scheduleWriteRetry() {
  if (retryWork_.isActive()) return;
  retryWork_ = scheduler_.every(kWriteRetrySeconds, [this] {
    bool waiting;
    {
      std::lock_guard lock(slotMutex_);
      waiting = pending_.has_value();
    }
    if (!waiting || retryPendingWrite()) retryWork_.cancel();
  });
}

}  // namespace kestro
