#pragma once
// What a managed chat call needs of the account session: the stored bearer token, and a forced
// renewal through the account's single in-flight refresh (concurrent callers share it).
// AccountSessionTokens is the application's, over ManagedSessionAccess; tests may script their
// own.

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "app/account/managed_session_store.h"

namespace kestro {

class ManagedSessionAccess;

class ManagedSessionTokens {
 public:
  virtual ~ManagedSessionTokens() = default;
  // The stored session's access token, trimmed; absent when there is none or it is blank.
  virtual std::optional<std::string> bearerAccessToken() = 0;
  // A forced refresh against the account service at `baseURL`.
  virtual QCoro::Task<SessionStoreResult> forceRefresh(std::string baseURL) = 0;
};

class AccountSessionTokens final : public ManagedSessionTokens {
 public:
  explicit AccountSessionTokens(ManagedSessionAccess& access) : access_(access) {}
  std::optional<std::string> bearerAccessToken() override;
  QCoro::Task<SessionStoreResult> forceRefresh(std::string baseURL) override;

 private:
  ManagedSessionAccess& access_;
};

}  // namespace kestro
