#pragma once
// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret. Each item
// carries the attributes "service" and "account"; calls block, so callers stay off the main
// thread.

#include "platform/secret_store.h"

namespace kestro::platform {

class SecretServiceStore final : public SecretStore {
 public:
  SecretReadResult read(const std::string& service, const std::string& account) override;
  std::optional<SecretError> write(const std::string& service, const std::string& account,
                                   const std::string& value) override;
  std::optional<SecretError> remove(const std::string& service, const std::string& account) override;
};

}  // namespace kestro::platform
