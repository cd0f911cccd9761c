/*
 * Exercises the store against a running Secret Service: one worker thread writes, replaces, reads
 * and removes items, and the checks build on each other in order.
 */
#include "platform/linux/secret_service_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace kestro::platform {
namespace {

// Runs only under the keyring that CTest starts (see with_keyring.sh); elsewhere it would touch
// the developer's real keyring.
class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the store is not called.
    if (!std::getenv("KESTRO_REAL_SECRET_SERVICE"))
      GTEST_SKIP() << "needs the private keyring that the platform_linux_secret_service test starts";
  }
  SecretServiceStore store;
  const std::string service = "com.kestro.app.test";
};

TEST_F(SecretServiceStoreTest, StoresReplacesAndRemovesFromAWorkerThread) {
  std::thread worker([&] {
    EXPECT_EQ(store.read(service, "anthropicAPIKey").kind, SecretReadResult::Kind::NotFound);
    EXPECT_FALSE(store.write(service, "anthropicAPIKey", "sk-first"));
    // Same service and account as the line before, so "sk-second" must replace "sk-first";
    // EXPECT_FALSE here means no error came back.
    EXPECT_FALSE(store.write(service, "anthropicAPIKey", "sk-second"));
    EXPECT_FALSE(store.write(service, "other", "x"));
    auto r = store.read(service, "anthropicAPIKey");
    EXPECT_EQ(r.kind, SecretReadResult::Kind::Value);
    EXPECT_EQ(r.value, "sk-second");
    EXPECT_FALSE(store.remove(service, "anthropicAPIKey"));
    // Removing an item that is already gone must also report no error.
    EXPECT_FALSE(store.remove(service, "anthropicAPIKey"));
    EXPECT_EQ(store.read(service, "anthropicAPIKey").kind, SecretReadResult::Kind::NotFound);
    EXPECT_EQ(store.read(service, "other").value, "x");
  });
  // The lambda borrows the fixture by reference, and destroying an unjoined thread would terminate
  // the process.
  worker.join();
}

}  // namespace
}  // namespace kestro::platform
