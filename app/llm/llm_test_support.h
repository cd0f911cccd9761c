#pragma once
// Shared by the language-model service's tests (header only, included by *_test.cpp files): a
// rig with temporary preferences, an in-memory secret store, a manual clock and scheduler, the
// fake Messages API over TLS, the sim on-device model and scripted account-session tokens, and
// a way to start a call and watch it while it runs.

#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/llm/llm_completion_service.h"
#include "app/llm/managed_session_tokens.h"
#include "app/net/http_client.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_messages_api.h"
#include "app/testing/temp_home.h"
#include "platform/sim/memory_secret_store.h"
#include "platform/sim/sim_on_device_model.h"

namespace kestro::testing {

// The account session as a test scripts it: a stored token and the answers of forced refreshes.
class ScriptedSessionTokens final : public ManagedSessionTokens {
 public:
  std::optional<std::string> bearerAccessToken() override { return token; }
  QCoro::Task<SessionStoreResult> forceRefresh(std::string baseURL) override {
    refreshBases.push_back(baseURL);
    if (tokenAfterRefresh) token = *tokenAfterRefresh;
    if (refreshes.empty()) co_return SessionStoreResult(std::optional<ManagedSession>());
    SessionStoreResult next = std::move(refreshes.front());
    refreshes.pop_front();
    co_return next;
  }
  // A refresh that succeeds with this token (and stores it, as the account store does).
  void refreshTo(const std::string& newToken) {
    refreshes.push_back(SessionStoreResult(std::optional<ManagedSession>(ManagedSession{newToken})));
  }

  std::optional<std::string> token = std::string("token-1");
  // What is stored once a refresh has run (another sign-in meanwhile, say); none: unchanged.
  std::optional<std::string> tokenAfterRefresh;
  std::deque<SessionStoreResult> refreshes;
  std::vector<std::string> refreshBases;
};

// A manual scheduler that also tells which waits are pending, so a test can wake a poll pause
// without moving time for anything else.
class WatchedScheduler final : public Scheduler {
 public:
  explicit WatchedScheduler(ManualClock& clock) : manual_(clock) {}
  ScheduledWork after(double seconds, std::function<void()> fn) override {
    ScheduledWork work = manual_.after(seconds, std::move(fn));
    works_.emplace_back(seconds, work);
    return work;
  }
  ScheduledWork every(double seconds, std::function<void()> fn) override { return manual_.every(seconds, std::move(fn)); }
  void advance(double seconds) { manual_.advance(seconds); }
  std::size_t pendingCount() const { return manual_.pendingCount(); }
  // A one-shot wait of exactly this length is pending.
  bool hasPending(double seconds) const {
    for (const auto& [length, work] : works_)
      if (length == seconds && work.isActive()) return true;
    return false;
  }

 private:
  ManualScheduler manual_;
  std::vector<std::pair<double, ScheduledWork>> works_;
};

// Starts a task and keeps its result once it has finished, so a test can look at the world
// while the task is still running.
template <typename T>
class Started {
 public:
  explicit Started(QCoro::Task<T> task) : result_(std::make_shared<std::optional<T>>()) {
    run(std::move(task), result_);
  }
  bool finished() const { return result_->has_value(); }
  // Waits for the end (the test fails if it does not come).
  T& wait() {
    EXPECT_TRUE(waitUntil([this] { return finished(); })) << "the call did not finish";
    return **result_;
  }

 private:
  static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    out->emplace(co_await std::move(task));
  }
  std::shared_ptr<std::optional<T>> result_;
};

struct LLMRig {
  LLMRig() : defaults(home.path() / "defaults.json") {}
  // Every request of the rig's client ends at `longestDeadline` (HttpClientOptions).
  explicit LLMRig(std::chrono::milliseconds longestDeadline)
      : longestDeadline(longestDeadline), defaults(home.path() / "defaults.json") {}

  bool started = (ensureCoreApplication(), true);
  std::chrono::milliseconds longestDeadline{0};
  TempHome home;
  UserDefaults defaults;
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  ManualClock clock;
  WatchedScheduler scheduler{clock};
  AppSettings settings{defaults, keychain, clock};
  FakeMessagesApi api;
  HttpClient http{HttpClient::Options{api.caCertificates(), longestDeadline}};
  platform::SimOnDeviceModel onDevice;
  ScriptedSessionTokens session;
  std::vector<int> quotaFallbacks;
  LLMCompletionService service{{.settings = settings,
                                .keychain = keychain,
                                .http = http,
                                .session = session,
                                .onDeviceModel = onDevice,
                                .scheduler = scheduler,
                                .clock = clock,
                                .anthropicBaseURL = api.baseURL(),
                                .documents = nullptr,
                                .onQuotaFallback = [this] { quotaFallbacks.push_back(1); }}};

  void useOwnKey(const std::string& key = "sk-ant-test") {
    settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
    keychain.save(KeychainStore::Slot::claudeBrain, key);
  }

  LLMResult<LLMReply> ask(LLMRequest request, LLMCallOptions options = {}) {
    return runTask(service.sendUserMessage(std::move(request), std::move(options)));
  }

  // Runs the event loop until `condition` holds, with the scheduler's time following real time:
  // the replies come over a real socket, and on a loaded machine a clock running ahead of them
  // would fire time-outs before the fake server had answered.
  bool waitFollowingRealTime(const std::function<bool()>& condition) {
    QElapsedTimer real;
    real.start();
    qint64 followed = 0;
    return waitUntil([&] {
      if (const qint64 now = real.elapsed(); now > followed) {
        scheduler.advance(static_cast<double>(now - followed) / 1000.0);
        followed = now;
      }
      return condition();
    });
  }
};

}  // namespace kestro::testing
