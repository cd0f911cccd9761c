/*
 * Checks that items are kept per service and account together, so two services can both hold
 * "key", while a scripted failure is set per account, hits reads and writes alike, and stops once
 * the failures are cleared.
 */
#include "platform/sim/memory_secret_store.h"

#include <gtest/gtest.h>

namespace kestro::platform {
namespace {

TEST(MemorySecretStore, KeepsItemsPerServiceAndAccountAndScriptsFailures) {
  MemorySecretStore store;
  EXPECT_FALSE(store.write("a", "key", "1"));
  EXPECT_FALSE(store.write("b", "key", "2"));
  EXPECT_EQ(store.read("a", "key").value, "1");
  EXPECT_EQ(store.read("b", "key").value, "2");
  store.failAccount("key", "locked");
  auto r = store.read("a", "key");
  EXPECT_EQ(r.kind, SecretReadResult::Kind::Error);
  EXPECT_EQ(r.error, "locked");
  EXPECT_TRUE(store.write("a", "key", "3"));
  store.clearFailures();
  EXPECT_FALSE(store.remove("a", "key"));
  EXPECT_EQ(store.read("a", "key").kind, SecretReadResult::Kind::NotFound);
}

}  // namespace
}  // namespace kestro::platform
