#pragma once
// An in-memory secret store whose failures can be scripted, for tests and as the store of a
// session that has no keyring.

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/secret_store.h"

namespace kestro::platform {

class MemorySecretStore final : public SecretStore {
 public:
  SecretReadResult read(const std::string& service, const std::string& account) override;
  std::optional<SecretError> write(const std::string& service, const std::string& account,
                                   const std::string& value) override;
  std::optional<SecretError> remove(const std::string& service, const std::string& account) override;

  // Every later call on this account fails with the given message until cleared.
  void failAccount(const std::string& account, std::string message);
  void clearFailures();
  int readCount() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::map<std::string, std::string> failures_;
  int reads_ = 0;
};

}  // namespace kestro::platform
