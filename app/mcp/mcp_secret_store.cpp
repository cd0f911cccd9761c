/*
 * Reads, writes and removes secrets through one backend, addressing each by the fixed service name
 * plus an account string built from the server id. Tokens and imported fields take separate
 * account builders, so saving, reading and deleting agree only as long as they go through the same
 * one. Backend results are reduced here to optionals and booleans.
 */
#include "app/mcp/mcp_secret_store.h"

#include "core/text/text.h"
#include "platform/secret_store.h"

namespace kestro {

MCPSecretStore& MCPSecretStore::shared() {
  // `release()` gives up ownership on purpose: the store keeps only a reference to the backend, so
  // the backend must never be destroyed before it.
  static platform::SecretStore* backend = platform::makeSecretServiceStore().release();
  static MCPSecretStore* store = new MCPSecretStore(*backend);  // lives for the whole process
  return *store;
}

std::string MCPSecretStore::tokenAccount(std::string_view serverID) { return "mcp_token_" + std::string(serverID); }

// For example, server "s1" with the env field "KEY" gives "mcp_env_s1/KEY", and the header of the
// same name gives "mcp_header_s1/KEY", so the two never overwrite each other. Changing the format
// would leave secrets already stored under the old names unreachable.
std::string MCPSecretStore::fieldAccount(std::string_view serverID, Field field, std::string_view name) {
  return std::string(field == Field::env ? "mcp_env_" : "mcp_header_") + std::string(serverID) + "/" +
         std::string(name);
}

std::optional<std::string> MCPSecretStore::token(const std::string& serverID) {
  const platform::SecretReadResult result = backend_.read(std::string(kService), tokenAccount(serverID));
  // Bytes that are not valid UTF-8 count as no token, and are turned away before the trimming.
  if (result.kind != platform::SecretReadResult::Kind::Value || !text::isValidUtf8(result.value)) return std::nullopt;
  std::string trimmed = text::trimmed(result.value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> MCPSecretStore::saveToken(const std::string& token, const std::string& serverID) {
  // The backend returns an error only on failure, so an empty result here means the token was
  // stored.
  if (std::optional<platform::SecretError> error = backend_.write(std::string(kService), tokenAccount(serverID), token))
    return error->message;
  return std::nullopt;
}

void MCPSecretStore::deleteToken(const std::string& serverID) {
  backend_.remove(std::string(kService), tokenAccount(serverID));
}

std::optional<std::string> MCPSecretStore::fieldSecret(const std::string& serverID, Field field,
                                                        const std::string& name) {
  const platform::SecretReadResult result = backend_.read(std::string(kService), fieldAccount(serverID, field, name));
  // Unlike a token, the value is neither checked nor trimmed: a stored empty string comes back as
  // an empty string, not as none.
  if (result.kind != platform::SecretReadResult::Kind::Value) return std::nullopt;
  return result.value;
}

bool MCPSecretStore::saveFieldSecret(const std::string& serverID, Field field, const std::string& name,
                                     const std::string& value) {
  return !backend_.write(std::string(kService), fieldAccount(serverID, field, name), value);
}

void MCPSecretStore::deleteFieldSecret(const std::string& serverID, Field field, const std::string& name) {
  backend_.remove(std::string(kService), fieldAccount(serverID, field, name));
}

}  // namespace kestro
