#pragma once
// The secrets of MCP servers, one set per server id, kept in the desktop's secret store and never
// in the configuration file: the bearer token or API key of a remote server ("mcp_token_" + id),
// and the credentials of an imported entry (an environment variable or header value, by name),
// which the file keeps only as an empty value that is filled in when the server starts.
//
// Every operation blocks on the backend: the registry calls them off the main thread. Nothing
// fails loudly: a read that fails is none, a write that fails is false.

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

namespace platform {
class SecretStore;
}

class MCPSecretStore {
 public:
  static constexpr std::string_view kService = "com.kestro.app.mcp";
  enum class Field { env, header };

  explicit MCPSecretStore(platform::SecretStore& backend) : backend_(backend) {}
  MCPSecretStore(const MCPSecretStore&) = delete;
  MCPSecretStore& operator=(const MCPSecretStore&) = delete;

  // The store over the desktop's Secret Service, created on first use.
  static MCPSecretStore& shared();

  // "mcp_token_" + server id.
  static std::string tokenAccount(std::string_view serverID);
  // "mcp_env_" / "mcp_header_" + server id + "/" + name.
  static std::string fieldAccount(std::string_view serverID, Field field, std::string_view name);

  // The stored token trimmed of white space and line breaks; none when missing, unreadable or
  // blank.
  std::optional<std::string> token(const std::string& serverID);
  // Stores the token exactly as given (the read trims); false when the backend refused.
  bool save(const std::string& token, const std::string& serverID) { return !saveToken(token, serverID); }
  // The same; the backend's reason (never the token) when it refused.
  std::optional<std::string> saveToken(const std::string& token, const std::string& serverID);
  void deleteToken(const std::string& serverID);

  // An imported credential exactly as stored; none when missing or unreadable.
  std::optional<std::string> fieldSecret(const std::string& serverID, Field field, const std::string& name);
  bool saveFieldSecret(const std::string& serverID, Field field, const std::string& name, const std::string& value);
  void deleteFieldSecret(const std::string& serverID, Field field, const std::string& name);

 private:
  platform::SecretStore& backend_;
};

}  // namespace kestro
