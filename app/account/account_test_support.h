#pragma once
// Test support for the account module's tests (header only, included by *_test.cpp files): a
// secret store whose session writes can be made to fail and whose removes are counted, and a
// rig that builds the session store, its access point and an auth client over a temporary home,
// a manual clock and the fake account service.

#include <QCoreApplication>
#include <QObject>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "app/account/account_service_endpoint.h"
#include "app/account/connected_app_hooks.h"
#include "app/account/kestro_auth_client.h"
#include "app/account/managed_session_access.h"
#include "app/account/managed_session_store.h"
#include "app/account/session_presence.h"
#include "app/base/app_events.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/net/http_client.h"
#include "app/settings/keychain_store.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/temp_home.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro {

// Readable failure messages.
inline void PrintTo(const ManagedSession& s, std::ostream* os) {
  *os << "ManagedSession{" << s.accessToken << ", " << s.refreshToken.value_or("-") << ", " << s.userId.value_or("-")
      << ", " << s.email.value_or("-") << ", " << (s.expiresAt ? std::to_string(secondsSince1970(*s.expiresAt)) : "-")
      << "}";
}
inline void PrintTo(const SessionStoreError& e, std::ostream* os) {
  *os << "SessionStoreError{" << static_cast<int>(e.kind) << ", " << e.description() << "}";
}
inline void PrintTo(const SessionStoreResult& r, std::ostream* os) {
  if (!r.ok()) return PrintTo(r.error(), os);
  if (!r.value())
    *os << "(no session)";
  else
    PrintTo(*r.value(), os);
}
inline void PrintTo(const KestroAuthError& e, std::ostream* os) { *os << "KestroAuthError{" << e.description() << "}"; }

}  // namespace kestro

namespace kestro::testing {

class CountingSecretStore final : public platform::SecretStore {
 public:
  platform::SecretReadResult read(const std::string& service, const std::string& account) override {
    return inner_.read(service, account);
  }
  std::optional<platform::SecretError> write(const std::string& service, const std::string& account,
                                             const std::string& value) override {
    std::lock_guard lock(mutex_);
    ++writes_[account];
    if (failingWrites_ > 0) {
      --failingWrites_;
      return platform::SecretError{"the keyring is locked"};
    }
    return inner_.write(service, account, value);
  }
  std::optional<platform::SecretError> remove(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    ++removes_[account];
    return inner_.remove(service, account);
  }
  void failNextWrites(int count) {
    std::lock_guard lock(mutex_);
    failingWrites_ = count;
  }
  int writes(const std::string& account) {
    std::lock_guard lock(mutex_);
    return writes_[account];
  }
  int removes(const std::string& account) {
    std::lock_guard lock(mutex_);
    return removes_[account];
  }

 private:
  platform::MemorySecretStore inner_;
  std::mutex mutex_;
  int failingWrites_ = 0;
  std::map<std::string, int> writes_;
  std::map<std::string, int> removes_;
};

inline constexpr const char* kSessionAccount = "kestro_session_token";
inline const std::string kDeviceId(64, 'd');

// Processes the events already posted (queued notifications, resumed waiters).
inline void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

struct AccountRig {
  AccountRig() : defaults(home.path() / "defaults.json"), presence(defaults) {}

  bool started = (ensureCoreApplication(), true);
  TempHome home;
  UserDefaults defaults;
  CountingSecretStore secrets;
  KeychainStore keychain{secrets};
  SessionPresence presence;
  ManualClock clock;
  ManualScheduler scheduler{clock};
  HttpClient http;
  FakeAccountService service;
  KestroAuthClient client{http, KestroAuthClient::kDefaultTimeout, [] { return std::optional(kDeviceId); }, &clock};
  ManagedSessionStore store{keychain, presence, clock, scheduler};
  ManagedSessionAccess access{store, client, clock};
  // Announcements still queued by an earlier test land before this rig starts counting.
  bool settled = (drainEvents(), true);
  int notifications = 0;
  QMetaObject::Connection counter =
      QObject::connect(&AppEvents::instance(), &AppEvents::managedSessionDidChange, [this] { ++notifications; });

  ~AccountRig() { QObject::disconnect(counter); }

  std::string base() const { return service.baseURL(); }
  // The small clients' context: the base address from `address` (the fake service when empty),
  // diagnostic lines collected in `diagnostics`.
  AccountServiceContext context() {
    return {[this] { return address.empty() ? base() : address; }, &access, &http,
            [this](const std::string& line) { diagnostics.push_back(line); }};
  }
  std::string address;
  std::vector<std::string> diagnostics;
  std::optional<std::string> slot() { return keychain.load(KeychainStore::Slot::kestroSession); }
  // A session as the service issued it, expiring `secondsAhead` from the clock's now.
  ManagedSession issued(const std::string& userId, double secondsAhead) {
    const auto tokens = service.issueSession(userId);
    return ManagedSession{tokens.accessToken, tokens.refreshToken, userId, userId + "@example.com",
                          clock.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                            std::chrono::duration<double>(secondsAhead))};
  }
  // Writes the slot directly, as an earlier run of the application left it.
  void storeSlot(const ManagedSession& session) {
    keychain.save(KeychainStore::Slot::kestroSession, *session.encodeKeychainString());
  }
};

// ---- The MCP side, as far as sign-out and activation reach it

struct FakeMcpEntry {
  bool enabled = true;
  bool connectedApp = false;
  std::optional<std::string> url;
  friend bool operator==(const FakeMcpEntry&, const FakeMcpEntry&) = default;
};

class FakeMcpConfig final : public McpConfiguration {
 public:
  explicit FakeMcpConfig(std::map<std::string, FakeMcpEntry> entries, std::string origin = "disk",
                         std::string resolvedWith = "")
      : entries(std::move(entries)), origin(std::move(origin)), resolvedWith(std::move(resolvedWith)) {}
  std::vector<std::string> serverIDs() const override {
    std::vector<std::string> ids;
    for (const auto& [id, entry] : entries) ids.push_back(id);
    return ids;
  }
  bool isEnabled(const std::string& id) const override { return entries.count(id) && entries.at(id).enabled; }
  bool hasConnectedAppProvisioning(const std::string& id) const override {
    return entries.count(id) && entries.at(id).connectedApp;
  }
  std::optional<std::string> url(const std::string& id) const override {
    return entries.count(id) ? entries.at(id).url : std::nullopt;
  }
  McpConfig resolved(const std::string& path) const override {
    return std::make_shared<FakeMcpConfig>(entries, origin, path.empty() ? "(no bundle)" : path);
  }

  std::map<std::string, FakeMcpEntry> entries;
  std::string origin;        // which step made it: "disk", "cleared", "default", "renewed"
  std::string resolvedWith;  // the resource path it was resolved with, empty when not resolved
};

inline const FakeMcpConfig& fakeOf(const McpConfig& config) { return static_cast<const FakeMcpConfig&>(*config); }

class FakeMcpConfigStore final : public McpConfigurationStore {
 public:
  McpConfig load() override { return stored; }
  bool write(const McpConfig& config) override {
    ++writes;
    stored = config;
    return true;
  }
  McpConfig stored = std::make_shared<FakeMcpConfig>(std::map<std::string, FakeMcpEntry>{});
  int writes = 0;
};

class FakeProvisioner final : public ConnectedAppProvisioner {
 public:
  Cleared clearManagedSessions(const McpConfig& config) override {
    auto entries = fakeOf(config).entries;
    std::vector<std::string> cleared;
    for (auto& [id, entry] : entries) {
      if (!entry.connectedApp || !entry.url) continue;
      entry.url.reset();
      cleared.push_back(id);
    }
    return {std::make_shared<FakeMcpConfig>(entries, "cleared"), cleared};
  }
  Ensured ensureDefaultEntry(const McpConfig& config) override {
    auto entries = fakeOf(config).entries;
    for (const auto& [id, entry] : entries)
      if (entry.connectedApp) return {config, false};
    entries["composio"] = FakeMcpEntry{defaultEntryEnabled, true, std::nullopt};
    return {std::make_shared<FakeMcpConfig>(entries, "default"), true};
  }
  QCoro::Task<Renewed> refreshAll(McpConfig config) override {
    ++renewals;
    if (failure) co_return Renewed{nullptr, failure};
    auto entries = fakeOf(config).entries;
    for (auto& [id, entry] : entries)
      if (entry.connectedApp) entry.url = renewedUrls.count(id) ? renewedUrls[id] : "https://mcp.example.com/" + id;
    co_return Renewed{std::make_shared<FakeMcpConfig>(entries, "renewed"), std::nullopt};
  }

  bool defaultEntryEnabled = false;
  std::optional<std::string> failure;
  std::map<std::string, std::string> renewedUrls;
  int renewals = 0;
};

class FakeRegistry final : public McpServerReloader {
 public:
  struct Reload {
    std::string id;
    std::string origin;
    std::string resolvedWith;
    bool trustAll;
    std::size_t roots;
  };
  QCoro::Task<> reload(std::string id, McpConfig config, std::vector<std::string> roots, bool trustAll) override {
    reloads.push_back({id, fakeOf(config).origin, fakeOf(config).resolvedWith, trustAll, roots.size()});
    co_return;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const Reload& r : reloads) out.push_back(r.id);
    return out;
  }
  std::vector<Reload> reloads;
};

struct McpFakes {
  FakeMcpConfigStore store;
  FakeProvisioner provisioner;
  FakeRegistry registry;
  ConnectedAppHooks hooks() { return {&store, &provisioner, &registry, "/opt/kestro/resources"}; }
};

}  // namespace kestro::testing
