/*
 * Runs the account requests behind a sign-in window and keeps the state the window shows. Each
 * submit method checks the fields, takes a Ticket from beginRequest() and starts a coroutine,
 * which compares the ticket with the model's counters after its await before it touches any state.
 * A successful sign-in continues into finishAuthenticated(), which runs the activation, shows the
 * success page and schedules the completion. Running activations share the Completion object with
 * the model, so delivery can outlast the model. State is set before changed() is emitted, because
 * listeners read it through the getters.
 */
#include "app/account_ui/sign_in_flow_model.h"

#include <cmath>

#include "app/account/composio_session_activator.h"
#include "app/settings/app_settings.h"
#include "core/account/sign_in_code_send_cooldown.h"
#include "core/account/sign_in_password_validation.h"

namespace kestro {

namespace V = SignInPasswordValidation;

// The completion and whether it is spent. Shared with the activations that run, so that one the
// flow no longer waits for can still deliver it when it ends, even after the model is gone.
struct SignInFlowModel::Completion {
  std::function<void()> onFinished;
  bool spent = false;
  // cancel() came while an activation ran: the completion waits for its end.
  bool keptForActivation = false;

  // `spent` is set and the function moved out before the call, so a callback that leads back here,
  // for example by closing the window into cancel(), finds nothing left to deliver. The explicit
  // nullptr is needed because a moved-from std::function has an unspecified value.
  void deliver() {
    if (spent) return;
    spent = true;
    std::function<void()> fn = std::move(onFinished);
    onFinished = nullptr;
    if (fn) fn();
  }
  // Spends the completion without calling it; setOnFinished() ignores later functions from then
  // on.
  void drop() {
    spent = true;
    onFinished = nullptr;
  }
};

namespace {

// The activation and the connected-app activator it points at, kept together for as long as an
// activation runs.
struct ActivationParts {
  explicit ActivationParts(const SignInFlowModel::ActivationServices& s)
      : composio(s.connectedApps), activation(s.sessionStore, s.settings, s.account, composio) {}
  // Must stay declared before `activation`: members are built in declaration order and destroyed
  // in reverse, and `activation` is constructed with this object.
  ComposioSessionActivator composio;
  PostAuthActivation activation;
};

// Takes `parts` by value so that the coroutine frame holds a reference until the activation ends.
// The lambda's own capture would last only as long as the std::function that contains it.
QCoro::Task<SignInFlowModel::ActivationResult> activateHolding(std::shared_ptr<ActivationParts> parts,
                                                               ManagedSession session) {
  SignInFlowModel::ActivationResult result = co_await parts->activation.activate(std::move(session));
  co_return result;
}

}  // namespace

SignInFlowModel::Operations SignInFlowModel::serviceOperations(AppSettings& settings, KestroAuthClient client,
                                                               ActivationServices activation) {
  // The lambdas keep a pointer to the settings and read the base URL on every call, so a changed
  // address applies to the next request without building the operations again. The settings must
  // outlive these operations.
  AppSettings* s = &settings;
  auto parts = std::make_shared<ActivationParts>(activation);
  Operations ops;
  ops.authenticate = [s, client](std::string email, std::string password) {
    return client.signIn(std::move(email), std::move(password), s->kestroAPIBaseURL());
  };
  ops.createAccount = [s, client](std::string email, std::string password) {
    return client.createAccount(std::move(email), std::move(password), s->kestroAPIBaseURL());
  };
  ops.activate = [parts](ManagedSession session) { return activateHolding(parts, std::move(session)); };
  ops.resendVerification = [s, client](std::string email) {
    return client.resendVerification(std::move(email), s->kestroAPIBaseURL());
  };
  ops.requestPasswordReset = [s, client](std::string email) {
    return client.requestPasswordReset(std::move(email), s->kestroAPIBaseURL());
  };
  return ops;
}

// The null check on `model` must come first, as the counters live in the model. Both counters are
// needed: if request 1 begins in epoch 0 and cancel() follows, request_ is still 1 but epoch_ is
// 1, so the ticket is stale.
bool SignInFlowModel::Ticket::isCurrent() const {
  return model && model->epoch_ == epoch && model->request_ == request;
}

SignInFlowModel::SignInFlowModel(Operations operations, Scheduler& scheduler, const Clock& clock,
                                 std::optional<std::string> prefillEmail, bool returning, QObject* parent)
    : QObject(parent),
      operations_(std::move(operations)),
      scheduler_(scheduler),
      clock_(clock),
      returning_(returning),
      step_(returning ? Step::signIn : Step::chooseMode),
      email_(prefillEmail.value_or(std::string())),
      completion_(std::make_shared<Completion>()) {}

// Stops the timers but leaves the completion alone: an activation still running holds its own
// reference and delivers it if cancel() had marked it as kept.
SignInFlowModel::~SignInFlowModel() {
  countdown_.cancel();
  successPause_.cancel();
}

void SignInFlowModel::setSignedOutBecause(std::optional<std::string> why) {
  signedOutBecause_ = std::move(why);
  emit changed();
}

// An equal value returns without changed(), so a view that writes the field back in answer to the
// signal starts no loop.
void SignInFlowModel::setEmail(std::string value) {
  if (value == email_) return;
  email_ = std::move(value);
  emit changed();
}

void SignInFlowModel::setPassword(std::string value) {
  if (value == password_) return;
  password_ = std::move(value);
  emit changed();
}

void SignInFlowModel::setPasswordConfirmation(std::string value) {
  if (value == passwordConfirmation_) return;
  passwordConfirmation_ = std::move(value);
  emit changed();
}

void SignInFlowModel::setOnFinished(std::function<void()> onFinished) {
  if (!completion_->spent) completion_->onFinished = std::move(onFinished);
}

bool SignInFlowModel::canSubmitSignIn() const {
  return !busy_ && !V::emailError(email_) && !V::passwordError(password_);
}

bool SignInFlowModel::canSubmitCreateAccount() const { return canSubmitSignIn() && password_ == passwordConfirmation_; }

bool SignInFlowModel::canRequestPasswordReset() const { return !busy_ && !V::emailError(email_); }

// ---- Pages ----------------------------------------------------------------------------------------

void SignInFlowModel::clearPasswords() {
  password_.clear();
  passwordConfirmation_.clear();
}

// The typed address survives a page change, the passwords do not. confirmVerifiedEmail() copes
// with the password being gone.
void SignInFlowModel::clearForPageChange() {
  clearPasswords();
  errorMessage_.reset();
  informationalMessage_.reset();
}

void SignInFlowModel::chooseSignIn() {
  clearForPageChange();
  step_ = Step::signIn;
  emit changed();
}

void SignInFlowModel::chooseCreateAccount() {
  clearForPageChange();
  step_ = Step::createAccount;
  emit changed();
}

// A returning flow starts on the sign-in page and never goes back to the mode choice.
void SignInFlowModel::goBack() {
  clearForPageChange();
  step_ = returning_ ? Step::signIn : Step::chooseMode;
  emit changed();
}

// Raising epoch_ makes every outstanding ticket stale, and clearing busy_ lets the flow be used
// again. The completion is settled last, since delivering it may destroy the model. It is
// delivered now if a sign-in has succeeded, kept if an activation is still running, and dropped
// otherwise.
void SignInFlowModel::cancel() {
  const Step noted = step_;
  const bool committed = activationCommitted_;
  ++epoch_;
  countdown_.cancel();
  busy_ = false;
  clearPasswords();
  emit changed();
  if (completion_->spent) return;
  // activationCommitted_ is never cleared, so a finished sign-in still counts after the page has
  // moved on from success.
  if (noted == Step::success || committed) {
    deliverFinishedIfNeeded();
  } else if (activationsRunning_ > 0) {
    completion_->keptForActivation = true;
  } else {
    completion_->drop();
  }
}

void SignInFlowModel::deliverFinishedIfNeeded() {
  // The completion may end the window and with it this model: nothing runs after it.
  std::shared_ptr<Completion> completion = completion_;
  completion->deliver();
}

// ---- Running a request ------------------------------------------------------------------------------

SignInFlowModel::Ticket SignInFlowModel::beginRequest() {
  errorMessage_.reset();
  busy_ = true;
  ++request_;  // an earlier request is no longer current
  emit changed();
  return Ticket{this, epoch_, request_};
}

// A stale ticket changes nothing, not even busy_, which may by now belong to a newer request. The
// page and the typed fields stay as they are for another try.
void SignInFlowModel::fail(const Ticket& ticket, const std::string& message) {
  if (!ticket.isCurrent()) return;
  errorMessage_ = message;
  busy_ = false;
  emit changed();
}

// For input turned down before any request exists: no ticket is taken and busy_ is not touched.
void SignInFlowModel::refuse(std::string message) {
  errorMessage_ = std::move(message);
  emit changed();
}

// ---- Sign in ------------------------------------------------------------------------------------

void SignInFlowModel::submitSignIn() {
  if (busy_) return;
  if (auto error = V::emailError(email_)) return refuse(*error);
  if (auto error = V::passwordError(password_)) return refuse(*error);
  const std::string address = V::normalisedEmail(email_);
  Ticket ticket = beginRequest();
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on detached. The
  // coroutine therefore takes its arguments by value, as this method's locals end before the
  // answer comes.
  signInWork(ticket, address, password_);
}

QCoro::Task<> SignInFlowModel::signInWork(Ticket ticket, std::string email, std::string password) {
  // A local copy keeps the function and its captures alive across the await, even if the model and
  // its operations_ are destroyed meanwhile. The other coroutines do the same.
  auto authenticate = operations_.authenticate;
  AuthResult<ManagedSession> answer = co_await authenticate(email, std::move(password));
  // A request that is no longer current stops here: the session is not activated.
  if (!ticket.isCurrent()) co_return;
  if (!answer) {
    fail(ticket, answer.error().description());
    co_return;
  }
  co_await finishAuthenticated(ticket, std::move(answer).value(), std::move(email));
}

// Unlike the other requests, this one has work to do even when its ticket is stale. The completion
// is fetched before the await because the model may be gone afterwards; until `self` is checked,
// no member may be touched.
QCoro::Task<> SignInFlowModel::finishAuthenticated(Ticket ticket, ManagedSession session, std::string fallbackEmail) {
  std::shared_ptr<Completion> completion = completion_;
  auto activate = operations_.activate;
  // A count rather than a flag: after cancel() the flow can sign in again while the first
  // activation is still running.
  ++activationsRunning_;
  // Copied now because the session is moved into the activation on the next line.
  const std::optional<std::string> sessionEmail = session.email;
  ActivationResult result = co_await activate(std::move(session));
  SignInFlowModel* self = ticket.model.data();
  if (!self) {
    // The flow and its model ended while the activation ran.
    if (completion->keptForActivation) completion->deliver();
    co_return;
  }
  // Comes before the currency check, since a stale activation was counted too.
  --self->activationsRunning_;
  if (!result) {
    // A current failure shows its message and leaves the page ready for another try. A stale one
    // shows nothing and only settles a completion that cancel() kept.
    if (ticket.isCurrent()) {
      fail(ticket, result.error().description());
    } else if (completion->keptForActivation) {
      deliverFinishedIfNeeded();
    }
    co_return;
  }
  activationCommitted_ = true;
  // A session without an address, or with an empty one, falls back to the normalised address that
  // was submitted.
  signedInEmail_ = sessionEmail && !sessionEmail->empty() ? *sessionEmail : fallbackEmail;
  clearPasswords();
  errorMessage_.reset();
  informationalMessage_ = result->recoverableMessage;
  // The flow was cancelled during the activation, so no success page and no pause follow.
  // changed() goes first because the delivery may destroy this model.
  if (!ticket.isCurrent()) {
    emit changed();
    deliverFinishedIfNeeded();
    co_return;
  }
  step_ = Step::success;
  busy_ = false;
  emit changed();
  QPointer<SignInFlowModel> weak(this);
  // If cancel() comes within the pause it delivers at once, and this timer then finds the
  // completion spent.
  successPause_ = scheduler_.after(kSuccessPauseSeconds, [weak] {
    if (weak) weak->deliverFinishedIfNeeded();
  });
}

// ---- Create an account ------------------------------------------------------------------------------

void SignInFlowModel::submitCreateAccount() {
  if (busy_) return;
  if (auto error = V::emailError(email_)) return refuse(*error);
  if (auto error = V::passwordError(password_)) return refuse(*error);
  if (password_ != passwordConfirmation_) return refuse("Passwords do not match.");
  const std::string address = V::normalisedEmail(email_);
  Ticket ticket = beginRequest();
  createAccountWork(ticket, address, password_);
}

QCoro::Task<> SignInFlowModel::createAccountWork(Ticket ticket, std::string email, std::string password) {
  auto createAccount = operations_.createAccount;
  // The answer is a refusal or nothing; an empty optional means the account was created. `email`
  // is copied rather than moved because the message below still needs it.
  std::optional<KestroAuthError> refused = co_await createAccount(email, std::move(password));
  if (!ticket.isCurrent()) co_return;
  if (refused) {
    fail(ticket, refused->description());
    co_return;
  }
  // The cooldown runs from the service's answer, not from the submit.
  lastVerificationEmailSentAt_ = clock_.monotonicNow();
  // This emits changed() while step_ and busy_ still hold their old values; the emit at the end
  // publishes the new page.
  startResendCountdown(kResendCooldownSeconds);
  passwordConfirmation_.clear();  // the password stays, for the verification step
  errorMessage_.reset();
  informationalMessage_ = "We sent a verification link to " + email + ". Open it, then come back here.";
  step_ = Step::awaitingVerification;
  busy_ = false;
  emit changed();
}

// ---- After the e-mailed link ------------------------------------------------------------------------

void SignInFlowModel::confirmVerifiedEmail() {
  if (busy_) return;
  // An empty password, as a page change leaves it, fails this check and sends the user to the
  // sign-in page. Otherwise this is an ordinary sign-in, and a refusal stays on the verification
  // page because fail() does not change step_.
  if (V::passwordError(password_)) {
    informationalMessage_.reset();
    errorMessage_ = "Enter your email and password to finish signing in.";
    step_ = Step::signIn;
    emit changed();
    return;
  }
  submitSignIn();
}

void SignInFlowModel::resendVerificationEmail() {
  if (busy_) return;
  if (auto error = V::emailError(email_)) return refuse(*error);
  if (lastVerificationEmailSentAt_) {
    const double elapsed = std::chrono::duration<double>(clock_.monotonicNow() - *lastVerificationEmailSentAt_).count();
    if (elapsed < kResendCooldownSeconds) {
      // Rounded up so that the countdown does not reach 0 before the cooldown is over: 1.2 s after
      // a send, 1.8 s remain and the wait is 2. At exactly 3.0 s the check above lets the request
      // through.
      const int wait = static_cast<int>(std::ceil(kResendCooldownSeconds - elapsed));
      startResendCountdown(wait);
      refuse(SignInCodeSendCooldown::message(wait));
      return;
    }
  }
  const std::string address = V::normalisedEmail(email_);
  Ticket ticket = beginRequest();
  resendWork(ticket, address);
}

QCoro::Task<> SignInFlowModel::resendWork(Ticket ticket, std::string email) {
  auto resend = operations_.resendVerification;
  std::optional<KestroAuthError> refused = co_await resend(std::move(email));
  if (!ticket.isCurrent()) co_return;
  if (refused) {
    fail(ticket, refused->description());
    co_return;
  }
  // Set only on success, so a failed resend starts no new cooldown.
  lastVerificationEmailSentAt_ = clock_.monotonicNow();
  startResendCountdown(kResendCooldownSeconds);
  errorMessage_.reset();
  informationalMessage_ = "Sent. Check your email for the verification link.";
  busy_ = false;
  emit changed();
}

// ---- Password reset ---------------------------------------------------------------------------------

void SignInFlowModel::sendPasswordReset() {
  if (busy_) return;
  if (auto error = V::emailError(email_)) return refuse(*error);
  const std::string address = V::normalisedEmail(email_);
  Ticket ticket = beginRequest();
  passwordResetWork(ticket, address);
}

QCoro::Task<> SignInFlowModel::passwordResetWork(Ticket ticket, std::string email) {
  auto reset = operations_.requestPasswordReset;
  std::optional<KestroAuthError> refused = co_await reset(email);
  if (!ticket.isCurrent()) co_return;
  if (refused) {
    fail(ticket, refused->description());
    co_return;
  }
  errorMessage_.reset();
  // The sentence is conditional because a successful answer here does not tell whether the address
  // has an account.
  informationalMessage_ = "If " + email +
                          " has a Kestro account, we sent a link to set a new password. Open it, choose a password, "
                          "then sign in here.";
  busy_ = false;
  emit changed();
}

// ---- The resend countdown -----------------------------------------------------------------------------

void SignInFlowModel::startResendCountdown(int seconds) {
  // The earlier timer must stop first, or two would tick and the number would fall twice a second.
  countdown_.cancel();
  resendSecondsRemaining_ = std::max(0, seconds);
  emit changed();
  if (resendSecondsRemaining_ == 0) return;
  QPointer<SignInFlowModel> weak(this);
  // From 3 the ticks give 2, 1 and 0, and the one that reaches 0 cancels the timer. The weak
  // pointer turns a tick after the model's end into nothing.
  countdown_ = scheduler_.every(1.0, [weak] {
    if (!weak) return;
    weak->resendSecondsRemaining_ = std::max(0, weak->resendSecondsRemaining_ - 1);
    if (weak->resendSecondsRemaining_ == 0) weak->countdown_.cancel();
    emit weak->changed();
  });
}

}  // namespace kestro
