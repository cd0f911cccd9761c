/*
 * Picks the launch decision by trying the stored session first and the hint second, so a hint
 * counts only when no stored session parses.
 */
#include "app/account/session_gate.h"

#include "app/settings/keychain_store.h"
#include "core/account/managed_session.h"

namespace kestro {

SessionGate::Decision SessionGate::decide(const KeychainReadResult& keychain, const std::optional<SessionHint>& hint) {
  if (keychain.isValue() && ManagedSession::parse(keychain.value)) return {Decision::Kind::signedIn, std::nullopt};
  if (hint) return {Decision::Kind::returningSignIn, hint->email};
  return {Decision::Kind::freshSignIn, std::nullopt};
}

}  // namespace kestro
