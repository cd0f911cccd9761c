// The sign-in pages offscreen, in their window, over a scripted account service: each page's
// texts and buttons, when each button can be pressed, what Return and Escape do in every field,
// where the focus goes, the messages, the resend countdown, the window's size and title, the
// page transitions and the backdrop's still frame. Pictures of the pages are saved for a look
// ($KESTRO_ACCOUNT_UI_SNAPSHOT_DIR).

#include "app/account_ui/sign_in_flow_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTextDocument>

#include "app/account_ui/account_ui_test_support.h"
#include "app/account_ui/sign_in_dust_background.h"
#include "app/account_ui/sign_in_visual_kit.h"
#include "app/account_ui/sign_in_window_controller.h"
#include "app/hud/animation_visibility_test_rig.h"

namespace kestro {
namespace {

using Step = SignInFlowModel::Step;
using Field = SignInFlowView::Field;
using testing::saveSnapshot;
using testing::ScriptedAccount;

// Has 21 characters, so it passes the 10-to-128 rule. Its first letter and its length are what the
// mismatched confirmations below vary.
const std::string kPassword = "correct horse battery";

// The texts come in the order of the object tree, not by position on screen, so the expected lists
// below depend on how a page builds its children.
QStringList labelsOf(QWidget* page) {
  QStringList out;
  for (QLabel* label : page->findChildren<QLabel*>()) {
    // isVisibleTo() asks whether the label would show if the page did, so hidden messages are left
    // out whether or not the window itself is on screen.
    if (!label->isVisibleTo(page) || label->text().isEmpty()) continue;
    if (label->textFormat() == Qt::RichText) {
      // A rich text is compared by its words alone: the document turns the link markup of the
      // legal notice into plain text.
      QTextDocument doc;
      doc.setHtml(label->text());
      out << doc.toPlainText();
    } else {
      out << label->text();
    }
  }
  return out;
}

// Matches the whole title, so a button whose title changes while it works has to be looked up
// again under the new one. Returns null when no visible button has that title.
QAbstractButton* buttonOf(QWidget* page, const QString& title) {
  for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
    if (b->text() == title && b->isVisibleTo(page)) return b;
  return nullptr;
}

// Unlike labelsOf(), this keeps empty titles: a button with only an icon on the page would appear
// as an empty string and fail the comparison.
QStringList buttonsOf(QWidget* page) {
  QStringList out;
  for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(page)) out << b->text();
  return out;
}

// Each test gets its own scripted account, manual clock and scheduler. The helpers drive the real
// window through key events and button clicks and settle it after each one, so a test can check
// the page straight away.
class SignInPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::useKestroLook(); }
  void TearDown() override {
    // Lets go of the answers that tests held back, while the fixture's members still exist.
    for (auto& [name, door] : account.held) door->fire();
  }

  // Can be called twice in one test: the new controller is built first, then the assignment
  // destroys the previous one. The account, clock and recorded calls carry over.
  void open(std::optional<std::string> prefill = std::nullopt, bool returning = false) {
    controller = std::make_unique<SignInWindowController>(
        SignInWindowServices{account.operations(), scheduler, clock,
                             [this](const std::string& url) { opened.push_back(url); }},
        std::move(prefill), returning, false, [this] { ++finished; });
    controller->present();
    settle();
  }
  // Lets the queued fitting and the page transition finish.
  void settle() {
    // Handling one event can queue another, such as a resize after a layout, hence several rounds.
    // Ending the transition by hand saves waiting 0.26 real seconds, and the last round delivers
    // what that ending queued.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    view()->finishTransition();
    QApplication::processEvents();
  }
  SignInFlowView* view() { return controller->view(); }
  SignInFlowModel& model() { return controller->model(); }
  // Asked afresh on each use, because a change of step makes another page current and a pointer
  // kept from before would still lead to the old one.
  QWidget* page() { return view()->currentPage(); }
  // Searches the current page only, so pages can use the same object name, as the sign-in and
  // create-account pages do with "email". Null when the page has no such field.
  QLineEdit* field(const char* name) { return page()->findChild<QLineEdit*>(QString::fromLatin1(name)); }
  // A key where the keyboard focus is now.
  void press(Qt::Key key) {
    // The window remembers its focus widget even when it is not the active window, which
    // QApplication::focusWidget() does not. With no field focused the key goes to the view itself.
    QWidget* target = controller->window()->focusWidget();
    QTest::keyClick(target ? target : view(), key);
    settle();
  }
  // Types real key events over the selected old text, so the new text replaces it. A failed ASSERT
  // here leaves only this helper; the calling test runs on.
  void type(const char* name, const std::string& text) {
    QLineEdit* f = field(name);
    ASSERT_NE(f, nullptr) << name;
    f->setFocus();
    f->selectAll();
    QTest::keyClicks(f, QString::fromStdString(text));
    settle();
  }
  void click(const QString& title) {
    QAbstractButton* b = buttonOf(page(), title);
    ASSERT_NE(b, nullptr) << title.toStdString();
    // click() on a disabled button silently does nothing, so this check turns a button that is
    // wrongly held into a clear failure.
    ASSERT_TRUE(b->isEnabled()) << title.toStdString();
    b->click();
    settle();
  }

  ScriptedAccount account;
  ManualClock clock;
  ManualScheduler scheduler{clock};
  // Declared after the account, clock and scheduler it is given, so it is destroyed before them.
  std::unique_ptr<SignInWindowController> controller;
  std::vector<std::string> opened;
  // Counts runs of the controller's last callback: it is 1 after the success page has closed and
  // stays 0 when the user closes the window.
  int finished = 0;
};

TEST_F(SignInPagesTest, EachPageHasItsTextsAndButtonsAndTheWindowFitsIt) {
  open();
  EXPECT_EQ(controller->window()->windowTitle(), "Set up Kestro");
  EXPECT_TRUE(controller->window()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(controller->window()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(labelsOf(page()), (QStringList{"Kestro", "Welcome to Kestro",
                                           "Kestro needs an account before it can help you. It takes a minute."}));
  EXPECT_EQ(buttonsOf(page()), (QStringList{"Create account", "I already have an account"}));
  EXPECT_EQ(view()->focus(), std::nullopt);
  ASSERT_NE(view()->closeButton(), nullptr);
  EXPECT_EQ(view()->closeButton()->toolTip(), "Close this window. Kestro stays locked until you sign in.");
  EXPECT_EQ(controller->window()->width(), 380);
  // The window adds no margin or frame of its own: its size is the view's size.
  EXPECT_EQ(controller->window()->size(), view()->size());
  saveSnapshot(controller->window(), "choose-mode");

  // Return on the choose-mode page: "Create account", the focus in the e-mail field.
  press(Qt::Key_Return);
  // Fatal on purpose: the checks below look up fields that exist only on this page.
  ASSERT_EQ(model().step(), Step::createAccount);
  EXPECT_EQ(view()->focus(), std::optional(Field::email));
  // Without an active window the application has no focus widget, and the window's own record is
  // used instead.
  EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget() : controller->window()->focusWidget(),
            field("email"));
  EXPECT_EQ(
      labelsOf(page()),
      (QStringList{"Kestro", "Create your account",
                   "Use at least 10 characters. A phrase you'll remember beats a short scramble.", "Email", "Password",
                   "Confirm password", "By creating an account you agree to our Terms and Privacy Policy."}));
  EXPECT_EQ(field("password")->placeholderText(), "At least 10 characters");
  EXPECT_EQ(field("passwordConfirmation")->placeholderText(), "Type it again");
  EXPECT_EQ(field("password")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(field("password")->inputMethodHints() & Qt::ImhSensitiveData);
  EXPECT_TRUE(field("password")->inputMethodHints() & Qt::ImhHiddenText);
  EXPECT_TRUE(field("password")->inputMethodHints() & Qt::ImhNoPredictiveText);
  EXPECT_TRUE(field("email")->inputMethodHints() & Qt::ImhEmailCharactersOnly);
  EXPECT_EQ(buttonsOf(page()), (QStringList{"Create account", "Cancel", "I already have an account"}));
  EXPECT_FALSE(buttonOf(page(), "Create account")->isEnabled());
  // The legal links open the maker's pages.
  QLabel* legal = page()->findChild<QLabel*>("legalNotice");
  ASSERT_NE(legal, nullptr);
  // The signal is emitted directly, so the test needn't know where the link text lies. The
  // addresses end up in `opened` and no browser starts.
  emit legal->linkActivated("https://kestro.app/terms");
  emit legal->linkActivated("https://kestro.app/privacy");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://kestro.app/terms", "https://kestro.app/privacy"}));
  saveSnapshot(controller->window(), "create-account");

  click("I already have an account");
  ASSERT_EQ(model().step(), Step::signIn);
  EXPECT_EQ(labelsOf(page()), (QStringList{"Kestro", "Sign in", "Enter the email and password for your Kestro account.",
                                           "Email", "Password"}));
  EXPECT_EQ(buttonsOf(page()), (QStringList{"Sign in", "Set or reset password", "Cancel", "Create account"}));
  EXPECT_EQ(field("password")->placeholderText(), "Your password");
  saveSnapshot(controller->window(), "sign-in");
}

TEST_F(SignInPagesTest, ButtonsWaitForInputThatPassesTheRulesAndReturnFollowsTheFieldTable) {
  open();
  click("I already have an account");
  EXPECT_FALSE(buttonOf(page(), "Sign in")->isEnabled());
  EXPECT_FALSE(buttonOf(page(), "Set or reset password")->isEnabled());
  type("email", "ann@example.com");
  // A valid address alone enables the reset, not the sign-in.
  EXPECT_TRUE(buttonOf(page(), "Set or reset password")->isEnabled());
  EXPECT_FALSE(buttonOf(page(), "Sign in")->isEnabled());
  type("password", kPassword);
  EXPECT_TRUE(buttonOf(page(), "Sign in")->isEnabled());
  // Return in the e-mail field only moves the focus, even with both fields valid.
  field("email")->setFocus();
  settle();
  EXPECT_EQ(view()->focus(), std::optional(Field::email));
  press(Qt::Key_Return);
  EXPECT_EQ(view()->focus(), std::optional(Field::password));
  EXPECT_TRUE(account.calls.empty());
  // Return in the password field with 9 characters: nothing, and nothing said.
  type("password", "123456789");
  press(Qt::Key_Return);
  EXPECT_TRUE(account.calls.empty());
  EXPECT_EQ(model().errorMessage(), std::nullopt);
  // With a usable password: the request, "Signing in…" with the buttons held.
  type("password", kPassword);
  // Holding the answer keeps the request under way until fire(), which gives time to look at the
  // busy page.
  OneShot& answer = account.hold("authenticate");
  press(Qt::Key_Return);
  ASSERT_EQ(account.count("authenticate"), 1u);
  // The title ends in the single ellipsis character, not three dots, and the lookup compares it
  // exactly.
  EXPECT_NE(buttonOf(page(), "Signing in\u2026"), nullptr);
  EXPECT_FALSE(buttonOf(page(), "Signing in\u2026")->isEnabled());
  EXPECT_FALSE(buttonOf(page(), "Cancel")->isEnabled());
  EXPECT_FALSE(buttonOf(page(), "Set or reset password")->isEnabled());
  EXPECT_FALSE(field("email")->isReadOnly());  // fields stay editable
  saveSnapshot(controller->window(), "signing-in");
  // The refusal is set before the held call is let go. The button can be pressed again afterwards,
  // which also shows that both fields kept their usable contents.
  account.signInAnswer = KestroAuthError::of(KestroAuthError::Kind::invalidCredentials);
  answer.fire();
  settle();
  EXPECT_TRUE(buttonOf(page(), "Sign in")->isEnabled());

  // Create account: e-mail → password → confirmation; a confirmation differing by letter case or
  // a trailing space does nothing on Return.
  click("Create account");
  ASSERT_EQ(model().step(), Step::createAccount);
  EXPECT_EQ(view()->focus(), std::optional(Field::email));
  type("email", " Ann@Example.COM ");
  press(Qt::Key_Return);
  EXPECT_EQ(view()->focus(), std::optional(Field::password));
  type("password", kPassword);
  press(Qt::Key_Return);
  EXPECT_EQ(view()->focus(), std::optional(Field::passwordConfirmation));
  // Both wrong texts are long enough to be passwords, 21 and 22 characters, so only the comparison
  // with the first field can hold the button back.
  for (const std::string wrong : {std::string("Correct horse battery"), kPassword + " "}) {
    type("passwordConfirmation", wrong);
    EXPECT_FALSE(buttonOf(page(), "Create account")->isEnabled());
    press(Qt::Key_Return);
    EXPECT_EQ(account.count("createAccount"), 0u);
    EXPECT_EQ(model().errorMessage(), std::nullopt);
  }
  type("passwordConfirmation", kPassword);
  EXPECT_TRUE(buttonOf(page(), "Create account")->isEnabled());
  press(Qt::Key_Return);
  ASSERT_EQ(account.count("createAccount"), 1u);
  EXPECT_EQ(account.calls.back().email, "ann@example.com");
  ASSERT_EQ(model().step(), Step::awaitingVerification);
}

TEST_F(SignInPagesTest, EscapeIsCancelUnlessReturningAndTheReturningPageHasOnlyTheReset) {
  open();
  click("I already have an account");
  press(Qt::Key_Escape);
  EXPECT_EQ(model().step(), Step::chooseMode);
  // The choose-mode page has no field, so leaving the form also clears the view's focus.
  EXPECT_EQ(view()->focus(), std::nullopt);
  click("Create account");
  type("email", "ann@example.com");
  field("email")->setFocus();
  press(Qt::Key_Escape);  // from inside a field as well
  EXPECT_EQ(model().step(), Step::chooseMode);

  // A returning user starts on the sign-in page with the address filled in, without passing the
  // choose-mode page.
  open(std::string("bo@example.com"), true);
  EXPECT_EQ(controller->window()->windowTitle(), "Sign back in to Kestro");
  ASSERT_EQ(model().step(), Step::signIn);
  EXPECT_EQ(labelsOf(page()), (QStringList{"Kestro", "Welcome back",
                                           "Enter your password to pick up where you left off.", "Email", "Password"}));
  EXPECT_EQ(field("email")->text(), "bo@example.com");
  EXPECT_EQ(view()->focus(), std::optional(Field::email));  // focused even when prefilled
  // focus() is the view's own record; this checks that Qt's keyboard focus agrees with it.
  EXPECT_EQ(controller->window()->focusWidget(), field("email"));
  EXPECT_EQ(buttonsOf(page()), (QStringList{"Sign in", "Set or reset password"}));
  // A returning user has no page to cancel to, so Escape leaves the step as it is.
  press(Qt::Key_Escape);
  EXPECT_EQ(model().step(), Step::signIn);
  saveSnapshot(controller->window(), "welcome-back");
  // Signed out by the service, not by the user: the page says so instead of welcoming back.
  const std::string why = "You were signed out: the session ended. Enter your password to go on.";
  model().setSignedOutBecause(why);
  settle();
  EXPECT_EQ(labelsOf(page()), (QStringList{"Kestro", "Signed out", QString::fromStdString(why), "Email", "Password"}));
  saveSnapshot(controller->window(), "signed-out-by-service");
}

TEST_F(SignInPagesTest, MessagesShowErrorAboveNoticeAndTheWindowGrowsWithThem) {
  open(std::string("ann@example.com"), true);
  // The height without any message, against which growth and the final shrinking are measured.
  const int bare = controller->window()->height();
  model().sendPasswordReset();  // the notice
  settle();
  const int withNotice = controller->window()->height();
  EXPECT_GT(withNotice, bare);
  // Return does nothing with a password this short, so the model is called directly to bring up
  // the error.
  model().setPassword("short");
  model().submitSignIn();  // and an error
  settle();
  const int withBoth = controller->window()->height();
  EXPECT_GT(withBoth, withNotice);
  EXPECT_EQ(controller->window()->width(), 380);
  std::vector<SignInMessage*> shown;
  for (SignInMessage* m : page()->findChildren<SignInMessage*>())
    if (m->isVisibleTo(page())) shown.push_back(m);
  ASSERT_EQ(shown.size(), 2u);
  // findChildren() gives tree order, which says nothing about the screen. Mapping each message's
  // top-left corner into the page and sorting by y puts the upper one first.
  std::sort(shown.begin(), shown.end(), [&](SignInMessage* a, SignInMessage* b) {
    return a->mapTo(page(), QPoint()).y() < b->mapTo(page(), QPoint()).y();
  });
  EXPECT_EQ(shown[0]->tone(), SignInMessage::Tone::error);
  EXPECT_EQ(shown[0]->text(), "Use a password between 10 and 128 characters.");
  EXPECT_EQ(shown[0]->colour(), SignInStyle::danger());
  EXPECT_EQ(shown[1]->tone(), SignInMessage::Tone::info);
  // Only the start is compared, enough to show that the typed address is in the notice.
  EXPECT_TRUE(shown[1]->text().startsWith("If ann@example.com has a Kestro account"));
  saveSnapshot(controller->window(), "both-messages");
  model().goBack();  // both lines go; the window shrinks back
  settle();
  EXPECT_EQ(controller->window()->height(), bare);
}

TEST_F(SignInPagesTest, TheWaitingPageCountsDownTheResendAndTheSuccessPageClosesTheWindow) {
  open();
  click("Create account");
  type("email", "ann@example.com");
  type("password", kPassword);
  type("passwordConfirmation", kPassword);
  click("Create account");
  ASSERT_EQ(model().step(), Step::awaitingVerification);
  EXPECT_EQ(labelsOf(page()),
            (QStringList{"Kestro", "Check your email", "Open the link we sent, then come back here and continue.",
                         "We sent a verification link to ann@example.com. Open it, then come back here."}));
  QStringList resend;
  // One pass for each second: i = 0, 1, 2 expect 3, 2 and 1 seconds left with the button held, and
  // i = 3 expects the plain title and a button that can be pressed.
  for (int i = 0; i < 4; ++i) {
    QAbstractButton* b =
        buttonOf(page(), i < 3 ? QString("Send again in %1s").arg(3 - i) : QString("Send another email"));
    ASSERT_NE(b, nullptr) << i;
    resend << b->text();
    EXPECT_EQ(b->isEnabled(), i == 3);
    if (i == 1) saveSnapshot(controller->window(), "countdown");
    // Moves the manual time, so the countdown takes no real seconds.
    scheduler.advance(1.0);
    settle();
  }
  EXPECT_EQ(resend, (QStringList{"Send again in 3s", "Send again in 2s", "Send again in 1s", "Send another email"}));
  // Return presses "I've verified my email" (no field here).
  press(Qt::Key_Return);
  ASSERT_EQ(model().step(), Step::success);
  EXPECT_EQ(labelsOf(page()), (QStringList{"You're all set", "ann@example.com"}));
  // The close button belongs to the view, not to the page, so the page has no buttons while the
  // view still has one.
  EXPECT_TRUE(buttonsOf(page()).isEmpty());
  EXPECT_NE(view()->closeButton(), nullptr);
  saveSnapshot(controller->window(), "success");
  EXPECT_TRUE(controller->isWindowVisible());
  // The success page stays until the scheduler's time moves on. After 0.9 seconds the window has
  // closed and the last callback has run exactly once.
  scheduler.advance(0.9);
  settle();
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(controller->isWindowVisible());
}

TEST_F(SignInPagesTest, TheCloseButtonEndsTheFlowAndAViewWithoutOneHasNone) {
  open();
  click("I already have an account");
  type("email", "ann@example.com");
  type("password", kPassword);
  // Keeps the sign-in unanswered so that the window can be closed in the middle of it.
  OneShot& answer = account.hold("authenticate");
  click("Sign in");
  view()->closeButton()->click();
  settle();
  EXPECT_FALSE(controller->isWindowVisible());
  // The controller outlives its closed window, so its model can still be asked. Closing ends the
  // busy state without waiting for the answer.
  EXPECT_FALSE(model().busy());
  // The answer arrives after the window has closed and must change nothing: no activation follows.
  answer.fire();
  settle();
  EXPECT_EQ(account.activations, 0);
  // Leaves ample time for a delayed finish, like the one after the success page, to show itself if
  // one had been scheduled.
  scheduler.advance(5);
  EXPECT_EQ(finished, 0);

  // Built without a controller. The model comes first because the view keeps a reference to it and
  // must be destroyed before it.
  SignInFlowModel bare(account.operations(), scheduler, clock, std::nullopt, false);
  SignInFlowView noClose(bare, nullptr, nullptr);
  EXPECT_EQ(noClose.closeButton(), nullptr);
  EXPECT_EQ(noClose.width(), 380);
}

TEST_F(SignInPagesTest, PageChangesSlideInFromTheTrailingEdgeAndSuccessGrows) {
  namespace T = SignInPageTransition;
  using Look = T::Look;
  // With a width of 380 the new page starts one full width towards the trailing edge, unseen, and
  // ends in place at full opacity. The old page leaves by the same distance the other way.
  EXPECT_EQ(T::entering(T::Kind::slide, 0, 380), (Look{380, 0, 1}));
  EXPECT_EQ(T::entering(T::Kind::slide, 1, 380), (Look{0, 1, 1}));
  EXPECT_EQ(T::leaving(T::Kind::slide, 1, 380), (Look{-380, 0, 1}));
  EXPECT_EQ(T::entering(T::Kind::grow, 0, 380), (Look{0, 0, 0.98}));
  EXPECT_EQ(T::leaving(T::Kind::grow, 1, 380), (Look{0, 0, 0.98}));
  EXPECT_DOUBLE_EQ(T::eased(0), 0);
  EXPECT_NEAR(T::eased(0.5), 0.5, 1e-6);
  EXPECT_LT(T::eased(0.1), 0.1);  // slow in
  EXPECT_GT(T::eased(0.9), 0.9);  // slow out
  EXPECT_DOUBLE_EQ(T::kSeconds, 0.26);

  open();
  click("I already have an account");  // (settle ends the transition)
  // Called on the model rather than through click(), which would settle and so end the transition
  // before it could be looked at.
  model().goBack();                    // back: still in from the trailing edge
  EXPECT_TRUE(view()->isTransitioning());
  // The step changes at once; only the pictures are still on their way.
  EXPECT_EQ(model().step(), Step::chooseMode);
  {
    // The pages' pictures are clear where the pages draw nothing: the backdrop shows through.
    const QImage shown = view()->grab().toImage();
    // The pixel comparison needs both pictures to show the same frame of the dust.
    const QImage backdrop = view()->background()->grab().toImage();
    // The last point is taken from the height of the picture, so it stays near the bottom edge
    // however tall the page is.
    for (const QPoint p : {QPoint(4, 4), QPoint(200, 8), QPoint(6, shown.height() - 5)})
      EXPECT_EQ(shown.pixel(p), backdrop.pixel(p)) << p.x() << "," << p.y();
  }
  view()->finishTransition();
  EXPECT_FALSE(view()->isTransitioning());
  // Once the transition ends, the live page is left with no graphics effect on it.
  EXPECT_EQ(page()->graphicsEffect(), nullptr);
}

TEST_F(SignInPagesTest, TheBackdropIsStillAndEqualToTheFrameOfTimeZeroWhileTheWindowIsInactive) {
  SignInDustBackground backdrop(nullptr, &clock);
  backdrop.resize(380, 460);
  backdrop.setActive(false);
  EXPECT_FALSE(backdrop.isMoving());
  EXPECT_EQ(backdrop.frameTime(), 0.0);
  const QImage still = backdrop.grab().toImage();
  // The image is not cleared first, so the comparison also relies on paint() covering every pixel.
  QImage zero(still.size(), QImage::Format_ARGB32_Premultiplied);
  {
    // The inner block ends the painter before the image is read.
    QPainter painter(&zero);
    SignInRoom().paint(painter, QSizeF(380, 460), 0.0);
  }
  // Images in different formats do not compare equal, so the grabbed one is converted first.
  EXPECT_EQ(still.convertToFormat(QImage::Format_ARGB32_Premultiplied), zero);
  // Active: moving with the wall clock, in seconds since 2001-01-01 UTC.
  backdrop.setActive(true);
  EXPECT_TRUE(backdrop.isMoving());
  EXPECT_DOUBLE_EQ(backdrop.frameTime(), SignInRoom::referenceSeconds(clock.now()));
  EXPECT_DOUBLE_EQ(SignInRoom::referenceSeconds(std::chrono::system_clock::from_time_t(978307200)), 0.0);
  const QImage moving = backdrop.grab().toImage();
  EXPECT_NE(moving.convertToFormat(QImage::Format_ARGB32_Premultiplied), zero);
  // Reduced motion wins over an active window: the backdrop stops and goes back to the frame of
  // time zero.
  backdrop.setReduceMotion(true);
  EXPECT_FALSE(backdrop.isMoving());
  EXPECT_EQ(backdrop.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), zero);
  // The backdrop must not take clicks meant for the widgets around it.
  EXPECT_TRUE(backdrop.testAttribute(Qt::WA_TransparentForMouseEvents));
  const QString dir = QString::fromLocal8Bit(qgetenv("KESTRO_ACCOUNT_UI_SNAPSHOT_DIR"));
  if (!dir.isEmpty()) {
    QDir().mkpath(dir);
    moving.save(dir + "/backdrop-moving.png");
  }
}

// The backdrop makes frames only while it moves and someone can see it: not before its window
// is shown, nor while the window is hidden, minimised or inactive, nor while the displays sleep.
TEST_F(SignInPagesTest, TheBackdropsTimerRunsOnlyWhileItsMovingDustCanBeSeen) {
  QWidget window;
  window.resize(380, 460);
  SignInDustBackground backdrop(&window, &clock);
  backdrop.resize(380, 460);
  // isMoving() tells whether the dust should move at all; isAnimating() also needs somebody to be
  // able to see it. Before the window is shown the two differ.
  EXPECT_TRUE(backdrop.isMoving());
  EXPECT_FALSE(backdrop.isAnimating()) << "not shown yet";
  window.show();
  // The window becomes visible through events, so the start of the timer is waited for rather than
  // expected at once.
  ASSERT_TRUE(testing::waitUntil([&] { return backdrop.isAnimating(); }));

  std::vector<testing::UnseenCase> cases = testing::unseenWindowCases(window);
  // Each case has a name, an action that stops the animation and one that brings it back.
  cases.push_back({"inactive", [&] { backdrop.setActive(false); }, [&] { backdrop.setActive(true); }});
  testing::expectRunsOnlyWhileSeen(cases, [&] { return backdrop.isAnimating(); });
}

// A frame repaints only the tiles that specks moved into or out of, and a step of the glow's
// breath only where it changed the picture; what a frame leaves on screen is the frame of its time
// painted whole: no speck is left behind at an old place, no part of an old glow.
TEST(SignInRoomFrames, AFrameRepaintsOnlyWhatMovedAndMatchesTheWholeFrame) {
  const QSizeF size(380, 460);
  const QRegion whole(0, 0, 380, 460);
  // About 25 years in seconds, so the small steps below are added to a number as large as the wall
  // clock gives since 2001.
  double t = 7.9e8;
  SignInRoom room;
  QImage screen(380, 460, QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(room.advance(size, 1, t), whole) << "the first frame is whole";
  {
    QPainter p(&screen);
    // Without a time, paint() draws the state that the last advance() left; the form with a time,
    // used for `fresh` below, needs no advance().
    room.paint(p, size);
  }
  int breaths = 0;
  // 40 frames of 0.05 seconds cover two seconds of movement.
  for (int frame = 0; frame < 40; ++frame) {
    t += 0.05;
    const QRegion changed = room.advance(size, 1, t);
    long area = 0;
    // The rectangles of a QRegion do not overlap, so the sum is the exact number of changed
    // pixels.
    for (const QRect& r : changed) area += static_cast<long>(r.width()) * r.height();
    // Dust alone changes little of the canvas; a step of the glow's breath changes more, though
    // never all of it.
    const bool breathed = SignInRoom::shownGlowIntensity(t) != SignInRoom::shownGlowIntensity(t - 0.05);
    // The canvas has 174,800 pixels: a frame of dust alone must stay under a quarter, 43,700, and
    // a step of the breath under the whole.
    EXPECT_LT(area, breathed ? 380L * 460 : 380L * 460 / 4) << "frame " << frame;
    if (breathed) ++breaths;
    QPainter p(&screen);
    // Painting is limited to the reported region, as on screen. Whatever changed outside it keeps
    // its old pixels and shows up in the comparison below.
    p.setClipRegion(changed);
    room.paint(p, size);
  }
  QImage fresh(380, 460, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&fresh);
    SignInRoom().paint(p, size, t);
  }
  int worst = 0;
  for (int y = 0; y < 460; ++y)
    for (int x = 0; x < 380; ++x) {
      const QRgb a = screen.pixel(x, y), b = fresh.pixel(x, y);
      // Keeps the largest difference found in any colour channel of any pixel; one wrong pixel is
      // enough to fail.
      worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }
  EXPECT_EQ(worst, 0) << "a speck left at an old place, or a step of the glow left unpainted";
  // Guards the test itself: without a step of the breath in these two seconds, repainting the glow
  // would have gone unchecked.
  EXPECT_GT(breaths, 0) << "the frames took no step of the glow's breath";
  EXPECT_EQ(room.advance(size, 1, t + 5), whole) << "a jump repaints everything";
  EXPECT_EQ(SignInRoom::shownGlowIntensity(0), 0.62);
  // The shown intensity follows the smooth one in small steps and may differ by 0.06 / 16 =
  // 0.00375 at most; the tiny extra allows for rounding.
  EXPECT_NEAR(SignInRoom::shownGlowIntensity(t), SignInDustField::glowIntensity(t), 0.06 / 16 + 1e-12);
}

}  // namespace
}  // namespace kestro
