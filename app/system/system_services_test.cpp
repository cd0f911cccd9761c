// The application's own system services over the sim backends: where Kestro lives, launch at
// login, update bookkeeping, the city line, the connection warm-up and task notifications.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include "app/base/clock.h"
#include "app/base/user_defaults.h"
#include "app/net/http_client.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/system/connection_warmer.h"
#include "app/system/install_location.h"
#include "app/system/location_provider.h"
#include "app/system/login_item.h"
#include "app/system/startup_settings_section.h"
#include "app/system/task_notifier.h"
#include "app/system/update_controller.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/fake_program.h"
#include "app/testing/temp_home.h"
#include "platform/sim/memory_secret_store.h"
#include "platform/sim/sim_location.h"
#include "platform/sim/sim_login_item.h"
#include "platform/sim/sim_notifier.h"
#include "platform/sim/sim_updater.h"

namespace kestro {
namespace {

using Placement = InstallLocation::Placement;

TEST(InstallLocation, ThePlacementRulesInTheirOrder) {
  struct Row {
    const char* path;
    Placement placement;
  };
  // The second argument of placement() is the home folder, which is why an Applications folder
  // below /Users/x counts as well. The row marked for its order fits two rules, being under
  // /Volumes and naming AppTranslocation; translocated has to win over diskImage.
  const Row rows[] = {
      {"/Applications/Kestro.app", Placement::applications},
      {"/Users/x/Applications/Kestro.app", Placement::applications},
      {"/Volumes/Kestro/Kestro.app", Placement::diskImage},
      {"/private/var/folders/AppTranslocation/1/d/Kestro.app", Placement::translocated},
      {"/Volumes/AppTranslocation/Kestro.app", Placement::translocated},  // rule order
      {"/Users/x/src/.build/debug/Kestro.app", Placement::development},
      {"/Users/x/Library/DerivedData/k/Kestro.app", Placement::development},
      {"/Users/x/Downloads/Kestro.app", Placement::elsewhere},
  };
  // The path goes into the failure message because the loop gives no other hint of which row
  // failed.
  for (const Row& row : rows) EXPECT_EQ(InstallLocation::placement(row.path, "/Users/x"), row.placement) << row.path;
  // Linux: installed by the package manager, or a build of one's own.
  EXPECT_EQ(InstallLocation::placementOfExecutable("/usr/bin/kestro"), Placement::applications);
  EXPECT_EQ(InstallLocation::placementOfExecutable("/home/x/kestro/build/dev/app/shell/kestro"), Placement::development);
  // From here the guard and the relocator run for real in the test's own process: the guard must
  // answer false, and the relocator must return a Failed with its sentence instead of moving
  // anything.
  EXPECT_FALSE(InstallGuard::enforceIfNeeded());
  const auto moved = AppRelocator::moveToApplicationsAndRelaunch();
  ASSERT_TRUE(std::holds_alternative<AppRelocator::Failed>(moved));
  EXPECT_EQ(std::get<AppRelocator::Failed>(moved).reason, "Moving Kestro isn't available on Linux.");
  EXPECT_EQ(InstallLocation::description(Placement::elsewhere, "/opt/k"),
            "Kestro is running from /opt/k, not from your Applications folder.");
}

// Quitting is asked for only once the new instance runs; a relaunch that started nothing leaves
// this one running.
TEST(AppRelauncher, QuitsOnlyOnceTheNewInstanceRuns) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  testing::FakePrograms fakes(home.path());
  // The program exits at once, so what counts as success is that it was started, not that it stays
  // alive.
  const std::filesystem::path started = fakes.write("kestro", "exit 0").toStdString();
  int quits = 0;
  EXPECT_TRUE(AppRelauncher::relaunch([&] { ++quits; }, started));
  EXPECT_EQ(quits, 1);
  // The started program runs on its own time, so the test waits for its trace instead of checking
  // straight away.
  EXPECT_TRUE(testing::waitUntil([&] { return fakes.ran(); }));
  EXPECT_FALSE(AppRelauncher::relaunch([&] { ++quits; }, fakes.missing("kestro").toStdString()));
  EXPECT_EQ(quits, 1);
}

// The order of the members matters: defaults needs the path of home, and item keeps references to
// service and defaults and writes to log, so it is built last and destroyed first.
class LoginItemTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  platform::SimLoginItem service;
  std::vector<std::string> log;
  LoginItem item{service, defaults, [this](const std::string& line) { log.push_back(line); }};
};

TEST_F(LoginItemTest, TheFirstRunRegistersOnceFromAGoodPlaceUnlessTheUserChose) {
  struct Row {
    const char* name;
    std::optional<bool> userChoice;
    Placement placement;
    platform::LoginItemStatus status;
    int registrations;
  };
  const Row rows[] = {
      {"first run from an installation", std::nullopt, Placement::applications, platform::LoginItemStatus::notRegistered, 1},
      {"a local build", std::nullopt, Placement::development, platform::LoginItemStatus::notRegistered, 1},
      {"elsewhere", std::nullopt, Placement::elsewhere, platform::LoginItemStatus::notRegistered, 0},
      {"the user switched it off once", false, Placement::applications, platform::LoginItemStatus::notRegistered, 0},
      {"already enabled", std::nullopt, Placement::applications, platform::LoginItemStatus::enabled, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row has its own home, defaults and service, so a flag stored by one row can't stop the
    // next. The fixture's members stay unused in this test.
    testing::TempHome rowHome;
    UserDefaults rowDefaults(rowHome.path() / "defaults.json");
    platform::SimLoginItem rowService;
    rowService.setStatus(row.status);
    // Only a row with a choice writes the key. Writing false for the others would already count as
    // a choice and block their registration.
    if (row.userChoice) rowDefaults.setBool(LoginItem::kUserChoiceKey, *row.userChoice);
    LoginItem rowItem(rowService, rowDefaults, [](const std::string&) {});
    rowItem.enableOnFirstRunIfPossible(row.placement);
    rowItem.enableOnFirstRunIfPossible(row.placement);  // a second launch does nothing more
    // In the two registering rows the first call stores the auto-enabled flag and the second
    // returns on it, so the count stays 1.
    EXPECT_EQ(rowService.registrations, row.registrations);
    // The flag stands for a registration made by this path alone: the row that is already enabled
    // returns at the status check and leaves it unset.
    EXPECT_EQ(rowDefaults.boolValue(LoginItem::kAutoEnabledKey).value_or(false), row.registrations == 1);
  }
}

TEST_F(LoginItemTest, AFailedRegistrationIsLoggedAndTriedAgainNextLaunch) {
  service.failure = "no autostart folder";
  item.enableOnFirstRunIfPossible(Placement::applications);
  EXPECT_EQ(log, std::vector<std::string>{"[Kestro] could not register login item: no autostart folder"});
  // Checks for the key itself, not its value: after a failure nothing may be stored, or the next
  // launch would have a reason to stop.
  EXPECT_FALSE(defaults.contains(LoginItem::kAutoEnabledKey));
  service.failure.reset();
  item.enableOnFirstRunIfPossible(Placement::applications);
  // The simulated service counts attempts, not successes: one that failed and one that worked make
  // 2.
  EXPECT_EQ(service.registrations, 2);
  EXPECT_TRUE(defaults.boolValue(LoginItem::kAutoEnabledKey).value_or(false));
}

TEST_F(LoginItemTest, TheStartupSectionShowsWhatTheSystemDidNotWhatWasAsked) {
  testing::ensureCoreApplication();
  // Placement and description are fixed here so that the result doesn't depend on where the test
  // binary lives. The last, empty member is terminate, which this test never reaches.
  StartupSettingsSection section({item, [] { return Placement::applications; },
                                  [] { return std::string("Kestro is installed on this computer."); }, {}});
  EXPECT_FALSE(section.launchAtLogin());
  EXPECT_EQ(section.statusLine()->text(), "You'll need to open Kestro yourself after a restart.");
  // Switching off while not registered makes no call and stores the choice.
  section.setLaunchAtLogin(false);
  EXPECT_EQ(service.unregistrations, 0);
  EXPECT_EQ(defaults.boolValue(LoginItem::kUserChoiceKey), std::optional(false));
  // The system holds it back: the switch returns to off and the line says why.
  service.registerAnswer = platform::LoginItemStatus::requiresApproval;
  // Ticking the widget itself takes the whole path: toggled calls setLaunchAtLogin(), the service
  // answers requiresApproval, and render() sets the box back to off without a second toggled.
  section.toggle()->setChecked(true);
  EXPECT_FALSE(section.toggle()->isChecked());
  EXPECT_TRUE(section.needsApproval());
  EXPECT_TRUE(section.statusLine()->text().startsWith("The desktop is holding this one"));
  // A failure: the real status, and the error in the line.
  service.setStatus(platform::LoginItemStatus::notRegistered);
  service.failure = "read-only folder";
  service.registerAnswer = platform::LoginItemStatus::enabled;
  // A fresh section reads notRegistered while it is made, so it starts without the approval notice
  // and the status line is free for the error.
  StartupSettingsSection again({item, [] { return Placement::applications; }, [] { return std::string("x"); }, {}});
  again.setLaunchAtLogin(true);
  EXPECT_FALSE(again.launchAtLogin());
  EXPECT_EQ(again.statusLine()->text(), "The desktop wouldn't change this: read-only folder");
  // isHidden() reads the button's own hidden flag. The section is never shown in this test, so
  // isVisible() would be false for the button in either case.
  EXPECT_TRUE(again.moveButton()->isHidden());
  EXPECT_TRUE(again.placementLabel()->text().startsWith(QStringLiteral("\u2713 ")));
}

// The pane shown again reads the desktop again: an autostart entry removed by hand unticks the
// switch. A local build is stated without a tick.
TEST_F(LoginItemTest, TheStartupSectionReadsTheDesktopAgainWhenShown) {
  testing::ensureCoreApplication();
  service.setStatus(platform::LoginItemStatus::enabled);
  StartupSettingsSection section({item, [] { return Placement::development; },
                                  [] { return std::string("Kestro is running from a local build."); }, {}});
  section.show();
  EXPECT_TRUE(section.toggle()->isChecked());
  // The whole text is compared, so a tick or a warning sign in front of it would fail here.
  EXPECT_EQ(section.placementLabel()->text(), "Kestro is running from a local build.");
  service.setStatus(platform::LoginItemStatus::notRegistered);  // the file deleted by hand
  // The hide is needed: show() on a widget that is already visible sends no new show event, and
  // the state would not be read again.
  section.hide();
  section.show();
  EXPECT_FALSE(section.toggle()->isChecked());
  EXPECT_EQ(section.statusLine()->text(), "You'll need to open Kestro yourself after a restart.");
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureCoreApplication(); }
  // Kept apart from SetUp() so that a test can first set the updater's switches, the running build
  // or the stored pending keys, which the new controller then starts from.
  void make() {
    // Only the title is kept; it carries the version, which is enough to tell one announcement
    // from another.
    controller = std::make_unique<UpdateController>(updater, defaults, status, [this](const std::string& title, const std::string&) {
      notified.push_back(title);
    });
    controller->wireStatus();
  }
  // Hands the updater a finding, then runs the event loop so that work queued on it is done before
  // the caller checks anything.
  void find(const char* build, const char* version) {
    updater.find(build, version);
    testing::waitUntil([] { return true; });
    QCoreApplication::processEvents();
  }
  testing::TempHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  platform::SimUpdater updater;
  UpdateStatus status;
  std::vector<std::string> notified;
  // Declared last so that it is destroyed before the updater, the defaults and the status it was
  // given.
  std::unique_ptr<UpdateController> controller;
};

TEST_F(UpdateTest, AFoundBuildIsAnnouncedOnceWhileAutomaticUpdatesAreOff) {
  updater.setAutomaticallyDownloadsUpdates(false);  // seeded off: checks without downloads
  make();
  EXPECT_FALSE(status.automaticUpdatesEnabled());
  EXPECT_TRUE(updater.automaticallyChecksForUpdates());  // seeding writes nothing back
  find("620", "1.0.18");
  EXPECT_EQ(status.availableVersion(), std::optional<std::string>("1.0.18"));
  EXPECT_EQ(defaults.stringValue(UpdateController::kPendingBuildKey), std::optional<std::string>("620"));
  EXPECT_EQ(notified, std::vector<std::string>{"Kestro 1.0.18 is ready"});
  find("620", "1.0.18");
  // Build 620 has been announced already, so finding it again leaves the count at 1; build 621
  // below is new and raises it to 2.
  EXPECT_EQ(notified.size(), 1u);
  find("621", "1.0.19");
  EXPECT_EQ(notified.size(), 2u);
  // A check that finds nothing withdraws the earlier finding: both the published version and the
  // stored build have to go.
  updater.findNothing();
  QCoreApplication::processEvents();
  EXPECT_EQ(status.availableVersion(), std::nullopt);
  EXPECT_FALSE(defaults.contains(UpdateController::kPendingBuildKey));
}

TEST_F(UpdateTest, AutomaticUpdatesFoundSilentlyAndTheSwitchReachesTheUpdater) {
  make();
  // Nothing is seeded in this test, so the simulated updater's own starting values apply, and they
  // have automatic updates on.
  EXPECT_TRUE(status.automaticUpdatesEnabled());
  find("620", "1.0.18");
  EXPECT_TRUE(notified.empty());
  // The one switch reaches two settings of the updater: checks and downloads both go off. In the
  // test above only downloads were seeded off, and the checks stayed on.
  status.setAutomaticUpdatesEnabled(false);
  EXPECT_FALSE(updater.automaticallyChecksForUpdates());
  EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
  find("620", "1.0.18");  // never announced before: announced now
  EXPECT_EQ(notified.size(), 1u);
}

TEST_F(UpdateTest, APendingBuildStaysPublishedUntilTheRunningBuildCatchesUp) {
  struct Row {
    const char* running;
    std::optional<std::string> published;
    bool kept;
  };
  // The stored build is 620. Running 620 or 621 has caught up with it, so nothing is published and
  // the key is removed; 599 is still behind, so 1.0.18 is published and the key stays.
  for (const Row& row : {Row{"620", std::nullopt, false}, Row{"621", std::nullopt, false}, Row{"599", "1.0.18", true}}) {
    SCOPED_TRACE(row.running);
    // Written again for each row, because a row that has caught up removes the pending build.
    defaults.setString(UpdateController::kPendingBuildKey, "620");
    defaults.setString(UpdateController::kPendingVersionKey, "1.0.18");
    // The status object is shared by the rows. Clearing it makes sure that a published version
    // comes from this row's controller and not from the one before.
    status.setAvailableVersion(std::nullopt);
    updater.setRunningBuild(row.running);
    // Replaces the controller over the same defaults, which is how this test plays a new launch.
    make();
    EXPECT_EQ(status.availableVersion(), row.published);
    EXPECT_EQ(defaults.contains(UpdateController::kPendingBuildKey), row.kept);
  }
  EXPECT_EQ(platform::makeSystemUpdater()->unavailableReason(),
            std::optional<std::string>("Checking for updates isn't available on Linux: the package manager (apt, or "
                                       "the desktop\u2019s software centre) updates Kestro."));
}

TEST(LocationProvider, CityLinesFromPlacemarks) {
  struct Row {
    platform::Placemark placemark;
    std::optional<std::string> line;
  };
  // Each row has less to go on than the one before: the county stands in for a missing city, the
  // region stands alone without either, the country is used when it is all there is, and an empty
  // placemark gives no line.
  const Row rows[] = {
      {{"Cupertino", std::nullopt, "California", std::nullopt}, "Cupertino, California"},
      {{std::nullopt, "Santa Clara County", "California", std::nullopt}, "Santa Clara County, California"},
      {{std::nullopt, std::nullopt, "California", std::nullopt}, "California"},
      {{std::nullopt, std::nullopt, std::nullopt, "Japan"}, "Japan"},
      {{}, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(LocationProvider::cityLine(row.placemark), row.line);
}

TEST(LocationProvider, OneReverseGeocodePerFiveMinutesWhileALineExistsAndStopForgetsIt) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  UserDefaults defaults(home.path() / "defaults.json");
  // Time moves only when the test advances it, so the five-minute limit is checked without
  // waiting.
  ManualClock clock;
  platform::SimLocation location;
  location.setAuthorization(platform::Location::Authorization::authorizedWhenInUse);
  LocationProvider provider(location, defaults, clock);
  provider.start();
  EXPECT_TRUE(location.isUpdating());
  location.deliver({{37.3, -122.0}});
  // The simulated service holds the request opened by the delivery until it is answered here; the
  // assertion also fails if no request was waiting.
  ASSERT_TRUE(location.answerGeocode({{"Cupertino", std::nullopt, "California", std::nullopt}}));
  EXPECT_EQ(provider.cityLine(), std::optional<std::string>("Cupertino, California"));
  clock.advanceSeconds(120);
  location.deliver({{37.4, -122.1}});
  // At 120 s a line exists and the 300 s have not passed, so the new position causes no second
  // request.
  EXPECT_EQ(location.geocodeRequests(), 1);
  // 120 + 181 = 301 s since the first request, just past kGeocodeIntervalSeconds, so the next
  // position is looked up again.
  clock.advanceSeconds(181);
  location.deliver({{37.4, -122.1}});
  EXPECT_EQ(location.geocodeRequests(), 2);
  ASSERT_TRUE(location.answerGeocode({}));  // nothing: the line stays
  EXPECT_EQ(provider.cityLine(), std::optional<std::string>("Cupertino, California"));
  // Remembered across launches, forgotten by stop().
  EXPECT_EQ(LocationProvider(location, defaults, clock).cityLine(), std::optional<std::string>("Cupertino, California"));
  // Both copies of the line go, the one in memory and the one in the defaults; the new provider
  // made below would otherwise load it again.
  provider.stop();
  EXPECT_EQ(provider.cityLine(), std::nullopt);
  EXPECT_EQ(LocationProvider(location, defaults, clock).cityLine(), std::nullopt);
  // Stopping leaves the system's permission alone, and the platform's authorizedWhenInUse is
  // reported as plain authorized.
  EXPECT_EQ(provider.authorization(), LocationSharingControl::Authorization::authorized);
}

// Without a location service the provider says so, whatever the authorisation reads, and asks
// nothing when sharing is switched on; Linux has none.
TEST(LocationProvider, WithoutALocationServiceItIsUnavailableAndAsksNothing) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  UserDefaults defaults(home.path() / "defaults.json");
  ManualClock clock;
  platform::SimLocation location;
  location.setAvailable(false);
  LocationProvider provider(location, defaults, clock);
  EXPECT_EQ(provider.authorization(), LocationSharingControl::Authorization::unavailable);
  // start() still runs its course here; without a service it must lead to neither the permission
  // question nor updates.
  provider.start();
  EXPECT_EQ(location.authorizationRequests(), 0);
  EXPECT_FALSE(location.isUpdating());

  // This is the platform's own backend, not the simulated one. It reads denied, yet the provider
  // answers unavailable, so availability has to be looked at before the authorisation.
  const std::unique_ptr<platform::Location> desktop = platform::makeSystemLocation();
  EXPECT_FALSE(desktop->isAvailable());
  EXPECT_EQ(desktop->authorizationStatus(), platform::Location::Authorization::denied);
  EXPECT_EQ(LocationProvider(*desktop, defaults, clock).authorization(), LocationSharingControl::Authorization::unavailable);
}

TEST(ConnectionWarmer, OneWarmUpPerTwentySecondsToEachDistinctOrigin) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  testing::FakeHttpServer model(testing::FakeHttpServer::Transport::http);
  testing::FakeHttpServer mcp(testing::FakeHttpServer::Transport::http);
  UserDefaults defaults(home.path() / "defaults.json");
  platform::MemorySecretStore secrets;
  KeychainStore keychain(secrets);
  ManualClock clock;
  AppSettings settings(defaults, keychain, clock);
  settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  // The account service at the model's origin: contacted once.
  settings.setKestroAPIBaseURL(model.url("/api").toString().toStdString());
  HttpClient http;
  // The spaces, the path and the query are there on purpose: the address has to be trimmed and cut
  // down to its origin before it can be contacted at "/".
  const std::string mcpAddress = "  " + mcp.url("/mcp/v1").toString().toStdString() + "?key=1  ";
  // The second entry of the list can't be turned into an origin; it has to be passed over without
  // keeping the first from being warmed.
  ConnectionWarmer warmer({http, clock, model.url("/v1").toString().toStdString(), [mcpAddress] {
                             return std::vector<std::string>{mcpAddress, "not an address"};
                           }});
  // Counts only HEAD requests for "/". A warm-up that kept a path such as /v1 would not be
  // counted, and the waits below would time out.
  auto heads = [](testing::FakeHttpServer& s) {
    std::size_t n = 0;
    for (const auto& r : s.requests()) n += r.method == "HEAD" && r.path == "/" ? 1 : 0;
    return n;
  };
  warmer.warm(settings);
  // Exactly one each: the model's address ends in /v1 and the account service's in /api, but they
  // share an origin, so the model's server must not be contacted twice.
  ASSERT_TRUE(testing::waitUntil([&] { return heads(model) == 1 && heads(mcp) == 1; }));
  clock.advanceSeconds(5);
  warmer.warm(settings);
  // A request that should not come can't be waited for, so the event loop runs for 200 ms of real
  // time to let a stray one arrive. The manual clock stays at 5 s meanwhile.
  testing::processEventsFor(std::chrono::milliseconds(200));
  EXPECT_EQ(heads(model), 1u);
  clock.advanceSeconds(16);  // 21 s after the first
  warmer.warm(settings);
  ASSERT_TRUE(testing::waitUntil([&] { return heads(model) == 2 && heads(mcp) == 2; }));

  struct Row {
    const char* address;
    std::optional<std::string> origin;
  };
  // The port is part of the origin and stays; user name, path, query and fragment go. "kestro.app"
  // has no scheme and gives no origin, and neither does an empty address.
  for (Row row : {Row{" https://api.example.com:8443/v1/messages?x=1#f ", "https://api.example.com:8443/"},
                  Row{"https://user@kestro.app/api", "https://kestro.app/"}, Row{"kestro.app", std::nullopt},
                  Row{"", std::nullopt}}) {
    auto origin = ConnectionWarmer::hostURL(row.address);
    EXPECT_EQ(origin ? std::optional(origin->toString().toStdString()) : std::nullopt, row.origin) << row.address;
  }
}

// A warm-up still waiting for its answer when the warmer goes (at quit) is aborted with it, not
// left running to its time limit with nobody to take its end.
TEST(ConnectionWarmer, AWarmUpStillUnderWayGoesWithTheWarmer) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  QTcpServer silent;  // takes the connection and the request, and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  UserDefaults defaults(home.path() / "defaults.json");
  platform::MemorySecretStore secrets;
  KeychainStore keychain(secrets);
  ManualClock clock;
  AppSettings settings(defaults, keychain, clock);
  HttpClient http;
  const std::string base = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/v1";
  // The last service, the list of further addresses, is null here; the warm-up has to manage
  // without it.
  auto warmer = std::make_unique<ConnectionWarmer>(ConnectionWarmer::Services{http, clock, base, nullptr});
  warmer->warm(settings);
  QTcpSocket* connection = nullptr;
  QByteArray request;
  // Accepting and reading happen inside the polled condition because the request may arrive in
  // pieces, which are gathered until its start can be recognised. Seeing "HEAD / " proves that the
  // warm-up is under way before the warmer is dropped.
  ASSERT_TRUE(testing::waitUntil([&] {
    // The socket belongs to the server that hands it out, so the test doesn't delete it.
    if (!connection && silent.hasPendingConnections()) connection = silent.nextPendingConnection();
    if (connection) request += connection->readAll();
    return request.startsWith("HEAD / ");
  }));
  // The HTTP client is still alive at this point, so if the connection closes, it is because the
  // warmer went and not because the client did.
  warmer.reset();
  // Well inside the warm-up's own time limit (4 s), after which it would have ended anyway.
  EXPECT_TRUE(testing::waitUntil([&] { return connection->state() == QAbstractSocket::UnconnectedState; },
                                 std::chrono::milliseconds(2500)))
      << "the warm-up was still connected after its warmer went";
}

TEST(TaskNotifier, TheFirstPostAsksThenEveryPostIsANewNotificationOfAtMost180Characters) {
  platform::SimNotifier notifier;
  std::vector<std::string> log;
  TaskNotifier tasks(notifier, [&](const std::string& line) { log.push_back(line); });
  // Leaves the permission question open until the test answers it through pendingAuthorization, so
  // a second post can arrive in between.
  notifier.holdAuthorization = true;
  const std::string body(200, 'b');
  tasks.post("Weekly report", body);
  tasks.post("Weekly report", "Done.");  // asked while the question is open: shown at once
  // Two posts, but only the first one asks.
  EXPECT_EQ(notifier.authorizationRequests, 1);
  // The one shown so far is the second post; the first is still waiting for the answer.
  ASSERT_EQ(notifier.shown.size(), 1u);
  // Permission is granted here, which releases the waiting first post. It therefore comes second
  // in the list, with its 200 characters cut to 180.
  notifier.pendingAuthorization(true, std::nullopt);
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[1].title, "Weekly report");
  EXPECT_EQ(notifier.shown[1].body, std::string(180, 'b'));
  tasks.post("Weekly report", "Done.");
  EXPECT_EQ(notifier.shown.size(), 3u);  // the same text twice: two notifications

  // A new notifier and a new TaskNotifier, because the first pair has already asked and been
  // allowed; this one's first post runs into the error.
  platform::SimNotifier refusing;
  refusing.authorizationError = "no notification service";
  TaskNotifier refused(refusing, [&](const std::string& line) { log.push_back(line); });
  refused.post("Kestro finished your task", "x");
  // A failed authorisation drops the post: it is not shown, and the log line is the only trace of
  // it.
  EXPECT_TRUE(refusing.shown.empty());
  EXPECT_EQ(log.back(), "[Kestro] notification authorization failed: no notification service");
}

}  // namespace
}  // namespace kestro
