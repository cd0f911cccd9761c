/*
 * Answers reads from a mutex-guarded map when it can and goes to the secret store otherwise, while
 * writes and removals go to the backend first and settle the map afterwards. The lock is released
 * around each backend call, so operations on one slot can overlap. A per-slot generation counter
 * detects that: save, remove and forgetCached advance it, and a read or save caches its value only
 * if the counter shows that nobody else got in between.
 */
#include "app/settings/keychain_store.h"

#include "core/text/text.h"
#include "platform/secret_store.h"

namespace kestro {

// These strings are the lookup keys of items already stored; changing one leaves the user's saved
// item unreachable under its old name.
std::string_view KeychainStore::rawValue(Slot slot) {
  switch (slot) {
    case Slot::brain: return "openai_compatible_api_key";
    case Slot::claudeBrain: return "anthropic_brain_api_key";
    case Slot::qwenBrain: return "qwen_brain_api_key";
    case Slot::voice: return "elevenlabs_api_key";
    case Slot::search: return "tavily_api_key";
    case Slot::humanizer: return "humanizer_api_key";
    case Slot::kestroSession: return "kestro_session_token";
  }
  return "";
}

std::optional<KeychainStore::Slot> KeychainStore::slotFromRaw(std::string_view raw) {
  for (Slot slot : allSlots)
    if (rawValue(slot) == raw) return slot;
  return std::nullopt;
}

KeychainStore::KeychainStore(platform::SecretStore& backend) : backend_(backend) {}

KeychainStore& KeychainStore::shared() {
  // Released and never freed, because the store keeps only a reference to the backend and must not
  // outlive it.
  static platform::SecretStore* backend = platform::makeSecretServiceStore().release();
  static KeychainStore* store = new KeychainStore(*backend);  // lives for the whole process
  return *store;
}

// The caller must hold cacheLock_, which is not recursive. A slot without an entry counts as
// generation 0, the same as a freshly created entry.
std::uint64_t KeychainStore::generationOf(Slot slot) {
  auto it = cache_.find(slot);
  return it == cache_.end() ? 0 : it->second.generation;
}

KeychainReadResult KeychainStore::loadResult(Slot slot) {
  std::uint64_t generation;
  {
    std::lock_guard lock(cacheLock_);
    auto it = cache_.find(slot);
    // An entry may hold only a generation, its value having been dropped, so finding one is not
    // yet a hit.
    if (it != cache_.end() && it->second.value) return KeychainReadResult::found(*it->second.value);
    generation = generationOf(slot);
  }
  const auto account = std::string(rawValue(slot));
  platform::SecretReadResult read = backend_.read(std::string(kService), account);
  switch (read.kind) {
    case platform::SecretReadResult::Kind::Value: {
      if (!text::isValidUtf8(read.value)) return KeychainReadResult::failed(std::string(kNotTextError));
      std::lock_guard lock(cacheLock_);
      CacheEntry& entry = cache_[slot];
      // If the read began at generation 2 and a remove has since made it 3, the answer still goes
      // to the caller but is not cached.
      if (entry.generation == generation) entry.value = read.value;
      return KeychainReadResult::found(std::move(read.value));
    }
    case platform::SecretReadResult::Kind::NotFound: return KeychainReadResult::notFound();
    case platform::SecretReadResult::Kind::Error: return KeychainReadResult::failed(std::move(read.error));
  }
  return KeychainReadResult::notFound();
}

std::optional<std::string> KeychainStore::load(Slot slot) {
  KeychainReadResult result = loadResult(slot);
  if (!result.isValue()) return std::nullopt;
  return std::move(result.value);
}

bool KeychainStore::save(Slot slot, const std::string& value) {
  std::uint64_t before;
  {
    std::lock_guard lock(cacheLock_);
    before = generationOf(slot);
  }
  // The backend returns an error or nothing, so an empty result means success.
  const bool ok = !backend_.write(std::string(kService), std::string(rawValue(slot)), value);
  std::lock_guard lock(cacheLock_);
  CacheEntry& entry = cache_[slot];
  // Counts failed saves too. With before at 3, a lone save reaches 4 and is cached; if another
  // finished first, ours reaches 5 and the value is dropped.
  ++entry.generation;
  // When another save or remove of this slot finished while ours ran, we cannot tell whose
  // write the backend kept: leave the cache empty and let the next read ask.
  if (ok && entry.generation == before + 1)
    entry.value = value;
  else
    entry.value.reset();
  return ok;
}

void KeychainStore::remove(Slot slot) {
  (void)backend_.remove(std::string(kService), std::string(rawValue(slot)));
  std::lock_guard lock(cacheLock_);
  CacheEntry& entry = cache_[slot];
  // Advanced after the backend call: any earlier, a read starting in between could take the new
  // generation, fetch the old item and cache it.
  ++entry.generation;
  entry.value.reset();
}

void KeychainStore::forgetCached(Slot slot) {
  std::lock_guard lock(cacheLock_);
  auto it = cache_.find(slot);
  if (it == cache_.end()) return;
  // A read already under way must not bring the forgotten value back.
  ++it->second.generation;
  it->second.value.reset();
}

}  // namespace kestro
