#pragma once
// Test support for the sign-in and account screens' tests (header only): a scripted stand-in for
// the account service's five operations whose answers can be held back until the test lets them
// through, and a rig of the real account services (settings, session store, account operations,
// connected-app fakes) over the fake account service on 127.0.0.1.

#include <QDir>
#include <QLayout>
#include <QWidget>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/account/account_test_support.h"
#include "app/account/settings_account_operations.h"
#include "app/account_ui/sign_in_flow_model.h"
#include "app/automation/one_shot.h"
#include "app/hud/kestro_palette.h"
#include "app/settings/app_settings.h"

namespace kestro::testing {

// The application's own dark look, as the running program has it (pictures of the cards show
// what a person sees).
inline void useKestroLook() {
  ensureCoreApplication();
  KestroPalette::applyDarkAppearance();
}

// Saves a picture of `widget` as `name`.png into $KESTRO_ACCOUNT_UI_SNAPSHOT_DIR (none: nothing).
inline void saveSnapshot(QWidget* widget, const char* name) {
  const QString dir = QString::fromLocal8Bit(qgetenv("KESTRO_ACCOUNT_UI_SNAPSHOT_DIR"));
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QCoreApplication::processEvents();
  EXPECT_TRUE(widget->grab().save(dir + "/" + name + ".png")) << name;
}

// The same for a card laid out `width` points wide at its natural height.
inline void saveCardSnapshot(QWidget* card, const char* name, int width = 460) {
  card->show();
  if (card->layout()) card->layout()->activate();
  const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
  card->resize(width, height);
  if (card->layout()) card->layout()->activate();
  saveSnapshot(card, name);
}

// The five operations, answered from the script; every call is recorded. An operation named in
// `held` waits for its door.
class ScriptedAccount {
 public:
  struct Call {
    std::string operation;
    std::string email;
    std::string password;
  };
  std::vector<Call> calls;
  AuthResult<ManagedSession> signInAnswer = ManagedSession{"at-1", "rt-1", "u1", "ann@example.com", std::nullopt};
  std::optional<KestroAuthError> createAnswer, resendAnswer, resetAnswer;
  SignInFlowModel::ActivationResult activationAnswer = PostAuthActivationOutcome{true, std::nullopt};
  int activations = 0;
  int activationsEnded = 0;
  std::map<std::string, std::shared_ptr<OneShot>> held;

  // Holds the next calls of `operation` until the door opens.
  OneShot& hold(const std::string& operation) {
    auto& door = held[operation];
    door = std::make_shared<OneShot>();
    return *door;
  }
  std::size_t count(const std::string& operation) const {
    std::size_t n = 0;
    for (const Call& c : calls) n += c.operation == operation;
    return n;
  }

  SignInFlowModel::Operations operations() {
    SignInFlowModel::Operations ops;
    ops.authenticate = [this](std::string e, std::string p) { return authenticate(this, std::move(e), std::move(p)); };
    ops.createAccount = [this](std::string e, std::string p) {
      return acknowledge(this, "createAccount", std::move(e), std::move(p), &ScriptedAccount::createAnswer);
    };
    ops.activate = [this](ManagedSession s) { return activate(this, std::move(s)); };
    ops.resendVerification = [this](std::string e) {
      return acknowledge(this, "resendVerification", std::move(e), "", &ScriptedAccount::resendAnswer);
    };
    ops.requestPasswordReset = [this](std::string e) {
      return acknowledge(this, "requestPasswordReset", std::move(e), "", &ScriptedAccount::resetAnswer);
    };
    return ops;
  }

 private:
  static QCoro::Task<> waitIfHeld(ScriptedAccount* self, std::string operation) {
    auto it = self->held.find(operation);
    if (it == self->held.end()) co_return;
    std::shared_ptr<OneShot> door = it->second;
    co_await *door;
  }
  static QCoro::Task<AuthResult<ManagedSession>> authenticate(ScriptedAccount* self, std::string email,
                                                              std::string password) {
    self->calls.push_back({"authenticate", email, password});
    co_await waitIfHeld(self, "authenticate");
    co_return self->signInAnswer;
  }
  static QCoro::Task<std::optional<KestroAuthError>> acknowledge(
      ScriptedAccount* self, std::string operation, std::string email, std::string password,
      std::optional<KestroAuthError> ScriptedAccount::*answer) {
    self->calls.push_back({operation, email, password});
    co_await waitIfHeld(self, operation);
    co_return self->*answer;
  }
  static QCoro::Task<SignInFlowModel::ActivationResult> activate(ScriptedAccount* self, ManagedSession session) {
    self->calls.push_back({"activate", session.email.value_or(""), ""});
    ++self->activations;
    co_await waitIfHeld(self, "activate");
    ++self->activationsEnded;
    co_return self->activationAnswer;
  }
};

// The real account services of the application over the fake account service: the settings
// (pointing at the fake), the session store and its accessor, the account operations and the
// connected apps' fakes.
struct AccountServicesRig : AccountRig {
  AccountServicesRig() {
    bool loaded = settings.isKeychainLoaded();
    auto connection = QObject::connect(&settings, &AppSettings::keychainLoaded, [&] { loaded = true; });
    EXPECT_TRUE(waitUntil([&] { return loaded; }));
    QObject::disconnect(connection);
    settings.setKestroAPIBaseURL(service.baseURL());
  }
  AppSettings settings{defaults, keychain, clock, SettingsServices{nullptr, nullptr, &access}};
  McpFakes mcp;
  SettingsAccountOperations operations{settings, access, presence, mcp.hooks()};

  SignInFlowModel::Operations serviceOperations() {
    return SignInFlowModel::serviceOperations(
        settings, client, SignInFlowModel::ActivationServices{store, settings, operations, mcp.hooks()});
  }
};

}  // namespace kestro::testing
