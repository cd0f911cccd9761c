// What a newcomer clicks does something they can see, on the real program on the private desktop
// of the kestro_desktop entries (openbox, a tray, the test's own PulseAudio and keyring, fakes of
// the hosted services on 127.0.0.1): Back goes back on every page of the walkthrough; "Open
// receipts folder" where no file manager opens it says where the folder is and copies its path;
// and after a sign-out and a sign-in the settings' status lines say what is true. Kestro's windows
// are read over the accessibility bus. Pictures are saved for a look ($KESTRO_DESKTOP_SNAPSHOT_DIR).

#include "app/shell/kestro_desktop_fixture.h"

#include <QClipboard>

#include "app/account/settings_account_operations.h"
#include "app/shell/app_delegate.h"
#include "platform/linux/atspi_accessibility.h"

namespace kestro {
namespace {

using namespace desktop_test;

constexpr const char* kPassword = "correct horse battery";

// What Kestro's windows show, read over the accessibility bus: every element with a name and a
// place on screen (a hidden widget has none).
struct Shown {
  std::string role;
  std::string title;
  QRect frame;
};

class NewcomerOnDesktop : public KestroOnDesktop {
 protected:
  // Kestro on the desktop signed in as ann@example.com (an account of `desktop.account` with a
  // password), the walkthrough at `onboardingVersion`, on the plan or on the own key, its
  // accessibility on, and `environment` besides.
  void launchSignedIn(Desktop& desktop, int onboardingVersion, bool onThePlan,
                      std::map<QString, QString> environment = {}) {
    desktop.account.addAccount({"ann@example.com", kPassword, "u-ann", true, true});
    const auto tokens = desktop.account.issueSession("u-ann");
    auto secrets = platform::makeSecretServiceStore();
    KeychainStore keychain(*secrets);
    ManagedSession session{tokens.accessToken, tokens.refreshToken, "u-ann", "ann@example.com",
                           std::chrono::system_clock::now() + std::chrono::hours(24 * 365)};
    ASSERT_TRUE(keychain.save(KeychainStore::Slot::kestroSession, *session.encodeKeychainString()));
    ASSERT_TRUE(keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test-key"));
    keychain.remove(KeychainStore::Slot::brain);
    UserDefaults defaults(home_ / "defaults.json");
    defaults.setInteger("Kestro.onboardingVersion", onboardingVersion);
    defaults.setString("Kestro.llmAccessMode", onThePlan ? "kestro_managed" : "byok");
    defaults.setString("Kestro.kestroAPIBaseURL", desktop.account.baseURL());
    ASSERT_TRUE(desktop.x.isOpen());
    desktop.x.paintBackground(kDesktopColour);
    environment[QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")] = QStringLiteral("1");
    desktop.kestro.emplace(home_, &desktop.api, desktop.snapshots.folder(), environment);
    ASSERT_TRUE(desktop.kestro->started());
    desktop.pid = desktop.kestro->pid();
    ASSERT_TRUE(waitForTrayIcon(desktop.x, desktop.pid)) << desktop.kestro->standardError().toStdString();
  }

  // What the windows of `pid` show now.
  std::vector<Shown> shownBy(long pid) {
    std::vector<Shown> out;
    const platform::AXElementRef app = ax_->applicationElement(pid);
    if (!app) return out;
    const platform::AXRead windows = ax_->attribute(app, platform::AXAttribute::Children);
    if (!windows.value || !std::holds_alternative<std::vector<platform::AXElementRef>>(*windows.value)) return out;
    std::function<void(const platform::AXElementRef&, int)> walk = [&](const platform::AXElementRef& e, int depth) {
      using A = platform::AXAttribute;
      const auto read = ax_->attributes(e, {A::Role, A::Title, A::Position, A::Size, A::Children});
      if (!read || out.size() > 4000) return;
      const auto& v = *read;
      const auto* size = v[3] ? std::get_if<Size>(&*v[3]) : nullptr;
      const auto* at = v[2] ? std::get_if<Point>(&*v[2]) : nullptr;
      const auto* title = v[1] ? std::get_if<std::string>(&*v[1]) : nullptr;
      if (title && !title->empty() && size && at && size->width > 0 && size->height > 0)
        out.push_back({v[0] ? std::get<std::string>(*v[0]) : std::string(), *title,
                       QRect(int(at->x), int(at->y), int(size->width), int(size->height))});
      if (depth < 30 && v[4])
        for (const auto& child : std::get<std::vector<platform::AXElementRef>>(*v[4])) walk(child, depth + 1);
    };
    for (const auto& window : std::get<std::vector<platform::AXElementRef>>(*windows.value)) walk(window, 0);
    return out;
  }
  // The first element on screen whose name is `title` (and role `role`, when given).
  std::optional<QRect> find(long pid, const std::string& title, const std::string& role = {}) {
    for (const Shown& s : shownBy(pid))
      if (s.title == title && (role.empty() || s.role == role)) return s.frame;
    return std::nullopt;
  }
  bool shows(long pid, const std::string& title) { return find(pid, title).has_value(); }
  // Clicks the element named `title` once it is on screen; false when it never is.
  bool clickOn(Desktop& d, const std::string& title, const std::string& role = {}) {
    std::optional<QRect> at;
    if (!waitUntil([&] { return (at = find(d.pid, title, role)).has_value(); }, 15s)) return false;
    d.input.click(at->center().x(), at->center().y());
    return true;
  }
  void SetUp() override {
    KestroOnDesktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ax_ = platform::makeAtspiAccessibility({.ownPid = QCoreApplication::applicationPid()});
    if (!ax_->isTrusted()) GTEST_SKIP() << "the accessibility bus does not answer";
  }

  std::unique_ptr<platform::Accessibility> ax_;
};

// Every page of the walkthrough but the first has Back, and Back shows the page before it: the
// step dots in the footer say which page is shown. A signed-in user's Back on the microphone page
// goes past the sign-in page, which would pass them straight on again.
TEST_F(NewcomerOnDesktop, BackGoesBackOnEveryPageOfTheWalkthrough) {
  Desktop desktop;
  ASSERT_NO_FATAL_FAILURE(launchSignedIn(desktop, 0, false));
  auto& [api, account, snapshots, x, input, running, pid] = desktop;
  ASSERT_TRUE(waitUntil([&] { return walkthroughOf(x, pid).has_value(); }, 30s * kSanitizedSlowdown))
      << running->standardError().toStdString();
  auto at = [&] { return walkthroughOf(x, pid).value_or(XWindowInfo{}).frame; };
  // Which page shows: the place of the blue dot among the footer's step dots (the row is centred
  // between the buttons, so it moves with their widths).
  auto page = [&]() -> int {
    const QRect w = at();
    const QImage row = QGuiApplication::primaryScreen()->grabWindow(0, w.x() + 100, w.y() + 520, 300, 26).toImage();
    // Runs of lit columns; a dot is a narrow one inside the row (a button reaching into it is not).
    struct Run {
      int start = 0;
      int width = 0;
      bool blue = false;
    };
    std::vector<Run> runs;
    bool inRun = false;
    for (int px = 0; px < row.width(); ++px) {
      bool lit = false, blue = false;
      for (int py = 0; py < row.height(); ++py) {
        const QColor c = row.pixelColor(px, py);
        lit = lit || c.value() > 60;
        blue = blue || c.blue() > c.red() + 60;
      }
      if (lit && !inRun) runs.push_back({px});
      if (lit) {
        ++runs.back().width;
        runs.back().blue = runs.back().blue || blue;
      }
      inRun = lit;
    }
    int dots = 0, current = -1;
    for (const Run& r : runs) {
      if (r.width > 14 || r.start == 0 || r.start + r.width >= row.width()) continue;
      if (r.blue) current = dots;
      ++dots;
    }
    return dots == 15 ? current : -1;
  };
  auto settled = [&](int wanted) { return waitUntil([&] { return page() == wanted; }, 10s); };
  auto pressRight = [&] { input.click(at().x() + 455, at().y() + 532); };
  auto pressBack = [&] { input.click(at().x() + 48, at().y() + 532); };
  testing::processEventsFor(500ms);

  // Welcome, then the microphone page (the sign-in page passed by) to the closing one: thirteen
  // pages with Back.
  ASSERT_TRUE(settled(0)) << "the walkthrough did not open on its first page";
  int before = 0;
  for (int shown = 1; shown <= 13; ++shown) {
    SCOPED_TRACE("page " + std::to_string(shown));
    testing::processEventsFor(300ms);
    pressRight();
    const int here = before == 0 ? 2 : before + 1;
    ASSERT_TRUE(settled(here)) << "Continue did not move on (" << page() << ")\n"
                               << testing::desktopState(x, input, pid, &snapshots, "walkthrough-stuck");
    testing::processEventsFor(300ms);
    snapshots.save(("walkthrough-page-" + std::to_string(shown)).c_str());
    pressBack();
    EXPECT_TRUE(settled(before)) << "Back did not go back (" << page() << ")\n"
                                 << testing::desktopState(x, input, pid, &snapshots, "walkthrough-back-stayed");
    testing::processEventsFor(300ms);
    pressRight();
    ASSERT_TRUE(settled(here)) << "Continue after Back did not come back to the page (" << page() << ")";
    before = here;
  }
  EXPECT_EQ(UserDefaults(home_ / "defaults.json").integerValue("Kestro.onboardingVersion"), 0)
      << "the walkthrough ended on the way";
  EXPECT_EQ(running->stop(SIGTERM), 0);
}

// "Open receipts folder" on a desktop where no file manager takes the folder: an alert says
// where it is, its path selectable, and its button copies the path.
TEST_F(NewcomerOnDesktop, OpenReceiptsFolderWithoutAFileManagerSaysWhereTheFolderIs) {
  const std::filesystem::path bin = home_ / "bin";
  std::filesystem::create_directories(bin);
  testing::FakePrograms opener(bin);
  opener.write("xdg-open", "exit 3");  // xdg-open's "no application can open it"
  Desktop desktop;
  ASSERT_NO_FATAL_FAILURE(launchSignedIn(
      desktop, 4, false,
      {{QStringLiteral("PATH"), QString::fromStdString(bin.string()) + ":" + qEnvironmentVariable("PATH")}}));
  auto& [api, account, snapshots, x, input, running, pid] = desktop;
  QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

  chooseFromTrayMenu(x, pid, input, 14);  // "Open receipts folder"
  ASSERT_TRUE(waitUntil([&] { return opener.ran(); }, 15s)) << "the desktop's opener was not asked";
  EXPECT_EQ(opener.recordedArguments(), std::vector<std::string>{QUrl::fromLocalFile(QString::fromStdString(home_.string())).toString().toStdString()});
  ASSERT_TRUE(waitUntil([&] { return shows(pid, AppDelegate::kReceiptsFolderUnopened); }, 15s))
      << "no word of where the folder is\n" << testing::desktopState(x, input, pid, &snapshots, "receipts-nothing")
      << running->standardError().toStdString();
  EXPECT_TRUE(shows(pid, home_.string())) << "the alert does not show the folder's path";
  testing::processEventsFor(300ms);
  snapshots.save("receipts-folder-where");
  ASSERT_TRUE(clickOn(desktop, "Copy folder path", "AXButton"));
  EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text().toStdString() == home_.string(); }, 10s))
      << "the clipboard holds " << QGuiApplication::clipboard()->text().toStdString();
  EXPECT_TRUE(waitUntil([&] { return !shows(pid, AppDelegate::kReceiptsFolderUnopened); }, 10s));
  EXPECT_EQ(running->stop(SIGTERM), 0);
}

// Settings → Brain & Search after a sign-out and a sign-in: "Signed out of Kestro." stands while
// it is true and is gone once the account is signed in again, where the signed-in line stands.
TEST_F(NewcomerOnDesktop, TheAccountsStatusLinesAreTrueAfterASignOutAndASignIn) {
  Desktop desktop;
  ASSERT_NO_FATAL_FAILURE(launchSignedIn(desktop, 4, true));
  auto& [api, account, snapshots, x, input, running, pid] = desktop;
  const std::string signedIn = "\u2714  Signed in as ann@example.com";
  const std::string signedOut = SettingsAccountOperations::kSignedOut;
  auto openBrainAndSearch = [&] {
    chooseFromTrayMenu(x, pid, input, 2);  // "Settings…"
    ASSERT_TRUE(clickOn(desktop, "Brain & Search")) << running->standardError().toStdString();
  };
  ASSERT_NO_FATAL_FAILURE(openBrainAndSearch());
  ASSERT_TRUE(waitUntil([&] { return shows(pid, signedIn); }, 15s))
      << testing::desktopState(x, input, pid, &snapshots, "account-not-signed-in");
  snapshots.save("account-signed-in");

  // Sign out, from the account's card, and confirm in its dialog (the other "Sign out").
  const std::optional<QRect> card = find(pid, "Sign out", "AXButton");
  ASSERT_TRUE(card);
  input.click(card->center().x(), card->center().y());
  std::optional<QRect> confirm;
  ASSERT_TRUE(waitUntil([&] {
    for (const Shown& s : shownBy(pid))
      if (s.role == "AXButton" && s.title == "Sign out" && s.frame != *card) confirm = s.frame;
    return confirm.has_value();
  }, 15s)) << testing::desktopState(x, input, pid, &snapshots, "sign-out-no-dialog");
  snapshots.save("account-sign-out-asked");
  input.click(confirm->center().x(), confirm->center().y());
  ASSERT_TRUE(waitUntil([&] { return account.requestCount("/api/auth/signout") == 1; }, 20s));
  ASSERT_TRUE(waitUntil([&] { return x.clientNamed("Set up Kestro").has_value(); }, 20s))
      << "no sign-in window after the sign-out\n" << running->standardError().toStdString();
  testing::processEventsFor(500ms);
  snapshots.save("account-signed-out");

  // Signed in again in the sign-in window: "I already have an account", the address, the password.
  QRect window;
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& w : x.windowsOf(pid))
      if (w.id == x.clientNamed("Set up Kestro") && w.viewable) window = w.frame;
    return !window.isEmpty();
  }, 10s));
  signInThrough(input, window, "ann@example.com", kPassword);
  ASSERT_TRUE(waitUntil([&] { return account.requestCount("/api/auth/sign-in") == 1; }, 20s))
      << testing::desktopState(x, input, pid, &snapshots, "sign-in-not-sent");
  ASSERT_TRUE(waitUntil([&] { return !x.clientNamed("Set up Kestro"); }, 20s)) << "the sign-in window stayed";

  // The settings say what is true now.
  ASSERT_NO_FATAL_FAILURE(openBrainAndSearch());
  EXPECT_TRUE(waitUntil([&] { return shows(pid, signedIn); }, 15s)) << "no signed-in line after the sign-in";
  testing::processEventsFor(1500ms);
  EXPECT_FALSE(shows(pid, signedOut)) << "\u201c" << signedOut << "\u201d is still shown under the signed-in line";
  snapshots.save("account-signed-in-again");
  EXPECT_EQ(running->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kestro
