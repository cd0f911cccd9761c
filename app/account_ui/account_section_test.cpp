// The account card over the real settings, session store and account operations, against the
// fake account service on 127.0.0.1: the address shown, the password-reset request and its
// lines, and the confirmed sign-out that ends the session and asks for the sign-in window.

#include "app/account_ui/account_section.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "app/account_ui/account_ui_test_support.h"
#include "app/base/app_events.h"

namespace kestro {
namespace {

using testing::FakeResponse;

// Searches all descendants, not just direct children, and returns the first button whose title
// matches exactly, or null.
QPushButton* button(QWidget* card, const QString& title) {
  for (QPushButton* b : card->findChildren<QPushButton*>())
    if (b->text() == title) return b;
  return nullptr;
}

// Puts the rig into a signed-in state before a card is built. The base class has by then loaded
// the settings and pointed them at the fake service.
struct CardRig : testing::AccountServicesRig {
  CardRig() {
    testing::useKestroLook();
    service.addAccount({"ann@example.com", "correct horse battery", "u-ann", true, true});
    const auto tokens = service.issueSession("u-ann");
    // The slot holds tokens the fake service really issued, so the service can recognise them at
    // sign-out and report whether they are still live.
    storeSlot(ManagedSession{tokens.accessToken, tokens.refreshToken, "u-ann", "ann@example.com", std::nullopt});
    accessToken = tokens.accessToken;
    // Carries the stored session into the settings, which is where the card reads the address.
    operations.syncManagedSessionFromKeychain();
  }
  std::string accessToken;
};

// Walks one card through a refusal, a success, a second failure and a missing address, so each
// step also checks that the previous message was cleared.
TEST(AccountSection, ShowsTheAddressAndSendsOnePasswordResetAtATime) {
  CardRig rig;
  AccountSection card(rig.settings, rig.operations, rig.client);
  EXPECT_EQ(card.findChild<QLabel*>("accountEmail")->text(), "ann@example.com");
  QPushButton* change = button(&card, "Change password\u2026");
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->toolTip(), "Kestro emails you a link; you choose the new password in your browser.");
  EXPECT_TRUE(change->isEnabled());
  EXPECT_NE(card.findChild<QLabel*>("supportNote")->text().indexOf("mailto:support@kestro.app"), -1);
  testing::saveCardSnapshot(&card, "account-card");

  // A refused request, then one that goes through: only the notice is left.
  rig.service.scriptNext("POST", "/api/auth/password-reset", testing::FakeAccountService::refusal(429, "rate_limited"));
  card.sendPasswordReset();
  // No event loop has run since the call, so this sees the state while the request is still
  // waiting for its answer.
  EXPECT_TRUE(card.sendingReset());
  EXPECT_FALSE(change->isEnabled());
  card.sendPasswordReset();  // a second click while the first is on its way: nothing
  ASSERT_TRUE(testing::waitUntil([&] { return !card.sendingReset(); }));
  // Two calls but one request: the second stopped at the sendingReset_ check.
  EXPECT_EQ(rig.service.requestCount("/api/auth/password-reset"), 1u);
  EXPECT_EQ(card.errorMessage(), std::optional<std::string>("Too many attempts \u2014 try again in 1 minute."));
  testing::saveCardSnapshot(&card, "account-card-error");
  // Nothing is scripted for this request, so the fake service answers it in its normal way, and
  // the old error must be gone.
  card.sendPasswordReset();
  ASSERT_TRUE(testing::waitUntil([&] { return !card.sendingReset(); }));
  EXPECT_EQ(card.errorMessage(), std::nullopt);
  EXPECT_EQ(card.notice(), std::optional<std::string>("Sent to ann@example.com. Open the link, choose a new password, "
                                                      "then sign in again here if Kestro asks."));
  // back() is the latest request; comparing the whole object also proves that nothing but the
  // address is sent.
  EXPECT_EQ(nlohmann::json::parse(rig.service.requestsTo("/api/auth/password-reset").back().body),
            (nlohmann::json{{"email", "ann@example.com"}}));
  testing::saveCardSnapshot(&card, "account-card-notice");
  // And the other way round: only the error.
  rig.service.scriptNext("POST", "/api/auth/password-reset", testing::FakeAccountService::refusal(503, std::nullopt));
  card.sendPasswordReset();
  ASSERT_TRUE(testing::waitUntil([&] { return !card.sendingReset(); }));
  EXPECT_EQ(card.notice(), std::nullopt);
  // Only the presence of an error is checked here; its wording for a 503 without a code is left
  // open.
  EXPECT_TRUE(card.errorMessage().has_value());

  // No address known: "Signed in", and the button is disabled and does nothing.
  rig.settings.setKestroSignedInEmail(std::nullopt);
  // The label is right straight after the setter, with no wait, because the settings' change
  // signal calls refresh() directly.
  EXPECT_EQ(card.findChild<QLabel*>("accountEmail")->text(), "Signed in");
  EXPECT_FALSE(change->isEnabled());
  // The count is compared with its earlier value since three requests have already been made. No
  // wait is needed: without an address the method returns before any coroutine starts.
  const auto before = rig.service.requestCount("/api/auth/password-reset");
  card.sendPasswordReset();
  EXPECT_EQ(rig.service.requestCount("/api/auth/password-reset"), before);
}

// Goes through the confirmation twice on the same card, first cancelled and then confirmed, so the
// second half also shows that the box can be opened again.
TEST(AccountSection, AConfirmedSignOutEndsTheSessionAndAsksForTheSignInWindow) {
  CardRig rig;
  AccountSection card(rig.settings, rig.operations, rig.client);
  int signInRequests = 0;
  // This connection has no context object and writes to a local variable, while the AppEvents
  // instance outlives the test, so it is disconnected by hand below.
  auto counting =
      QObject::connect(&AppEvents::instance(), &AppEvents::presentSignInRequested, [&] { ++signInRequests; });

  // Cancel: nothing changes.
  button(&card, "Sign out")->click();
  QMessageBox* box = card.signOutConfirmation();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Sign out of Kestro on this computer?");
  EXPECT_EQ(box->informativeText(), "You'll need to sign in again to use Kestro on this computer.");
  QStringList titles;
  for (QAbstractButton* b : box->buttons()) titles << b->text();
  // The order of a message box's buttons depends on the platform, so the titles are sorted before
  // comparing.
  titles.sort();
  EXPECT_EQ(titles, (QStringList{"Cancel", "Sign out"}));
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Cancel") b->click();
  // Lets queued work run, so that a sign-out started by mistake would have a chance to show up in
  // the checks that follow.
  QApplication::processEvents();
  EXPECT_TRUE(rig.slot().has_value());
  EXPECT_EQ(signInRequests, 0);
  EXPECT_EQ(rig.service.requestCount("/api/auth/signout"), 0u);

  bool signedOut = false;
  QObject::connect(&card, &AccountSection::signedOut, [&] { signedOut = true; });
  button(&card, "Sign out")->click();
  // Fetched anew, because the first box deletes itself on close and the old pointer may dangle.
  box = card.signOutConfirmation();
  ASSERT_NE(box, nullptr);
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Sign out") b->click();
  // signedOut is the last thing the sign-out emits, so once it arrives the service call and the
  // sign-in request are both behind it.
  ASSERT_TRUE(testing::waitUntil([&] { return signedOut; }));
  QObject::disconnect(counting);
  EXPECT_EQ(signInRequests, 1);
  const auto signOut = rig.service.requestsTo("/api/auth/signout");
  ASSERT_EQ(signOut.size(), 1u);
  EXPECT_EQ(signOut[0].header("Authorization"), std::optional<std::string>("Bearer " + rig.accessToken));
  // The session has to be gone in each place that knew it: the stored slot, the settings and, in
  // the last check, the service.
  EXPECT_FALSE(rig.slot().has_value());
  EXPECT_FALSE(rig.settings.hasKestroSessionSaved());
  EXPECT_EQ(rig.settings.kestroSignedInEmail(), std::nullopt);
  EXPECT_FALSE(rig.service.isAccessTokenLive(rig.accessToken));
}

}  // namespace
}  // namespace kestro
