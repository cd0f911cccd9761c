// The sign-in window for real (the shell_sign_in_desktop CTest entry): a private session bus with
// a throwaway gnome-keyring, Xvfb with openbox, the fake account service on 127.0.0.1. The
// launch step of the application (in-process, its delegate on the keyring) and then the real
// program each open the window with an empty keyring; keys and clicks come from XTest; the
// session lands in the keyring, read back by a store of the test's own. Pictures of the desktop
// are saved for a look ($KESTRO_SIGN_IN_SNAPSHOT_DIR).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/account_ui/account_section.h"
#include "app/account_ui/sign_in_flow_model.h"
#include "app/account_ui/sign_in_flow_view.h"
#include "app/account_ui/sign_in_window_controller.h"
#include "app/base/user_defaults.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/testing/desktop_test_support.h"
#include "app/account/settings_account_operations.h"
#include "app/shell/shell_test_rig.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/test_window.h"
#include "app/testing/x11_input.h"
#include "app/testing/x11_session.h"
#include "core/account/managed_session.h"
#include "core/fs/atomic_file.h"
#include "platform/secret_store.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using Step = SignInFlowModel::Step;
using testing::FakeAccountService;
using testing::processEventsFor;
using testing::waitUntil;

const std::string kPassword = "correct horse battery";
constexpr const char* kSessionAccount = "kestro_session_token";
constexpr unsigned long kDesktopColour = 0x5a7a9a;

// The session slot as a fresh store of the test's own reads it from the keyring.
std::optional<ManagedSession> sessionInKeyring() {
  auto store = platform::makeSecretServiceStore();
  const platform::SecretReadResult read = store->read(std::string(KeychainStore::kService), kSessionAccount);
  if (read.kind != platform::SecretReadResult::Kind::Value) return std::nullopt;
  return ManagedSession::parse(read.value);
}

void emptyKeyring() {
  platform::makeSecretServiceStore()->remove(std::string(KeychainStore::kService), kSessionAccount);
}

// Every file under `folder` whose bytes hold one of `secrets`.
std::vector<std::string> filesHolding(const std::filesystem::path& folder, const std::vector<std::string>& secrets) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = fs::readFile(entry.path()).value_or("");
    for (const std::string& secret : secrets)
      if (!secret.empty() && bytes.find(secret) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

// The real program's home in `dir`, not signed in yet, its account service `service`.
std::filesystem::path programHome(const QTemporaryDir& dir, const FakeAccountService& service) {
  const std::filesystem::path home(dir.path().toStdString());
  UserDefaults defaults(home / "defaults.json");
  defaults.setString(AppSettings::Keys::kestroAPIBaseURL, service.baseURL());
  defaults.setInteger("Kestro.onboardingVersion", 4);
  return home;
}

class SignInOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION_AND_BUS();
    testing::ensureCoreApplication();
    emptyKeyring();
    if (sessionInKeyring()) GTEST_SKIP() << "the keyring does not answer";
    ASSERT_TRUE(x.isOpen());
    x.paintBackground(kDesktopColour);
  }
  void TearDown() override { emptyKeyring(); }

  void type(const std::string& text) {
    input.typeText(text, [] { processEventsFor(15ms); });
  }
  void key(KeySym sym) {
    input.tap(sym);
    processEventsFor(60ms);
  }
  // Whether the keyboard is in a window of process `pid`.
  bool hasKeyboard(long pid) {
    const unsigned long focus = input.focusWindow();
    for (const auto& w : x.windowsOf(pid))
      if (w.id == focus) return true;
    return false;
  }

  // Until the window of another process shows its backdrop (the room, not the window's plain fill
  // or the desktop) near its top-left corner: it paints a moment after it is mapped.
  bool waitForBackdrop(long pid, ::Window window, std::chrono::milliseconds limit = 10s) {
    return waitUntil(
        [&] {
          for (const auto& w : x.windowsOf(pid)) {
            if (w.id != window) continue;
            const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const QRgb pixel = screen.pixel(w.frame.left() + 6, w.frame.top() + 6) & 0xffffff;
            return pixel != kDesktopColour && pixel != 0x0b0a11;
          }
          return false;
        },
        limit);
  }

  // The real program's "Set up Kestro" window once it shows and `ready` holds too; none after 30 s.
  std::optional<::Window> signInWindowOf(testing::RunningKestro& kestro, const std::function<bool()>& ready) {
    std::optional<::Window> window;
    const bool shown = waitUntil(
        [&] {
          window = x.clientNamed("Set up Kestro");
          return window && x.pidOf(*window) == kestro.pid() && ready();
        },
        30s);
    return shown ? window : std::nullopt;
  }

  testing::XDesktop x;
  testing::XTestInput input;
  testing::Snapshots snapshots{"KESTRO_SIGN_IN_SNAPSHOT_DIR"};
};

// The launch step in-process: the delegate over the keyring, its sign-in window on screen.
class DelegateOnKeyring {
 public:
  explicit DelegateOnKeyring(const std::string& accountBase) {
    rig.defaults.setString(AppSettings::Keys::kestroAPIBaseURL, accountBase);
    rig.defaults.setInteger("Kestro.onboardingVersion", 4);
    rig.defaults.setBool(AppSettings::Keys::hudEnabled, false);
  }
  void launch() {
    delegate = rig.makeDelegate();
    // Counts the window's completions on their way to the delegate.
    auto open = delegate->windows().signIn;
    delegate->windows().signIn = [this, open](SignInRequest request) {
      request.onFinished = [this, inner = std::move(request.onFinished)] {
        ++completions;
        if (inner) inner();
      };
      open(std::move(request));
    };
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return delegate->launchDecisionResolved(); }));
  }
  SignInWindowController* window() { return delegate->signInWindow(); }
  SignInFlowModel& model() { return window()->model(); }

  testing::ShellRig rig{platform::makeSecretServiceStore()};
  std::unique_ptr<AppDelegate> delegate;
  int completions = 0;
};

TEST_F(SignInOnDesktop, TheLaunchOpensSetUpKestroAboveOtherWindowsAndASignUpEndsInTheKeyring) {
  FakeAccountService service;
  testing::TestWindow other("Another application", QRect(200, 150, 880, 520));
  ASSERT_TRUE(other.start()) << other.error().toStdString();
  DelegateOnKeyring app(service.baseURL());
  app.launch();
  ASSERT_NE(app.window(), nullptr);
  const ::Window signIn = app.window()->window()->winId();
  ASSERT_TRUE(waitUntil([&] { return x.desktopOf(signIn) == 0xFFFFFFFFul && hasKeyboard(::getpid()); }, 20s));
  EXPECT_EQ(x.nameOf(signIn), "Set up Kestro");
  EXPECT_EQ(app.model().step(), Step::chooseMode);
  // Above the other application's window, also once that one is clicked (activated).
  auto above = [&] {
    const auto order = x.clientsBottomToTop();
    const auto a = std::find(order.begin(), order.end(), signIn);
    const auto b = std::find(order.begin(), order.end(), other.windowId());
    return a != order.end() && b != order.end() && a > b;
  };
  ASSERT_TRUE(waitUntil(above, 10s));
  const QRect area = other.geometry();
  input.click(area.left() + 20, area.bottom() - 20);
  processEventsFor(400ms);
  EXPECT_TRUE(above());
  snapshots.save("launch-set-up-kestro");
  // The keyboard back to the sign-in window, as a person would click it.
  const QRect frame = app.window()->window()->frameGeometry();
  input.click(frame.left() + 40, frame.top() + 60);
  ASSERT_TRUE(waitUntil([&] { return hasKeyboard(::getpid()); }, 10s));

  // Create an account with the keyboard alone.
  key(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return app.model().step() == Step::createAccount; }, 5s));
  processEventsFor(350ms);  // the page has slid in
  type(" Ann@Example.COM ");
  key(XK_Return);
  type(kPassword);
  key(XK_Return);
  type(kPassword);
  snapshots.save("create-account-typed");
  key(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return service.requestCount("/api/auth/sign-up") == 1; }, 10s))
      << "email field: " << app.model().email() << ", error: " << app.model().errorMessage().value_or("-");
  const auto signUp = service.requestsTo("/api/auth/sign-up").at(0);
  EXPECT_EQ(nlohmann::json::parse(signUp.body),
            (nlohmann::json{{"email", "ann@example.com"}, {"password", kPassword}}));
  EXPECT_TRUE(signUp.header("X-Kestro-Device").has_value());
  ASSERT_TRUE(waitUntil([&] { return app.model().step() == Step::awaitingVerification; }, 10s));
  processEventsFor(350ms);
  snapshots.save("check-your-email");

  // "I've verified my email" (the default button) before the link was opened.
  key(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return app.model().errorMessage().has_value(); }, 10s));
  EXPECT_EQ(app.model().errorMessage(), std::optional<std::string>("Verify your email before signing in."));
  EXPECT_EQ(app.model().step(), Step::awaitingVerification);
  snapshots.save("not-verified-yet");

  // The link opened: the session lands in the keyring.
  ASSERT_TRUE(service.verify("ann@example.com"));
  key(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return app.model().step() == Step::success; }, 10s));
  processEventsFor(350ms);
  snapshots.save("signed-up-and-in");
  const std::optional<ManagedSession> stored = sessionInKeyring();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(service.isAccessTokenLive(stored->accessToken));
  EXPECT_TRUE(service.isRefreshTokenLive(stored->refreshToken.value_or("")));
  EXPECT_EQ(stored->email, std::optional<std::string>("ann@example.com"));
  EXPECT_EQ(app.rig.presence.load()->email, std::optional<std::string>("ann@example.com"));
  EXPECT_TRUE(app.window()->isWindowVisible());
  EXPECT_EQ(app.completions, 0);
  app.rig.scheduler.advance(0.89);
  EXPECT_TRUE(app.window()->isWindowVisible());
  app.rig.scheduler.advance(0.01);
  EXPECT_EQ(app.completions, 1);
  EXPECT_TRUE(app.delegate->authenticationResolved());
  ASSERT_TRUE(waitUntil([&] { return !app.window()->isWindowVisible(); }, 5s));
  app.rig.scheduler.advance(5);
  EXPECT_EQ(app.completions, 1);

  // Nothing secret in the support folder, the log lines or the window's title.
  const std::vector<std::string> secrets = {kPassword, stored->accessToken, stored->refreshToken.value_or("")};
  EXPECT_EQ(filesHolding(app.rig.home.path(), secrets), std::vector<std::string>{});
  for (const std::string& line : app.rig.logLines)
    for (const std::string& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  EXPECT_EQ(x.nameOf(signIn), "Set up Kestro");
}

TEST_F(SignInOnDesktop, AReturningLaunchPrefillsTheAddressAndASignInClosedMidwayStoresNothing) {
  FakeAccountService service;
  service.addAccount({"ann@example.com", kPassword, "u-ann", true, true});
  service.setDelay("/api/auth/sign-in", 2s);
  DelegateOnKeyring app(service.baseURL());
  app.rig.presence.record(std::string("ann@example.com"), std::string("u-ann"), app.rig.clock.now());
  app.launch();
  ASSERT_NE(app.window(), nullptr);
  const ::Window signIn = app.window()->window()->winId();
  ASSERT_TRUE(waitUntil([&] { return hasKeyboard(::getpid()); }, 20s));
  EXPECT_EQ(x.nameOf(signIn), "Sign back in to Kestro");
  EXPECT_EQ(app.model().step(), Step::signIn);
  QWidget* page = app.window()->view()->currentPage();
  auto* email = page->findChild<QLineEdit*>("email");
  ASSERT_NE(email, nullptr);
  EXPECT_EQ(email->text(), "ann@example.com");
  EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == email; }, 5s));
  snapshots.save("welcome-back");

  key(XK_Return);  // to the password field
  type(kPassword);
  key(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return service.requestCount("/api/auth/sign-in") == 1; }, 10s));
  ASSERT_TRUE(app.model().busy());
  snapshots.save("signing-in");
  // The round close button, clicked while the answer is on its way.
  QAbstractButton* close = app.window()->view()->closeButton();
  const QPoint centre = close->mapToGlobal(close->rect().center());
  input.click(centre.x(), centre.y());
  ASSERT_TRUE(waitUntil([&] { return !app.window()->isWindowVisible(); }, 5s));
  EXPECT_FALSE(app.model().busy());
  processEventsFor(2500ms);  // the answer has arrived meanwhile
  app.rig.scheduler.advance(5);
  EXPECT_FALSE(sessionInKeyring());
  EXPECT_EQ(app.completions, 0);
  EXPECT_FALSE(app.delegate->authenticationResolved());
  EXPECT_EQ(app.model().errorMessage(), std::nullopt);
}

TEST_F(SignInOnDesktop, SigningOutFromTheAccountCardEndsTheSessionAndBringsUpTheSignInWindow) {
  FakeAccountService service;
  service.addAccount({"ann@example.com", kPassword, "u-ann", true, true});
  const FakeAccountService::Tokens tokens = service.issueSession("u-ann");
  DelegateOnKeyring app(service.baseURL());
  app.rig.storeSession("ann@example.com");  // replaced below by the service's own tokens
  app.rig.keychain.save(KeychainStore::Slot::kestroSession,
                        *ManagedSession{tokens.accessToken, tokens.refreshToken, "u-ann", "ann@example.com",
                                        std::chrono::system_clock::now() + std::chrono::hours(24 * 365)}
                             .encodeKeychainString());
  app.rig.presence.record(std::string("ann@example.com"), std::string("u-ann"), app.rig.clock.now());
  app.launch();
  ASSERT_TRUE(app.delegate->authenticationResolved());
  EXPECT_EQ(app.window(), nullptr);

  // The card as the settings window will host it, over the application's own services.
  AccountSection card(app.delegate->appSettings(), app.delegate->accountOperations(),
                      app.rig.access.defaultClient());
  card.resize(460, card.sizeHint().height());
  card.move(400, 200);
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card, 10000));
  processEventsFor(300ms);  // placed by the window manager
  bool signedOut = false;
  QObject::connect(&card, &AccountSection::signedOut, [&] { signedOut = true; });
  QPushButton* signOut = nullptr;
  for (QPushButton* b : card.findChildren<QPushButton*>())
    if (b->text() == "Sign out") signOut = b;
  ASSERT_NE(signOut, nullptr);
  const QPoint at = signOut->mapToGlobal(signOut->rect().center());
  input.click(at.x(), at.y());
  ASSERT_TRUE(waitUntil([&] { return card.signOutConfirmation() && card.signOutConfirmation()->isVisible(); }, 10s));
  QMessageBox* box = card.signOutConfirmation();
  processEventsFor(300ms);
  snapshots.save("sign-out-confirmation");
  QAbstractButton* confirm = nullptr;
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Sign out") confirm = b;
  ASSERT_NE(confirm, nullptr);
  const QPoint yes = confirm->mapToGlobal(confirm->rect().center());
  input.click(yes.x(), yes.y());
  ASSERT_TRUE(waitUntil([&] { return signedOut; }, 20s));

  const auto requests = service.requestsTo("/api/auth/signout");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), std::optional<std::string>("Bearer " + tokens.accessToken));
  EXPECT_FALSE(service.isAccessTokenLive(tokens.accessToken));
  EXPECT_FALSE(sessionInKeyring());
  EXPECT_FALSE(app.delegate->appSettings().hasKestroSessionSaved());
  // The sign-out locks use, and the gating sign-in window takes the place of the one the card
  // asked for from the settings. Sign-out forgets the remembered address, so it opens in its
  // first-time face.
  ASSERT_TRUE(waitUntil([&] { return !app.delegate->authenticationResolved(); }, 10s));
  ASSERT_TRUE(waitUntil([&] { return app.window() && app.window()->isWindowVisible(); }, 10s));
  EXPECT_FALSE(app.window()->openedFromSettings());
  EXPECT_EQ(x.nameOf(app.window()->window()->winId()), "Set up Kestro");
  processEventsFor(300ms);
  snapshots.save("after-sign-out");
}

TEST_F(SignInOnDesktop, TheRealProgramOpensSetUpKestroAndSignsUpIntoTheKeyring) {
  FakeAccountService service;
  QTemporaryDir homeDir;
  const std::filesystem::path home = programHome(homeDir, service);
  testing::RunningKestro kestro(home, nullptr, snapshots.folder());
  ASSERT_TRUE(kestro.started());
  const std::optional<::Window> window = signInWindowOf(kestro, [&] { return hasKeyboard(kestro.pid()); });
  ASSERT_TRUE(window) << kestro.standardError().toStdString();
  EXPECT_EQ(x.desktopOf(*window), 0xFFFFFFFFul);
  EXPECT_TRUE(waitForBackdrop(kestro.pid(), *window)) << "the window's backdrop never showed";
  snapshots.save("program-set-up-kestro");

  key(XK_Return);
  processEventsFor(400ms);
  type(" Ann@Example.COM ");
  key(XK_Return);
  type(kPassword);
  key(XK_Return);
  type(kPassword);
  key(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return service.requestCount("/api/auth/sign-up") == 1; }, 15s))
      << kestro.standardError().toStdString();
  EXPECT_EQ(nlohmann::json::parse(service.requestsTo("/api/auth/sign-up").at(0).body)["email"], "ann@example.com");
  processEventsFor(500ms);
  ASSERT_TRUE(service.verify("ann@example.com"));
  key(XK_Return);  // "I've verified my email"
  ASSERT_TRUE(waitUntil([&] { return sessionInKeyring().has_value(); }, 15s * testing::kSanitizedSlowdown)) << kestro.standardError().toStdString();
  {
    // The success page (shorter than the waiting page) for a picture: it closes 0.9 s after.
    auto heightNow = [&]() -> int {
      for (const auto& w : x.windowsOf(kestro.pid()))
        if (w.id == *window && w.viewable) return w.frame.height();
      return 0;
    };
    const int waiting = heightNow();
    if (waitUntil([&] { return heightNow() != waiting; }, 5s) && heightNow() > 0) {
      waitForBackdrop(kestro.pid(), *window, 400ms);
      snapshots.save("program-signed-in");
    }
  }
  ASSERT_TRUE(waitUntil([&] { return !x.clientNamed("Set up Kestro"); }, 10s)) << "the window stayed after signing in";
  const ManagedSession stored = *sessionInKeyring();
  EXPECT_TRUE(service.isAccessTokenLive(stored.accessToken));

  // Nothing secret in its files, its output or its windows' titles.
  const std::vector<std::string> secrets = {kPassword, stored.accessToken, stored.refreshToken.value_or("")};
  for (const auto& w : x.windowsOf(kestro.pid()))
    for (const std::string& secret : secrets) EXPECT_EQ(x.nameOf(w.id).find(secret), std::string::npos);
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
  EXPECT_EQ(filesHolding(home, secrets), std::vector<std::string>{});
  for (const std::string& secret : secrets)
    EXPECT_FALSE(kestro.standardError().contains(QString::fromStdString(secret))) << "its output holds a secret";
}


// A message that the tray's commands bring while the sign-in window shows comes up in front of
// it, not behind it (the sign-in window is kept above other windows): the real program, not
// signed in, its model test failing.
TEST_F(SignInOnDesktop, TheLLMTestsFailureComesUpInFrontOfTheSignInWindow) {
  if (!testing::DesktopTray::installed()) GTEST_SKIP() << "trayer is not installed (the tray's menu)";
  testing::DesktopTray tray;
  tray.start();
  if (!waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s)) GTEST_SKIP() << "trayer did not take the tray";
  FakeAccountService service;
  QTemporaryDir homeDir;
  const std::filesystem::path home = programHome(homeDir, service);
  testing::RunningKestro kestro(home, nullptr, snapshots.folder());
  ASSERT_TRUE(kestro.started());
  const std::optional<::Window> signIn =
      signInWindowOf(kestro, [&] { return testing::trayIconOf(x, kestro.pid()).has_value(); });
  ASSERT_TRUE(signIn) << kestro.standardError().toStdString();
  EXPECT_TRUE(x.keptAbove(*signIn));

  // The tray's "Test the assistant’s connection…": the ninth entry (the locked line above them takes no keys).
  ASSERT_TRUE(testing::TrayMenu(x, kestro.pid(), input).choose(9));
  std::optional<::Window> message;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (::Window w : x.clientsBottomToTop())
          if (w != *signIn && x.pidOf(w) == kestro.pid() && x.nameOf(w) == "Kestro") message = w;
        return message.has_value();
      },
      20s))
      << "no message came; " << kestro.standardError().toStdString();
  // Above the sign-in window in the window manager's stacking, and kept there once it settles.
  auto inFront = [&] {
    const auto order = x.clientsBottomToTop();
    const auto box = std::find(order.begin(), order.end(), *message);
    const auto window = std::find(order.begin(), order.end(), *signIn);
    return box != order.end() && window != order.end() && box > window;
  };
  EXPECT_TRUE(waitUntil(inFront, 10s));
  processEventsFor(500ms);
  EXPECT_TRUE(inFront());
  // Seen: the box's middle shows on screen over the sign-in window.
  for (const auto& w : x.windowsOf(kestro.pid())) {
    if (w.id != *message || !w.viewable) continue;
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_NE(screen.pixel(w.frame.center()) & 0xffffff, 0x0b0a11u) << "the sign-in window's fill shows there";
  }
  snapshots.save("llm-test-failed-over-sign-in");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kestro
