/*
 * Keeps secrets in a map keyed by service and account, with failures that can be set per account.
 * Each method holds the one mutex for its whole body, so calls from several threads do not
 * interleave. read, write and remove consult the failures before they touch the items.
 */
#include "platform/sim/memory_secret_store.h"

namespace kestro::platform {

SecretReadResult MemorySecretStore::read(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  // Counted before the outcome is known, so failed reads and reads that find nothing count too.
  ++reads_;
  if (auto f = failures_.find(account); f != failures_.end()) return SecretReadResult::failed(f->second);
  auto it = items_.find({service, account});
  if (it == items_.end()) return SecretReadResult::notFound();
  return SecretReadResult::found(it->second);
}

std::optional<SecretError> MemorySecretStore::write(const std::string& service, const std::string& account,
                                                    const std::string& value) {
  std::lock_guard lock(mutex_);
  if (auto f = failures_.find(account); f != failures_.end()) return SecretError{f->second};
  items_[{service, account}] = value;
  return std::nullopt;
}

std::optional<SecretError> MemorySecretStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (auto f = failures_.find(account); f != failures_.end()) return SecretError{f->second};
  // Erasing a key that is not there does nothing, so removing a missing item succeeds.
  items_.erase({service, account});
  return std::nullopt;
}

// The failure applies to the account name under every service, and a second call replaces the
// message. Stored items stay untouched and are readable again after clearFailures.
void MemorySecretStore::failAccount(const std::string& account, std::string message) {
  std::lock_guard lock(mutex_);
  failures_[account] = std::move(message);
}

void MemorySecretStore::clearFailures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

int MemorySecretStore::readCount() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::unique_ptr<SecretStore> makeMemorySecretStore() { return std::make_unique<MemorySecretStore>(); }

}  // namespace kestro::platform
