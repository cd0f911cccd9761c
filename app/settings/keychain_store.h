#pragma once
// The user's provider keys and the account session, kept in the desktop's secret store and
// nowhere else (never in preferences, files or logs). Seven fixed slots under one service name,
// with an in-memory cache of what was read or written, so that repeated model and tool calls do
// not go back to the secret store for every request.
//
// Any thread may call any operation; calls that reach the backend block, so the main thread uses
// them only where a user action waits on the answer (saving and removing keys). The cache lock
// is a leaf lock, never held across a backend call.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

namespace platform {
class SecretStore;
}

struct KeychainReadResult {
  enum class Kind { value, notFound, keychainError };
  Kind kind = Kind::notFound;
  std::string value;  // value only
  std::string error;  // keychainError only: what the backend said, never a secret

  static KeychainReadResult found(std::string v) { return {Kind::value, std::move(v), {}}; }
  static KeychainReadResult notFound() { return {}; }
  static KeychainReadResult failed(std::string e) { return {Kind::keychainError, {}, std::move(e)}; }
  bool isValue() const { return kind == Kind::value; }
  friend bool operator==(const KeychainReadResult&, const KeychainReadResult&) = default;
};

class KeychainStore {
 public:
  enum class Slot : std::uint8_t { brain, claudeBrain, qwenBrain, voice, search, humanizer, kestroSession };
  static constexpr std::array<Slot, 7> allSlots{Slot::brain,  Slot::claudeBrain, Slot::qwenBrain,
                                                Slot::voice,  Slot::search,      Slot::humanizer,
                                                Slot::kestroSession};
  static constexpr std::string_view kService = "com.kestro.app.brain";
  // What is answered when the stored item is not UTF-8 text.
  static constexpr std::string_view kNotTextError = "the stored item is not UTF-8 text";

  // The account name of the slot's item, e.g. "anthropic_brain_api_key".
  static std::string_view rawValue(Slot slot);
  // Exactly one of the seven account names, else no value.
  static std::optional<Slot> slotFromRaw(std::string_view raw);

  explicit KeychainStore(platform::SecretStore& backend);
  KeychainStore(const KeychainStore&) = delete;
  KeychainStore& operator=(const KeychainStore&) = delete;

  // The process-wide store over the desktop's Secret Service, created on first use.
  static KeychainStore& shared();

  // From the cache when the slot was read or saved before; otherwise from the backend. Only a
  // text value is cached: "not found" and errors ask the backend again next time.
  KeychainReadResult loadResult(Slot slot);
  // The text of a value answer; nothing for "not found" and errors alike.
  std::optional<std::string> load(Slot slot);
  // Adds or replaces the item (the empty text is a value like any other). On failure the slot's
  // cache entry is dropped so that the next read asks the backend.
  bool save(Slot slot, const std::string& value);
  // Removes the item and its cache entry; a failure, or a slot that held nothing, is not reported.
  void remove(Slot slot);
  // Drops the slot's cached value only (the item stays), so that the next load reads the backend
  // again: a provider refused the key, and the user may have stored a new one since.
  void forgetCached(Slot slot);

 private:
  // A read that missed the cache remembers the slot's generation and caches its answer only if
  // no save or remove finished meanwhile, so a removed key or a signed-out session can never be
  // brought back from memory by a read that started before it was removed.
  struct CacheEntry {
    std::optional<std::string> value;
    std::uint64_t generation = 0;
  };
  std::uint64_t generationOf(Slot slot);

  platform::SecretStore& backend_;
  std::mutex cacheLock_;
  std::map<Slot, CacheEntry> cache_;
};

}  // namespace kestro
