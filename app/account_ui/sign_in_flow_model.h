#pragma once
// The model behind the sign-in window: the page on screen, the typed address and passwords, the
// busy flag and the two message lines, and every account request of the window (sign in, create
// an account, continue after the e-mailed link, send that e-mail again, ask for a password reset).
// A sign-in that succeeds is handed to the post-sign-in activation; the success page then shows
// for 0.9 seconds and the completion is called exactly once.
//
// One request runs at a time, each as a coroutine of its own. A request remembers the flow's
// generation and the request it was; after every await it checks that the model still exists and
// that neither cancel() nor a newer request came in between, and a request that is no longer
// current changes nothing. An activation once begun always runs to its end (the session is
// already stored and announced by then): a cancel() meanwhile keeps the completion, which is
// delivered when the activation ends.
//
// The five service operations are plain functions returning tasks, so that tests can stand in
// for the account service; Operations::over builds the application's. Main thread only.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/account/connected_app_hooks.h"
#include "app/account/kestro_auth_client.h"
#include "app/account/post_auth_activation.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"

namespace kestro {

class AppSettings;
class ManagedSessionSaving;
class SettingsAccountOperations;

class SignInFlowModel final : public QObject {
  Q_OBJECT

 public:
  enum class Step { chooseMode, signIn, createAccount, awaitingVerification, success };

  using ActivationResult = AccountResult<PostAuthActivationOutcome, SessionStoreError>;
  struct Operations {
    std::function<QCoro::Task<AuthResult<ManagedSession>>(std::string email, std::string password)> authenticate;
    std::function<QCoro::Task<std::optional<KestroAuthError>>(std::string email, std::string password)> createAccount;
    std::function<QCoro::Task<ActivationResult>(ManagedSession session)> activate;
    std::function<QCoro::Task<std::optional<KestroAuthError>>(std::string email)> resendVerification;
    std::function<QCoro::Task<std::optional<KestroAuthError>>(std::string email)> requestPasswordReset;
  };
  // What the activation after a sign-in stands on: the session store, the settings, the account
  // operations and the connected apps' hooks. All of them live as long as the application.
  struct ActivationServices {
    ManagedSessionSaving& sessionStore;
    AppSettings& settings;
    SettingsAccountOperations& account;
    ConnectedAppHooks connectedApps;
  };
  // The account service at settings.kestroAPIBaseURL(), read as each request starts, through
  // `client`; the activation over `activation`, kept alive by every activation that runs.
  static Operations serviceOperations(AppSettings& settings, KestroAuthClient client, ActivationServices activation);

  static constexpr double kSuccessPauseSeconds = 0.9;
  static constexpr int kResendCooldownSeconds = 3;

  SignInFlowModel(Operations operations, Scheduler& scheduler, const Clock& clock,
                  std::optional<std::string> prefillEmail, bool returning, QObject* parent = nullptr);
  ~SignInFlowModel() override;

  // ---- Published state (changed() after every change)
  Step step() const { return step_; }
  const std::string& email() const { return email_; }
  const std::string& password() const { return password_; }
  const std::string& passwordConfirmation() const { return passwordConfirmation_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const std::optional<std::string>& informationalMessage() const { return informationalMessage_; }
  const std::optional<std::string>& signedInEmail() const { return signedInEmail_; }
  int resendSecondsRemaining() const { return resendSecondsRemaining_; }
  bool isReturning() const { return returning_; }
  // Why the account was signed out when the user did not do it (the service refused the session).
  const std::optional<std::string>& signedOutBecause() const { return signedOutBecause_; }
  void setSignedOutBecause(std::optional<std::string> why);

  // The fields as the user types them; the model never rewrites `email`.
  void setEmail(std::string value);
  void setPassword(std::string value);
  void setPasswordConfirmation(std::string value);

  // The completion, called at most once after a successful sign-in.
  void setOnFinished(std::function<void()> onFinished);

  bool canSubmitSignIn() const;
  bool canSubmitCreateAccount() const;
  bool canRequestPasswordReset() const;

  // ---- Pages
  void chooseSignIn();
  void chooseCreateAccount();
  void goBack();
  // Ends the flow: the window closed or was replaced.
  void cancel();

  // ---- Requests: each starts its work and returns at once
  void submitSignIn();
  void submitCreateAccount();
  void confirmVerifiedEmail();
  void resendVerificationEmail();
  void sendPasswordReset();

 signals:
  void changed();

 private:
  struct Completion;
  // One request: the model, the flow's generation and the request's number when it began.
  struct Ticket {
    QPointer<SignInFlowModel> model;
    std::uint64_t epoch = 0;
    std::uint64_t request = 0;
    bool isCurrent() const;
  };

  Ticket beginRequest();
  void fail(const Ticket& ticket, const std::string& message);
  void refuse(std::string message);
  void clearPasswords();
  void clearForPageChange();
  void startResendCountdown(int seconds);
  void deliverFinishedIfNeeded();

  QCoro::Task<> signInWork(Ticket ticket, std::string email, std::string password);
  QCoro::Task<> finishAuthenticated(Ticket ticket, ManagedSession session, std::string fallbackEmail);
  QCoro::Task<> createAccountWork(Ticket ticket, std::string email, std::string password);
  QCoro::Task<> resendWork(Ticket ticket, std::string email);
  QCoro::Task<> passwordResetWork(Ticket ticket, std::string email);

  Operations operations_;
  Scheduler& scheduler_;
  const Clock& clock_;
  const bool returning_;

  Step step_;
  std::string email_;
  std::string password_;
  std::string passwordConfirmation_;
  bool busy_ = false;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> informationalMessage_;
  std::optional<std::string> signedOutBecause_;
  std::optional<std::string> signedInEmail_;
  int resendSecondsRemaining_ = 0;

  std::optional<MonoTime> lastVerificationEmailSentAt_;
  ScheduledWork countdown_;
  ScheduledWork successPause_;
  std::uint64_t epoch_ = 0;
  std::uint64_t request_ = 0;
  int activationsRunning_ = 0;
  bool activationCommitted_ = false;
  std::shared_ptr<Completion> completion_;
};

}  // namespace kestro
