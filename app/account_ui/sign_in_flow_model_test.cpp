// The sign-in flow on a scripted account service, a ManualScheduler and a ManualClock: one
// request at a time, what is sent, the pages and messages after each answer, the resend countdown
// and cooldown, the completion's exactly-once delivery, and closing at every moment. Then the
// flow over the real clients and activation against the fake account service.

#include "app/account_ui/sign_in_flow_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/account_ui/account_ui_test_support.h"
#include "app/testing/secret_canary.h"

namespace kestro {
namespace {

using Step = SignInFlowModel::Step;
using testing::FakeAccountService;
using testing::FakeResponse;
using testing::ScriptedAccount;

const std::string kPassword = "correct horse battery";

class SignInFlowModelTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureCoreApplication(); }
  std::unique_ptr<SignInFlowModel> make(std::optional<std::string> prefill = std::nullopt, bool returning = false) {
    auto m = std::make_unique<SignInFlowModel>(account.operations(), scheduler, clock, std::move(prefill), returning);
    m->setOnFinished([this] { ++finished; });
    return m;
  }
  // A model on the sign-in page with a usable address and password.
  std::unique_ptr<SignInFlowModel> readyToSignIn() {
    auto m = make();
    m->chooseSignIn();
    m->setEmail(" Ann@Example.COM ");
    m->setPassword(kPassword);
    return m;
  }

  ScriptedAccount account;
  ManualClock clock;
  ManualScheduler scheduler{clock};
  int finished = 0;
};

TEST_F(SignInFlowModelTest, StartsByModeAndRefusesBadInputBeforeAnyRequest) {
  auto first = make();
  EXPECT_EQ(first->step(), Step::chooseMode);
  EXPECT_EQ(first->email(), "");
  auto returning = make(std::string("bo@example.com"), true);
  EXPECT_EQ(returning->step(), Step::signIn);
  EXPECT_EQ(returning->email(), "bo@example.com");
  EXPECT_TRUE(returning->isReturning());
  returning->goBack();
  EXPECT_EQ(returning->step(), Step::signIn);

  struct Case {
    const char* email;
    std::string password;
    std::string confirmation;
    void (SignInFlowModel::*submit)();
    const char* message;
  };
  const std::string nine(9, 'x'), ten(10, ' ');
  const std::vector<Case> cases = {
      {"ann", kPassword, kPassword, &SignInFlowModel::submitSignIn, "Enter a valid email address."},
      {"ann@example.com", nine, nine, &SignInFlowModel::submitSignIn, "Use a password between 10 and 128 characters."},
      {"ann@example.com", std::string(129, 'x'), "", &SignInFlowModel::submitSignIn,
       "Use a password between 10 and 128 characters."},
      {"ann@example.com", kPassword, "Correct horse battery", &SignInFlowModel::submitCreateAccount,
       "Passwords do not match."},
      {"ann@example.com", kPassword, kPassword + " ", &SignInFlowModel::submitCreateAccount, "Passwords do not match."},
      {"a@b", kPassword, kPassword, &SignInFlowModel::sendPasswordReset, "Enter a valid email address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto m = make();
    m->chooseCreateAccount();
    m->setEmail(c.email);
    m->setPassword(c.password);
    m->setPasswordConfirmation(c.confirmation);
    ((*m).*c.submit)();
    EXPECT_EQ(m->errorMessage(), std::optional<std::string>(c.message));
    EXPECT_FALSE(m->busy());
  }
  EXPECT_TRUE(account.calls.empty());
  // Ten spaces are a password, sent as typed.
  auto m = readyToSignIn();
  m->setPassword(ten);
  EXPECT_TRUE(m->canSubmitSignIn());
  m->submitSignIn();
  ASSERT_EQ(account.count("authenticate"), 1u);
  EXPECT_EQ(account.calls[0].password, ten);
}

TEST_F(SignInFlowModelTest, ADoubleSubmitSignsInOnceAndTheCompletionComesOnceAfterThePause) {
  auto m = readyToSignIn();
  OneShot& answer = account.hold("authenticate");
  m->submitSignIn();
  m->submitSignIn();  // busy: nothing
  ASSERT_EQ(account.count("authenticate"), 1u);
  EXPECT_EQ(account.calls[0].email, "ann@example.com");
  EXPECT_EQ(account.calls[0].password, kPassword);
  EXPECT_EQ(m->email(), " Ann@Example.COM ");  // the field keeps what was typed
  EXPECT_TRUE(m->busy());
  EXPECT_FALSE(m->canSubmitSignIn());
  answer.fire();
  EXPECT_EQ(account.activations, 1);
  EXPECT_EQ(m->step(), Step::success);
  EXPECT_FALSE(m->busy());
  EXPECT_EQ(m->signedInEmail(), std::optional<std::string>("ann@example.com"));
  EXPECT_EQ(m->password(), "");
  EXPECT_EQ(m->informationalMessage(), std::nullopt);
  scheduler.advance(0.899);
  EXPECT_EQ(finished, 0);
  scheduler.advance(0.001);
  EXPECT_EQ(finished, 1);
  m->cancel();  // the window closes afterwards
  scheduler.advance(5);
  EXPECT_EQ(finished, 1);
}

TEST_F(SignInFlowModelTest, SuccessShowsTheSessionsAddressElseTheTypedOneAndTheConnectedAppsNotice) {
  const std::string notice =
      "Connect apps is temporarily unavailable. Everything else is ready \u2014 try connecting again from Settings.";
  account.signInAnswer = ManagedSession{"at-2", "rt-2", "u2", std::nullopt, std::nullopt};
  account.activationAnswer = PostAuthActivationOutcome{false, notice};
  auto m = readyToSignIn();
  m->submitSignIn();
  EXPECT_EQ(m->step(), Step::success);
  EXPECT_EQ(m->signedInEmail(), std::optional<std::string>("ann@example.com"));
  EXPECT_EQ(m->informationalMessage(), std::optional<std::string>(notice));
  EXPECT_EQ(m->errorMessage(), std::nullopt);
}

TEST_F(SignInFlowModelTest, FailuresStayOnTheirPageWithTheServicesSentence) {
  struct Case {
    KestroAuthError error;
    const char* sentence;
  };
  const std::vector<Case> cases = {
      {KestroAuthError::rateLimited(120), "Too many attempts \u2014 try again in 2 minutes."},
      {KestroAuthError::of(KestroAuthError::Kind::invalidCredentials), "Email or password is incorrect."},
      {KestroAuthError::network(""), "Couldn\u2019t reach Kestro. Check your connection."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    account.signInAnswer = c.error;
    auto m = readyToSignIn();
    m->submitSignIn();
    EXPECT_EQ(m->step(), Step::signIn);
    EXPECT_EQ(m->errorMessage(), std::optional<std::string>(c.sentence));
    EXPECT_FALSE(m->busy());
    EXPECT_EQ(m->password(), kPassword);  // the fields keep what was typed
  }
  EXPECT_EQ(account.activations, 0);
  // An activation that cannot store the session: its sentence, still on the page.
  account.signInAnswer = ManagedSession{"at", "rt", "u1", "ann@example.com", std::nullopt};
  account.activationAnswer = SessionStoreError::of(SessionStoreError::Kind::keychainSaveFailed);
  auto m = readyToSignIn();
  m->submitSignIn();
  EXPECT_EQ(m->step(), Step::signIn);
  EXPECT_EQ(m->errorMessage(), std::optional<std::string>("Could not save the Kestro session to the secret store."));
  scheduler.advance(5);
  EXPECT_EQ(finished, 0);
}

TEST_F(SignInFlowModelTest, CreatingAnAccountWaitsForTheLinkWithTheResendCountdownAndCooldown) {
  auto m = make();
  m->chooseCreateAccount();
  m->setEmail(" Ann@Example.COM ");
  m->setPassword(kPassword);
  m->setPasswordConfirmation(kPassword);
  ASSERT_TRUE(m->canSubmitCreateAccount());
  m->submitCreateAccount();
  ASSERT_EQ(account.count("createAccount"), 1u);
  EXPECT_EQ(account.calls[0].email, "ann@example.com");
  EXPECT_EQ(m->step(), Step::awaitingVerification);
  EXPECT_EQ(m->passwordConfirmation(), "");
  EXPECT_EQ(m->password(), kPassword);
  EXPECT_EQ(
      m->informationalMessage(),
      std::optional<std::string>("We sent a verification link to ann@example.com. Open it, then come back here."));
  std::vector<int> countdown = {m->resendSecondsRemaining()};
  for (int i = 0; i < 4; ++i) {
    scheduler.advance(1.0);
    countdown.push_back(m->resendSecondsRemaining());
  }
  EXPECT_EQ(countdown, (std::vector<int>{3, 2, 1, 0, 0}));
  EXPECT_EQ(scheduler.pendingCount(), 0u);  // the countdown's timer is gone

  // 1.2 s after a send: nothing sent, the countdown restarts with 2, the cooldown sentence.
  m->resendVerificationEmail();
  ASSERT_EQ(account.count("resendVerification"), 1u);
  EXPECT_EQ(m->informationalMessage(), std::optional<std::string>("Sent. Check your email for the verification link."));
  scheduler.advance(1.2);
  m->resendVerificationEmail();
  EXPECT_EQ(account.count("resendVerification"), 1u);
  EXPECT_EQ(m->resendSecondsRemaining(), 2);
  EXPECT_EQ(m->errorMessage(), std::optional<std::string>("Hang on a second \u2014 then try Send again."));
  scheduler.advance(1.8);  // 3.0 s after the send
  m->resendVerificationEmail();
  EXPECT_EQ(account.count("resendVerification"), 2u);
  EXPECT_EQ(m->errorMessage(), std::nullopt);
  EXPECT_EQ(m->resendSecondsRemaining(), 3);

  // "I've verified my email" while the address is not verified yet: the service's sentence, here.
  account.signInAnswer = KestroAuthError::of(KestroAuthError::Kind::emailNotVerified);
  m->confirmVerifiedEmail();
  EXPECT_EQ(account.calls.back().operation, "authenticate");
  EXPECT_EQ(account.calls.back().password, kPassword);
  EXPECT_EQ(m->step(), Step::awaitingVerification);
  EXPECT_EQ(m->errorMessage(), std::optional<std::string>("Verify your email before signing in."));
  // With the password gone (a new model, as after a page change): the sign-in page asks for it.
  m->setPassword("");
  const std::size_t calls = account.calls.size();
  m->confirmVerifiedEmail();
  EXPECT_EQ(account.calls.size(), calls);
  EXPECT_EQ(m->step(), Step::signIn);
  EXPECT_EQ(m->errorMessage(), std::optional<std::string>("Enter your email and password to finish signing in."));
  EXPECT_EQ(m->informationalMessage(), std::nullopt);
}

TEST_F(SignInFlowModelTest, APasswordResetSaysWhereTheLinkWentAndStaysOnThePage) {
  auto m = readyToSignIn();
  m->setPassword("");  // the reset needs only the address
  ASSERT_TRUE(m->canRequestPasswordReset());
  m->sendPasswordReset();
  ASSERT_EQ(account.count("requestPasswordReset"), 1u);
  EXPECT_EQ(account.calls[0].email, "ann@example.com");
  EXPECT_EQ(m->step(), Step::signIn);
  EXPECT_EQ(m->informationalMessage(),
            std::optional<std::string>("If ann@example.com has a Kestro account, we sent a link to set a new password. "
                                       "Open it, choose a password, then sign in here."));
  // Both lines can show: a later failure keeps the notice.
  m->setPassword("short");
  m->submitSignIn();
  EXPECT_TRUE(m->errorMessage().has_value());
  EXPECT_TRUE(m->informationalMessage().has_value());
  m->chooseCreateAccount();
  EXPECT_EQ(m->errorMessage(), std::nullopt);
  EXPECT_EQ(m->informationalMessage(), std::nullopt);
  EXPECT_EQ(m->email(), " Ann@Example.COM ");
}

TEST_F(SignInFlowModelTest, ClosingMidRequestDropsEverythingAndClosingInThePauseDeliversAtOnce) {
  {
    auto m = readyToSignIn();
    OneShot& answer = account.hold("authenticate");
    m->submitSignIn();
    m->cancel();
    EXPECT_FALSE(m->busy());
    EXPECT_EQ(m->errorMessage(), std::nullopt);
    EXPECT_EQ(m->password(), "");
    answer.fire();  // the answer arrives after the close
    EXPECT_EQ(account.activations, 0);
    EXPECT_EQ(m->step(), Step::signIn);
    EXPECT_EQ(m->errorMessage(), std::nullopt);
    scheduler.advance(5);
    EXPECT_EQ(finished, 0);
  }
  account.held.clear();
  {
    auto m = readyToSignIn();
    m->submitSignIn();
    ASSERT_EQ(m->step(), Step::success);
    scheduler.advance(0.5);
    m->cancel();
    EXPECT_EQ(finished, 1);
    scheduler.advance(1);
    EXPECT_EQ(finished, 1);
  }
  {
    // A late answer to a superseded request changes nothing: a second request replaced it.
    finished = 0;
    auto m = make();
    m->chooseSignIn();
    m->setEmail("ann@example.com");
    OneShot& first = account.hold("requestPasswordReset");
    m->sendPasswordReset();
    m->cancel();  // the window closed; the flow may be used again (a test, not the window)
    account.held.clear();
    account.resetAnswer = KestroAuthError::of(KestroAuthError::Kind::providerUnavailable);
    m->sendPasswordReset();
    EXPECT_EQ(m->errorMessage(),
              std::optional<std::string>("Kestro sign-in is temporarily unavailable. Try again in a few minutes."));
    account.resetAnswer.reset();
    first.fire();
    EXPECT_EQ(m->informationalMessage(), std::nullopt);
    EXPECT_TRUE(m->errorMessage().has_value());
  }
}

// Closing while the activation runs: the session is already stored and announced by then, so the
// activation runs to its end and the completion is delivered when it ends.
TEST_F(SignInFlowModelTest, AnActivationOnceBegunRunsToItsEndAndThenDeliversTheCompletion) {
  for (bool releaseModel : {false, true}) {
    SCOPED_TRACE(releaseModel ? "the model released meanwhile" : "the model kept");
    finished = 0;
    account.activations = 0;
    account.activationsEnded = 0;
    auto m = readyToSignIn();
    OneShot& activation = account.hold("activate");
    m->submitSignIn();
    ASSERT_EQ(account.activations - account.activationsEnded, 1);
    m->cancel();
    EXPECT_FALSE(m->busy());
    EXPECT_EQ(finished, 0);
    if (releaseModel) m.reset();
    activation.fire();
    EXPECT_EQ(account.activationsEnded, 1);
    EXPECT_EQ(finished, 1);
    scheduler.advance(2);
    EXPECT_EQ(finished, 1);
    if (m) EXPECT_EQ(m->step(), Step::signIn);  // the window is gone: no success page
    account.held.clear();
  }
}

// The application's operations: the fake account service on 127.0.0.1 through the real client,
// the real activation storing the session.
TEST(SignInFlowOverTheService, SignsInStoresTheSessionAndMapsRefusals) {
  testing::AccountServicesRig rig;
  // A password that must never reach a file: the temporary home fails the test if it finds it.
  const std::string password = testing::canarySecret("password");
  rig.service.addAccount({"ann@example.com", password, "u-ann", true, true});
  int finished = 0;
  SignInFlowModel m(rig.serviceOperations(), rig.scheduler, rig.clock, std::nullopt, false);
  m.setOnFinished([&] { ++finished; });
  m.chooseSignIn();
  m.setEmail(" Ann@Example.COM ");
  m.setPassword(password);

  // Too many attempts, with the service's wait.
  FakeResponse limited = FakeAccountService::refusal(429, "rate_limited");
  limited.headers.push_back({"Retry-After", "120"});
  rig.service.scriptNext("POST", "/api/auth/sign-in", limited);
  m.submitSignIn();
  ASSERT_TRUE(testing::waitUntil([&] { return !m.busy(); }));
  EXPECT_EQ(m.errorMessage(), std::optional<std::string>("Too many attempts \u2014 try again in 2 minutes."));

  // The address read as each request starts: a changed setting applies to the next request.
  rig.settings.setKestroAPIBaseURL(FakeAccountService::unreachableBaseURL());
  m.submitSignIn();
  ASSERT_TRUE(testing::waitUntil([&] { return !m.busy(); }));
  EXPECT_TRUE(m.errorMessage().has_value());
  EXPECT_EQ(rig.service.requestCount("/api/auth/sign-in"), 1u);
  rig.settings.setKestroAPIBaseURL(rig.service.baseURL());

  m.submitSignIn();
  ASSERT_TRUE(testing::waitUntil([&] { return m.step() == SignInFlowModel::Step::success; }));
  const auto request = rig.service.requestsTo("/api/auth/sign-in").back();
  EXPECT_EQ(nlohmann::json::parse(request.body),
            (nlohmann::json{{"email", "ann@example.com"}, {"password", password}}));
  EXPECT_EQ(request.header("X-Kestro-Device"), std::optional<std::string>(testing::kDeviceId));
  const std::optional<std::string> stored = rig.slot();
  ASSERT_TRUE(stored);
  const auto session = ManagedSession::parse(*stored);
  ASSERT_TRUE(session);
  EXPECT_TRUE(rig.service.isAccessTokenLive(session->accessToken));
  EXPECT_EQ(rig.presence.load()->email, std::optional<std::string>("ann@example.com"));
  EXPECT_TRUE(rig.settings.hasKestroSessionSaved());
  EXPECT_EQ(m.signedInEmail(), std::optional<std::string>("ann@example.com"));
  rig.scheduler.advance(0.9);
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace kestro
