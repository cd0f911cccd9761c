#pragma once
// Secrets (provider keys, the account session, MCP tokens) live only here, never in files or
// preferences. Calls block on the backend: call them off the main thread.

#include <memory>
#include <optional>
#include <string>

namespace kestro::platform {

struct SecretReadResult {
  enum class Kind { Value, NotFound, Error };
  Kind kind = Kind::NotFound;
  std::string value;  // set for Value
  std::string error;  // set for Error: what the backend said, never the secret

  static SecretReadResult found(std::string v) { return {Kind::Value, std::move(v), {}}; }
  static SecretReadResult notFound() { return {Kind::NotFound, {}, {}}; }
  static SecretReadResult failed(std::string e) { return {Kind::Error, {}, std::move(e)}; }
};

struct SecretError {
  std::string message;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // One item per (service, account), e.g. ("com.kestro.app.brain", "anthropicAPIKey").
  virtual SecretReadResult read(const std::string& service, const std::string& account) = 0;
  // Adds or replaces the item.
  virtual std::optional<SecretError> write(const std::string& service, const std::string& account,
                                           const std::string& value) = 0;
  // Removing an item that does not exist is not an error.
  virtual std::optional<SecretError> remove(const std::string& service, const std::string& account) = 0;
};

// The Secret Service (libsecret) store of the session.
std::unique_ptr<SecretStore> makeSecretServiceStore();
// An in-memory store (tests, and a session without any keyring).
std::unique_ptr<SecretStore> makeMemorySecretStore();

}  // namespace kestro::platform
