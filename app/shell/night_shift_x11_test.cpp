// The night and the morning through the whole delegate, in process on the private desktop: the
// overnight runner plans at 02:00 while the desktop is idle, the delegate carries the flagship
// card out unattended against the model and a connected app faked on 127.0.0.1, and the morning
// wake puts the cards on the X screen. Time is a ManualScheduler's; the zone is UTC (the CTest
// entry's TZ).

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSslCertificate>

#include <nlohmann/json.hpp>

#include "app/hud/draft_satellite_controller.h"
#include "app/mcp/composio_knowledge.h"
#include "app/mcp/mcp_registry.h"
#include "app/net/http_client.h"
#include "app/proactive/overnight_draft_runner.h"
#include "app/proactive/proactive_services.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/shell/screen_showing.h"
#include "app/shell/shell_test_rig.h"
#include "app/shell/status_menu.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_integration_service.h"
#include "app/testing/fake_messages_api.h"
#include "app/testing/x11_session.h"
#include "core/memory/memory_store.h"
#include "core/memory/memory_test_support.h"
#include "core/proactive/morning_draft_store.h"
#include "core/testing/iso_time.h"
#include "platform/window_system.h"

namespace kestro::testing {
// Paints the X desktop's background (below, where Xlib's macros cannot reach the code above).
void paintDesktopBackground(unsigned long rgb);
}  // namespace kestro::testing

namespace kestro {
namespace {

using Json = nlohmann::json;
using testing::FakeMessagesApi;
using testing::SseScript;

constexpr const char* kMultiExecute = "mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL";
constexpr const char* kBuiltDoc = "https://docs.example.com/document/d/q3-brief";

Json card(const std::string& title, const std::string& tier, const std::string& prompt) {
  return {{"title", title}, {"tier", tier}, {"blurb", "I can do it."}, {"taskPrompt", prompt},
          {"plan", {"Gather it", "Write it"}}};
}

SseScript toolUse(const std::string& id, const std::string& slug) {
  const std::string input = Json{{"tools", Json::array({{{"tool_slug", slug}, {"arguments", Json::object()}}})}}.dump();
  return SseScript().messageStart().toolUseBlock(0, id, kMultiExecute, {input}).messageDelta("tool_use").messageStop();
}

class NightAndMorningOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION();
    // The desktop's own window system for the cards' panels, over a light desktop.
    rig.adjustPlatform = [](ShellPlatform& p) { p.windowSystem = platform::makeSystemWindowSystem(); };
    testing::paintDesktopBackground(0xd8d8d8);
    rig.anthropicBaseURL = api.baseURL();
    rig.testCaCertificates = api.caCertificates();
    rig.defaults.setString("Kestro.llmAccessMode", "byok");
    rig.keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test");
    rig.defaults.setBool("memory.extractionEnabled", false);
    rig.defaults.setInteger("Kestro.onboardingVersion", 4);
    rig.storeSession();
    // Something to plan from: a project in long-term memory.
    MemoryStore memory = MemoryStore::open(MemoryStore::defaultDatabaseURL()).value();
    const auto when = std::chrono::time_point_cast<std::chrono::milliseconds>(at("2026-12-10T10:00:00Z"));
    ASSERT_FALSE(memory.insert(memory_testing::entity("P1", MemoryEntityKind::Project, "Q3 review", when)).has_value());
    rig.clock.setNow(at("2026-12-14T02:00:00Z"));
    delegate = rig.makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(testing::waitUntil([&] { return delegate->launchDecisionResolved(); }));
    testing::drainQueued();
    rig.idle->seconds = 3600;  // nobody at the desk
    // The connected apps, as the integration service's session offers them. The process-wide
    // connection to them trusts what this process trusts: the test CA joins it.
    HttpClient::trustInThisProcess(testing::FakeHttpServer::testCaCertificates());
    integrations.offerMultiExecute();
    MCPServerConfig config;
    config.mcpServers["composio"] = MCPServerEntry::remote(integrations.mintSessionURL(), std::nullopt, std::nullopt, true,
                                                           std::nullopt, ComposioProvisioning{"device-user", {}, std::nullopt});
    // The agent lists connected-app tools and their services from the process-wide registry and
    // calls them through the program's own (the same one outside tests).
    testing::runTask(MCPRegistry::shared().bootstrap(config));
    testing::runTask(rig.registry.bootstrap(config));
    ASSERT_TRUE(RuntimeToolRegistry::shared().find(kMultiExecute)) << "the connected apps did not come up";
    // The document look-up ran on an earlier day, so its arguments are known.
    ComposioKnowledge::memory().markExecuted({"GOOGLEDOCS_GET_DOCUMENT_BY_ID"});
  }
  void TearDown() override {
    delegate.reset();
    testing::runTask(MCPRegistry::shared().shutdownAll());
    testing::runTask(rig.registry.shutdownAll());
  }
  static WallTime at(std::string_view iso) { return testing::isoTime(iso); }

  // The model requests of the night run, as sent.
  std::vector<Json> nightRequests() const {
    std::vector<Json> out;
    for (const testing::RecordedRequest& r : api.messageRequests())
      if (isNightRequest(r)) out.push_back(Json::parse(r.body));
    return out;
  }
  static bool isNightRequest(const testing::RecordedRequest& r) { return r.body.find("NIGHT RUN") != std::string::npos; }
  // Moves time `step` seconds at a time (the planning batch's polls), at a pace that leaves the
  // planning's own work room to run, until the delegate's night run has begun: it is running, or
  // it has sent the model its first request. A run that stops after one step can begin and end
  // between two looks on a busy machine, and was then waited for until the time ran out. From
  // then on no time passes: the night run must go on without it.
  bool untilTheNightRunStarts(double step) {
    const auto sent = [&] { return std::ranges::count_if(api.messageRequests(), isNightRequest); };
    const auto sentBefore = sent();
    auto next = std::chrono::steady_clock::now();
    return testing::waitUntil(
        [&] {
          if (delegate->nightRunActive() || sent() > sentBefore) return true;
          if (std::chrono::steady_clock::now() >= next) {
            rig.scheduler.advance(step);
            next = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
          }
          return false;
        },
        std::chrono::seconds(60));
  }
  std::vector<std::string> outcomes(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& r : rig.receiptsOf(kind))
      if (r.detail.count("outcome")) out.push_back(r.detail.at("outcome"));
    return out;
  }
  // What the night has done so far, for a failure's message.
  std::string nightSoFar() const {
    std::string seen = "outcomes:";
    for (const std::string& outcome : outcomes("morning_drafts")) seen += " " + outcome;
    return seen + "; night requests: " + std::to_string(nightRequests().size());
  }
  bool has(const std::vector<std::string>& list, const std::string& value) const {
    return std::find(list.begin(), list.end(), value) != list.end();
  }

  FakeMessagesApi api;
  testing::FakeIntegrationService integrations;
  testing::ShellRig rig;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(NightAndMorningOnX11, TheNightPlansAndBuildsUnattendedAndTheMorningWakeShowsTheCards) {
  // The plan: a flagship for the night, a chore and an insight for the morning.
  api.setResultsBody(FakeMessagesApi::succeededLine(
      "kestro-x", Json::array({card("Q3 review brief", "flagship", "Draft the Q3 review brief from the team's notes."),
                               card("Reply to Dana", "chore", "Reply to Dana about Thursday's venue."),
                               card("Book the dentist", "chore", "Find a dentist slot next week.")})
                      .dump()));
  // The night run: a send (needs a yes: declined unasked), a look-up that finds the built
  // document, then its summary.
  api.queueMessages(FakeMessagesApi::streamed(toolUse("call-send", "GMAIL_SEND_EMAIL")));
  api.queueMessages(FakeMessagesApi::streamed(toolUse("call-get", "GOOGLEDOCS_GET_DOCUMENT_BY_ID")));
  api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart().textBlock(0, {"Drafted the Q3 review brief \u2014 it's in Google Docs."}).end()));
  integrations.queueMultiExecuteResults({std::string("{\"document\":\"Q3 review brief\",\"url\":\"") + kBuiltDoc + "\"}"});

  // 02:00, idle: the runner's first check plans, and the night run takes the flagship.
  rig.scheduler.advance(OvernightDraftRunner::firstCheckSeconds);
  ASSERT_TRUE(untilTheNightRunStarts(1)) << "the night run did not start; " << nightSoFar();
  EXPECT_EQ(api.batchCreations().size(), 1u);
  // From here no time passes: a call that needs a yes must be answered at once.
  ASSERT_TRUE(testing::waitUntil([&] { return has(outcomes("morning_drafts"), "night_shift_built") ||
                                              has(outcomes("morning_drafts"), "night_shift_failed"); },
                                 std::chrono::seconds(60)));
  EXPECT_EQ(outcomes("morning_drafts"), (std::vector<std::string>{"planned", "night_shift_built"}));

  const std::vector<Json> night = nightRequests();
  const auto& excluded = AppDelegate::nightShiftExcludedTools();
  EXPECT_EQ(excluded.size(), 29u);
  for (const char* name : {"send_imessage", "open_app", "take_screenshot", "compose_email", "start_background_task"})
    EXPECT_TRUE(excluded.contains(name)) << name;
  ASSERT_EQ(night.size(), 3u);
  for (const Json& request : night) {
    std::set<std::string> offered;
    for (const Json& tool : request.value("tools", Json::array())) offered.insert(tool.value("name", ""));
    EXPECT_TRUE(offered.contains(kMultiExecute));
    for (const std::string& hidden : excluded) EXPECT_FALSE(offered.contains(hidden)) << hidden;
  }
  // The send never reached the connected app; the look-up did.
  const auto calls = integrations.toolCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].arguments.find("GOOGLEDOCS_GET_DOCUMENT_BY_ID"), std::string::npos);
  // The send was answered as unconfirmed, without a prompt or any time passing.
  const Json& afterSend = night[1]["messages"][night[1]["messages"].size() - 2];
  EXPECT_NE(afterSend.dump().find("it was NOT run"), std::string::npos) << afterSend.dump();

  MorningDraftStore& store = delegate->proactive()->store();
  const std::vector<MorningDraftItem> live = store.liveItems();
  ASSERT_EQ(live.size(), 3u);
  const auto built = std::find_if(live.begin(), live.end(), [](const MorningDraftItem& i) { return i.title == "Q3 review brief"; });
  ASSERT_NE(built, live.end());
  EXPECT_EQ(built->status, MorningDraftItem::Status::ready);
  EXPECT_EQ(built->artifact, std::optional<std::string>(kBuiltDoc));
  // The day is given back.
  EXPECT_FALSE(delegate->nightRunActive());

  // Nothing shows at night.
  ASSERT_NE(delegate->screenShowing(), nullptr);
  DraftSatelliteController& cards = delegate->screenShowing()->draftSatellites();
  EXPECT_EQ(cards.panelCount(), 0u);

  // 07:00: the machine wakes and the cards come out by the notch.
  rig.clock.setNow(at("2026-12-14T07:00:00Z"));
  rig.display->wake();
  ASSERT_TRUE(testing::waitUntil([&] { return has(outcomes("morning_drafts_auto"), "presented"); }));
  EXPECT_EQ(cards.panelCount(), 3u);
  // Two seconds of the cards' arrival, well inside their 45 s stay.
  for (int i = 0; i < 20; ++i) {
    rig.scheduler.advance(0.1);
    testing::processEventsFor(std::chrono::milliseconds(20));
  }
  cards.finishAnimations();
  testing::processEventsFor(std::chrono::milliseconds(500));
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  if (const char* dir = std::getenv("KESTRO_NIGHT_SNAPSHOT_DIR")) {
    QDir().mkpath(dir);
    screen.save(QString(dir) + "/morning-cards.png");
    const QRect row(900, 20, 200, 80);  // the cards' row right of the screen's centre
    screen.copy(row).scaled(row.size() * 4).save(QString(dir) + "/morning-cards-row.png");
  }
  // Each card is drawn where it was placed: not the bare desktop's colour.
  for (const MorningDraftItem& item : live) {
    const std::optional<Rect> frame = cards.targetFrame(item.id);
    ASSERT_TRUE(frame.has_value()) << item.title;
    const QColor middle = screen.pixelColor(int(frame->x + frame->width / 2), int(frame->y + frame->height / 2));
    EXPECT_NE(middle, screen.pixelColor(5, screen.height() - 5)) << item.title;
  }

  // The screen goes dark; "Morning drafts…" from the tray lists them instead, the built one first.
  rig.display->setDark(true);
  ASSERT_NE(delegate->statusMenu(), nullptr);
  QAction* command = delegate->statusMenu()->action("Morning drafts\u2026");
  ASSERT_NE(command, nullptr);
  command->trigger();
  rig.scheduler.advance(0.2);
  ASSERT_FALSE(rig.alerts->alerts.empty());
  EXPECT_EQ(rig.alerts->alerts.back().message, "Kestro lined up 3 things for you");
  EXPECT_EQ(rig.alerts->alerts.back().informative.rfind("\u2705 Q3 review brief\n", 0), 0u)
      << rig.alerts->alerts.back().informative;
  ASSERT_FALSE(rig.alerts->choices.empty());
  EXPECT_EQ(rig.alerts->choices.back().buttons.front(), "Open \u201cQ3 review brief\u201d");

  // The next night: a run whose first step costs more than the night allows stops there, and its
  // card keeps the reason for the morning.
  rig.display->setDark(false);
  api.setResultsBody(FakeMessagesApi::succeededLine(
      "kestro-x", Json::array({card("Launch checklist", "flagship", "Write the launch checklist for the beta."),
                               card("Water the ferns", "chore", "Remind me to water the ferns.")})
                      .dump()));
  api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart(400000).toolUseBlock(0, "call-send-2", kMultiExecute,
                                                    {R"({"tools":[{"tool_slug":"GMAIL_SEND_EMAIL","arguments":{}}]})"})
          .messageDelta("tool_use").messageStop()));
  const std::size_t requestsBefore = nightRequests().size();
  rig.scheduler.advance(18 * 3600.0 + 10 * 60);  // 01:10 the next day
  ASSERT_TRUE(untilTheNightRunStarts(5)) << "the second night's run did not start; " << nightSoFar();
  ASSERT_TRUE(testing::waitUntil([&] { return outcomes("morning_drafts").size() == 4; }, std::chrono::seconds(60)));
  EXPECT_EQ(outcomes("morning_drafts").back(), "night_shift_failed");
  EXPECT_EQ(nightRequests().size(), requestsBefore + 1);  // stopped after its first step
  std::optional<MorningDraftItem> stopped;
  for (const MorningDraftItem& item : store.liveItems())
    if (item.title == "Launch checklist") stopped = item;
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->status, MorningDraftItem::Status::failed);
  // The night's cap, not the day's.
  EXPECT_EQ(stopped->failureNote.value_or(""),
            "I paused before finishing \u2014 this task reached its $0.30 budget. Say continue and I'll pick up where "
            "I left off.");
  EXPECT_DOUBLE_EQ(delegate->appSettings().nightShiftBudgetUSD(), 0.3);
  EXPECT_DOUBLE_EQ(delegate->appSettings().runBudgetUSD(), 1.0);
}

}  // namespace
}  // namespace kestro

#include "app/testing/desktop_test_support.h"

void kestro::testing::paintDesktopBackground(unsigned long rgb) {
  XDesktop desktop;
  if (desktop.isOpen()) desktop.paintBackground(rgb);
}
