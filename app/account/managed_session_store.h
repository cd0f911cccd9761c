#pragma once
// The owner of the stored account session (secret-store slot `kestroSession`): save, clear, the
// pasted-token save, and the single in-flight refresh.
//
// However many callers need a fresh session at once, one refresh request runs and every caller
// awaits its result (a shared promise; a QCoro task cannot be awaited twice). Every writer of the
// slot other than the refresh itself (a sign-in, a pasted token, a sign-out) starts a new
// generation of the epoch and aborts the refresh on the wire; a refresh that began in an older
// generation never stores or deletes anything and reports `sessionExpired`. A refresh token the
// service rejects removes the stored session once and announces it once, unless the slot has
// meanwhile come to hold another refresh token.
//
// When the secret store refuses to save a renewed session, the new session is kept in memory
// (answered by load and the bearer reads) and its write is retried on every later read and every
// 30 seconds, until it lands or another writer replaces it: the old refresh token may already be
// spent, so losing the new one would sign the user out.
//
// The store lives on the main thread: refreshIfNeeded, save, clear and cancelInFlightRefreshTask
// are called there. load, hasSession, bearerAccessToken and saveLegacySynchronously may be called
// from any thread. Every change of the stored session is announced afterwards, asynchronously
// on the main thread, by AppEvents::managedSessionDidChange ("Kestro.managedSessionDidChange").

#include <qcoro/qcorotask.h>

#include <QObject>
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/account/kestro_auth_client.h"
#include "app/base/scheduler.h"
#include "core/account/kestro_auth_error.h"
#include "core/account/managed_session.h"

namespace kestro {

class Clock;
class KeychainStore;
class SessionPresence;

// What the session store's operations fail with.
struct SessionStoreError {
  enum class Kind {
    auth,                // the account service's answer (KestroAuthError)
    keychainSaveFailed,  // the secret store refused the write
    emptyToken,          // a pasted token was blank
    encodeFailed,        // the session could not be written as text
  };
  Kind kind = Kind::auth;
  KestroAuthError auth;  // kind auth only

  static SessionStoreError of(KestroAuthError error) { return {Kind::auth, std::move(error)}; }
  static SessionStoreError of(Kind kind) { return {kind, {}}; }
  bool isAuth(KestroAuthError::Kind k) const { return kind == Kind::auth && auth.kind == k; }
  std::string description() const;
  friend bool operator==(const SessionStoreError&, const SessionStoreError&) = default;
};

// The session to use (absent when none is stored), or the error.
using SessionStoreResult = AccountResult<std::optional<ManagedSession>, SessionStoreError>;

// How post-sign-in activation stores the new session.
class ManagedSessionSaving {
 public:
  virtual ~ManagedSessionSaving() = default;
  virtual std::optional<SessionStoreError> save(const ManagedSession& session) = 0;
};

// The generation counter of the session slot's writers.
class ManagedSessionEpoch {
 public:
  std::uint64_t value() const;
  void increment();

 private:
  mutable std::mutex lock_;
  std::uint64_t value_ = 0;
};

class ManagedSessionStore final : public QObject, public ManagedSessionSaving {
  Q_OBJECT

 public:
  static constexpr double kRefreshLeadSeconds = 300;
  static constexpr double kWriteRetrySeconds = 30;

  ManagedSessionStore(KeychainStore& keychain, SessionPresence& presence, const Clock& clock, Scheduler& scheduler,
                      QObject* parent = nullptr);
  ~ManagedSessionStore() override;

  // The process-wide store over the standard secret store and preferences; first called on the
  // main thread.
  static ManagedSessionStore& shared();

  // The stored session: a renewed one still waiting for its write, else the slot's text parsed.
  std::optional<ManagedSession> load();
  bool hasSession() { return load().has_value(); }
  // The stored session's access token, trimmed; absent when there is none or it is blank.
  std::optional<std::string> bearerAccessToken();

  // Voids any refresh in flight, writes the session, records the sign-in hint, announces.
  std::optional<SessionStoreError> save(const ManagedSession& session) override;
  // Stores a pasted token (trimmed) as a bare-token session: a new generation, the write, the
  // announcement, and the refresh in flight cancelled shortly after. No hint is recorded.
  std::optional<SessionStoreError> saveLegacySynchronously(std::string_view pastedText);
  // Voids any refresh in flight, deletes the slot, announces.
  void clear();
  // Aborts the refresh in flight, if any, without starting a new generation.
  void cancelInFlightRefreshTask();
  // True once after the account service refused the stored session and it was removed (not a
  // sign-out of the user's); any later write or sign-out forgets it. Main thread.
  bool takeRefusedByService();

  // The session to use: absent when none is stored; the stored one when it has no refresh token
  // (`force`: cannotRefresh) or, unless `force`, expires more than 300 seconds from now (a
  // session without expiry is renewed on every call); otherwise the result of the one refresh in
  // flight, started here with `client` when none is. A caller that joins a refresh gets its
  // result whatever base address, client or `force` it passed.
  QCoro::Task<SessionStoreResult> refreshIfNeeded(std::string baseURL, KestroAuthClient client, bool force);

  bool isRefreshInFlight() const { return refreshTask_ != nullptr; }
  std::uint64_t epoch() const { return epoch_.value(); }
  KeychainStore& keychain() { return keychain_; }

  // Announces a change of the stored session on the main thread, always later (never inside the
  // caller's call), with nothing attached: receivers re-read the slot.
  static void postDidChange();

 private:
  struct Flight;
  struct FlightWait;

  QCoro::Task<> runRefresh(std::shared_ptr<Flight> flight, std::string refreshToken, std::string baseURL,
                           KestroAuthClient client);
  SessionStoreResult commitRefresh(std::uint64_t startEpoch, const std::string& usedRefreshToken,
                                   AuthResult<ManagedSession> answer);
  void finishFlight(const std::shared_ptr<Flight>& flight, SessionStoreResult result);
  // Under slotMutex_, on the main thread: a new generation; the refresh in flight aborted and
  // forgotten; an unsaved renewed session dropped.
  void invalidateLocked();
  // Under slotMutex_: the effective session holds a refresh token other than `used`.
  bool holdsOtherRefreshTokenLocked(const std::string& used);
  bool retryPendingWrite();
  void scheduleWriteRetry();

  KeychainStore& keychain_;
  SessionPresence& presence_;
  const Clock& clock_;
  Scheduler& scheduler_;
  ManagedSessionEpoch epoch_;
  // Orders the slot's writers (and their checks) against each other, whatever their thread.
  std::mutex slotMutex_;
  std::optional<ManagedSession> pending_;  // a renewed session the secret store has not taken yet
  ScheduledWork retryWork_;
  std::shared_ptr<Flight> refreshTask_;  // main thread only
  std::atomic<bool> refusedByService_{false};
};

}  // namespace kestro
