#include "app/settings/keychain_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/sim/memory_secret_store.h"

namespace kestro {
namespace {

using Slot = KeychainStore::Slot;
constexpr const char* kService = "com.kestro.app.brain";

// A memory store whose calls can run a step in the middle, to replay a race between threads
// deterministically: the step runs after the backend answered and before the caller goes on.
class SteppedSecretStore final : public platform::SecretStore {
 public:
  platform::MemorySecretStore inner;
  std::function<void()> afterRead;
  std::function<void()> afterWrite;
  int reads = 0;

  platform::SecretReadResult read(const std::string& s, const std::string& a) override {
    ++reads;
    auto result = inner.read(s, a);
    if (auto step = std::exchange(afterRead, nullptr)) step();
    return result;
  }
  std::optional<platform::SecretError> write(const std::string& s, const std::string& a,
                                             const std::string& v) override {
    auto result = inner.write(s, a, v);
    if (auto step = std::exchange(afterWrite, nullptr)) step();
    return result;
  }
  std::optional<platform::SecretError> remove(const std::string& s, const std::string& a) override {
    return inner.remove(s, a);
  }
};

TEST(KeychainStore, SlotsAndTheirAccountNames) {
  const std::pair<Slot, const char*> rows[] = {{Slot::brain, "openai_compatible_api_key"},
                                               {Slot::claudeBrain, "anthropic_brain_api_key"},
                                               {Slot::qwenBrain, "qwen_brain_api_key"},
                                               {Slot::voice, "elevenlabs_api_key"},
                                               {Slot::search, "tavily_api_key"},
                                               {Slot::humanizer, "humanizer_api_key"},
                                               {Slot::kestroSession, "kestro_session_token"}};
  for (auto [slot, account] : rows) {
    EXPECT_EQ(KeychainStore::rawValue(slot), account);
    EXPECT_EQ(KeychainStore::slotFromRaw(account), slot);
  }
  EXPECT_FALSE(KeychainStore::slotFromRaw("Tavily_api_key"));
  EXPECT_EQ(KeychainStore::kService, kService);
}

TEST(KeychainStore, SavedValuesComeFromMemoryUntilRestart) {
  SteppedSecretStore backend;
  {
    KeychainStore store(backend);
    EXPECT_TRUE(store.save(Slot::search, "abc"));
    EXPECT_EQ(backend.inner.read(kService, "tavily_api_key").value, "abc");
    EXPECT_EQ(store.loadResult(Slot::search), KeychainReadResult::found("abc"));
    EXPECT_EQ(backend.reads, 0);
    EXPECT_TRUE(store.save(Slot::search, "replaced"));  // an existing item is replaced
    EXPECT_EQ(store.load(Slot::search), "replaced");
    EXPECT_TRUE(store.save(Slot::claudeBrain, ""));  // the empty text is a value
    EXPECT_EQ(store.loadResult(Slot::claudeBrain), KeychainReadResult::found(""));
  }
  KeychainStore restarted(backend);
  EXPECT_EQ(restarted.load(Slot::search), "replaced");
  EXPECT_EQ(restarted.load(Slot::search), "replaced");
  EXPECT_EQ(backend.reads, 1);
}

TEST(KeychainStore, MissingFailingAndNonTextItems) {
  SteppedSecretStore backend;
  KeychainStore store(backend);
  EXPECT_EQ(store.loadResult(Slot::brain).kind, KeychainReadResult::Kind::notFound);
  EXPECT_EQ(store.loadResult(Slot::brain).kind, KeychainReadResult::Kind::notFound);
  EXPECT_EQ(backend.reads, 2);  // "not found" is asked again every time

  backend.inner.write(kService, "humanizer_api_key", "\xff\xfe");
  EXPECT_EQ(store.loadResult(Slot::humanizer), KeychainReadResult::failed(std::string(KeychainStore::kNotTextError)));
  EXPECT_FALSE(store.load(Slot::humanizer));

  backend.inner.failAccount("qwen_brain_api_key", "keyring is locked");
  EXPECT_EQ(store.loadResult(Slot::qwenBrain), KeychainReadResult::failed("keyring is locked"));
  EXPECT_FALSE(store.save(Slot::qwenBrain, "k"));
  backend.inner.clearFailures();
  EXPECT_EQ(store.loadResult(Slot::qwenBrain).kind, KeychainReadResult::Kind::notFound);
}

TEST(KeychainStore, AFailedSaveLeavesNoCacheBehind) {
  SteppedSecretStore backend;
  KeychainStore store(backend);
  ASSERT_TRUE(store.save(Slot::search, "old"));
  backend.inner.failAccount("tavily_api_key", "denied");
  EXPECT_FALSE(store.save(Slot::search, "new"));
  backend.inner.clearFailures();
  const int before = backend.reads;
  EXPECT_EQ(store.load(Slot::search), "old");  // asked the backend, not a stale memory
  EXPECT_EQ(backend.reads, before + 1);
}

TEST(KeychainStore, RemoveForgetsTheItemAndItsCache) {
  SteppedSecretStore backend;
  KeychainStore store(backend);
  store.remove(Slot::search);  // nothing there: no error
  ASSERT_TRUE(store.save(Slot::search, "abc"));
  store.remove(Slot::search);
  EXPECT_EQ(store.loadResult(Slot::search).kind, KeychainReadResult::Kind::notFound);
  EXPECT_EQ(backend.inner.read(kService, "tavily_api_key").kind, platform::SecretReadResult::Kind::NotFound);
}

// A read that missed the cache and a save or remove of the same slot finishing while the read
// waited on the backend: the read's old answer must not be cached over the newer state.
TEST(KeychainStore, AReadOvertakenByAWriterDoesNotCacheItsOldAnswer) {
  struct Case {
    const char* name;
    std::function<void(KeychainStore&)> writer;
    KeychainReadResult afterwards;
  };
  const Case cases[] = {
      {"remove", [](KeychainStore& s) { s.remove(Slot::kestroSession); }, KeychainReadResult::notFound()},
      {"save", [](KeychainStore& s) { s.save(Slot::kestroSession, "new"); }, KeychainReadResult::found("new")},
  };
  for (const Case& c : cases) {
    SteppedSecretStore backend;
    backend.inner.write(kService, "kestro_session_token", "old");
    KeychainStore store(backend);
    backend.afterRead = [&] { c.writer(store); };
    EXPECT_EQ(store.loadResult(Slot::kestroSession), KeychainReadResult::found("old")) << c.name;
    EXPECT_EQ(store.loadResult(Slot::kestroSession), c.afterwards) << c.name;
  }
}

TEST(KeychainStore, OverlappingSavesLeaveTheBackendToDecide) {
  SteppedSecretStore backend;
  KeychainStore store(backend);
  // The second save lands in the backend after the first one's write, but finishes first.
  backend.afterWrite = [&] { store.save(Slot::brain, "second"); };
  EXPECT_TRUE(store.save(Slot::brain, "first"));
  EXPECT_EQ(store.load(Slot::brain), backend.inner.read(kService, "openai_compatible_api_key").value);
}

// Against a real Secret Service: CTest runs this on a private session bus with a throw-away
// keyring (see CMakeLists.txt); elsewhere it is skipped.
TEST(KeychainStoreOnSecretService, SaveLoadReplaceAndRemove) {
  if (!std::getenv("KESTRO_REAL_SECRET_SERVICE")) GTEST_SKIP() << "needs the private keyring of the CTest run";
  std::unique_ptr<platform::SecretStore> backend = platform::makeSecretServiceStore();
  {
    KeychainStore store(*backend);
    store.remove(Slot::search);
    EXPECT_EQ(store.loadResult(Slot::search).kind, KeychainReadResult::Kind::notFound);
    ASSERT_TRUE(store.save(Slot::search, "abc"));
    ASSERT_TRUE(store.save(Slot::search, "abc \u00e9"));
    ASSERT_TRUE(store.save(Slot::claudeBrain, ""));
  }
  KeychainStore restarted(*backend);
  EXPECT_EQ(restarted.loadResult(Slot::search), KeychainReadResult::found("abc \u00e9"));
  EXPECT_EQ(restarted.loadResult(Slot::claudeBrain), KeychainReadResult::found(""));
  restarted.remove(Slot::search);
  restarted.remove(Slot::claudeBrain);
  EXPECT_EQ(KeychainStore(*backend).loadResult(Slot::search).kind, KeychainReadResult::Kind::notFound);
}

}  // namespace
}  // namespace kestro
