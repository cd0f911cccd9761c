// The permission probe, requester, panes and prompt memory over scripted peers, and the check
// before screen and accessibility tools, alone and through the conversation session.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/onboarding/onboarding_test_rig.h"
#include "app/onboarding/permission_pane.h"
#include "app/onboarding/permission_preflight.h"
#include "app/onboarding/permission_probe.h"
#include "app/onboarding/permission_requester.h"
#include "app/session/session_test_support.h"
#include "app/testing/fake_program.h"
#include "core/onboarding/preflight_rules.h"

namespace kestro {
namespace {

using testing::OnboardingRig;
using State = PermissionState;
using Authorization = LocationSharingControl::Authorization;

// Seeded with one known name and one unknown, the memory reports only speech, so an unreadable
// entry is dropped instead of spoiling the rest. Noting a kind that is not there yet rewrites the
// stored array, and noting one that is already there does nothing.
TEST(PermissionPromptMemory, ReadsKnownKindsAndWritesSortedOnlyWhenNew) {
  OnboardingRig rig;
  rig.defaults.setArray("Kestro.onboardingPromptedPermissions", nlohmann::json::array({"speech", "bogus"}));
  PermissionPromptMemory memory(rig.defaults);
  EXPECT_EQ(memory.fired(), std::set<PermissionKind>{PermissionKind::speech});
  int writes = 0;
  // The observer is attached after the array was seeded, so the count covers only the writes that
  // note() makes.
  rig.defaults.addObserver([&](const std::string&) { ++writes; });
  memory.note(PermissionKind::screenRecording);
  memory.note(PermissionKind::accessibility);
  // Screen recording was noted before accessibility, yet the stored names come out in alphabetical
  // order, and the unknown "bogus" is gone from the rewritten array.
  EXPECT_EQ(*rig.defaults.arrayValue("Kestro.onboardingPromptedPermissions"),
            nlohmann::json::array({"accessibility", "screenRecording", "speech"}));
  EXPECT_EQ(writes, 2);
  // A repeated kind must not write, otherwise observers of the defaults would be notified although
  // nothing changed.
  memory.note(PermissionKind::accessibility);
  EXPECT_EQ(writes, 2);
}

// The probe combines two sources: a denied reading counts as denied only once the prompt memory
// holds the kind, and location is read from its own provider instead of the permission readings.
TEST(PermissionProbe, ReadsEachKindWithThePromptMemoryAndTheLocationProvider) {
  OnboardingRig rig;
  PermissionProbe probe(rig.services);
  rig.permissions.set(PermissionKind::accessibility, State::denied, "The accessibility bus isn't answering.");
  // The platform already says denied, but nothing was asked yet, so the state is notDetermined;
  // after the note below, the same reading becomes denied. A granted reading needs no such
  // history.
  EXPECT_EQ(probe.state(PermissionKind::accessibility), State::notDetermined);
  PermissionPromptMemory(rig.defaults).note(PermissionKind::accessibility);
  EXPECT_EQ(probe.state(PermissionKind::accessibility), State::denied);
  EXPECT_EQ(probe.hint(PermissionKind::accessibility), "The accessibility bus isn't answering.");
  rig.permissions.set(PermissionKind::accessibility, State::granted);
  EXPECT_EQ(probe.state(PermissionKind::accessibility), State::granted);

  // Each of the provider's four answers maps to one state, with deniedOrRestricted folding into
  // denied.
  for (auto [answer, state] : {std::pair{Authorization::authorized, State::granted},
                               std::pair{Authorization::notDetermined, State::notDetermined},
                               std::pair{Authorization::deniedOrRestricted, State::denied},
                               std::pair{Authorization::unavailable, State::unavailable}}) {
    rig.location.authorizationAnswer = answer;
    EXPECT_EQ(probe.state(PermissionKind::location), state);
  }
  // Without a sound settings program there is nothing to open for the microphone, so the button
  // falls back to a fresh check.
  rig.permissions.edit().soundSettings.reset();
  EXPECT_EQ(probe.callToAction(PermissionKind::microphone, false).title, "Check again");
}

// One requester serves all the kinds in turn, and the prompt memory is compared at the end, so the
// order of the calls matters to the counts in between.
TEST(PermissionRequester, EachKindAsksItsOwnWay) {
  OnboardingRig rig;
  PermissionRequester requester(rig.services);
  int hook = 0;
  // A hook passed for speech replaces the recognizer's own authorization request: the hook ran
  // once and the recognizer was not asked. With no hook, the next call reaches the recognizer.
  requester.requestFromSystem(PermissionKind::speech, &rig.settings, [&] { ++hook; });
  EXPECT_EQ(hook, 1);
  EXPECT_EQ(rig.recognizer.authorizationRequests(), 0);
  requester.requestFromSystem(PermissionKind::speech, &rig.settings, nullptr);
  EXPECT_EQ(rig.recognizer.authorizationRequests(), 1);

  // Kestro does not switch the desktop's assistive technologies on: asked for accessibility,
  // nothing but the prompt memory changes.
  const int refreshes = rig.permissions.refreshes();
  requester.requestFromSystem(PermissionKind::accessibility, nullptr, nullptr);
  EXPECT_EQ(rig.permissions.refreshes(), refreshes);

  // While location is undetermined, the request enables the provider and asks once. No settings
  // object is passed, so sharing cannot be switched on and must stay off.
  rig.location.authorizationAnswer = Authorization::notDetermined;
  requester.requestFromSystem(PermissionKind::location, nullptr, nullptr);
  EXPECT_TRUE(rig.location.enabled);
  EXPECT_EQ(rig.location.asks, 1);
  EXPECT_FALSE(rig.settings.shareLocationEnabled());
  // With access already authorized and settings at hand, the same request turns sharing on and
  // starts the provider.
  rig.location.authorizationAnswer = Authorization::authorized;
  requester.requestFromSystem(PermissionKind::location, &rig.settings, nullptr);
  EXPECT_TRUE(rig.settings.shareLocationEnabled());
  EXPECT_EQ(rig.location.starts, 1);

  // Every request above left its kind in the memory, whether it ran a hook, had null settings or
  // changed nothing else. The microphone is absent because it was never requested.
  requester.requestFromSystem(PermissionKind::screenRecording, nullptr, nullptr);
  EXPECT_EQ(PermissionPromptMemory(rig.defaults).fired(),
            (std::set<PermissionKind>{PermissionKind::speech, PermissionKind::accessibility, PermissionKind::location,
                                      PermissionKind::screenRecording}));
}

// open() tells whether something was opened. Of the five kinds, only the microphone starts a
// settings program, and location leads to Kestro's own settings, so exactly one panel and one
// settings opening are counted.
TEST(PermissionPane, OpensTheKindsSettingsProgramOrKestrosSettings) {
  OnboardingRig rig;
  EXPECT_TRUE(PermissionPane(PermissionKind::microphone, rig.services).open());
  // No settings program holds the assistive technologies' switch.
  EXPECT_FALSE(PermissionPane(PermissionKind::accessibility, rig.services).open());
  EXPECT_FALSE(PermissionPane(PermissionKind::speech, rig.services).open());
  EXPECT_FALSE(PermissionPane(PermissionKind::screenRecording, rig.services).open());
  EXPECT_TRUE(PermissionPane(PermissionKind::location, rig.services).open());
  ASSERT_EQ(rig.workspace.openedPanels().size(), 1u);
  EXPECT_EQ(rig.workspace.openedPanels()[0].arguments, std::vector<std::string>{"sound"});
  EXPECT_EQ(rig.kestroSettingsOpened, 1);
}

// The real detached start of a settings program, counted.
class CountingWorkspace final : public platform::Workspace {
 public:
  std::optional<platform::RunningApplication> frontmostApplication() override { return std::nullopt; }
  // Counts the attempt, then hands over to the base class, so the fake program really runs and can
  // record its arguments.
  bool openSettingsPanel(const platform::SettingsPanel& panel) override {
    ++opened;
    return Workspace::openSettingsPanel(panel);
  }
  int opened = 0;
};

// Joins a preflight to simulated permissions, a hand-moved clock and a fake settings program.
// Members are built in declaration order, so home must stay above the fakes that use its path, and
// preflight below the three objects it is given.
class PermissionPreflightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    std::filesystem::create_directories(home.path() / "bin");
    // The panel holds the full path of the fake, so the tests start this script and not a settings
    // program installed on the machine.
    center = fakes.write("gnome-control-center", "exit 0").toStdString();
    permissions.edit().accessibilitySettings = platform::SettingsPanel{center, {"universal-access"}};
  }
  // Sets both halves of a miss: the denied state, and the block that selects which message the
  // refusal carries.
  void missAccessibility(platform::AccessibilityBlock block) {
    permissions.set(PermissionKind::accessibility, State::denied);
    permissions.edit().accessibilityBlock = block;
  }

  testing::TempHome home;
  testing::FakePrograms fakes{home.path() / "bin"};
  std::string center;
  platform::SimPermissions permissions;
  CountingWorkspace workspace;
  ManualClock clock;
  PermissionPreflight preflight{permissions, workspace, clock};
};

// The refusal is returned on every check, and only the opening of the program is limited. With
// openings counted from 0 s, the check at 299 s opens nothing and the one at 300 s opens the
// program again.
TEST_F(PermissionPreflightTest, TheFirstMissOpensTheProgramThenOnceEvery300Seconds) {
  missAccessibility(platform::AccessibilityBlock::noX11Input);
  const PermissionRefusal noX11{PreflightRules::kNoX11Message, "accessibility_not_granted"};
  EXPECT_EQ(preflight.check("screen_act"), noX11);
  EXPECT_EQ(workspace.opened, 1);
  // The program starts detached, so its recorded arguments may appear only after check() has
  // returned and have to be waited for.
  EXPECT_TRUE(testing::waitUntil([&] { return fakes.recordedArguments() == std::vector<std::string>{"universal-access"}; }));
  clock.advanceSeconds(299);
  EXPECT_EQ(preflight.check("press_key"), noX11);
  EXPECT_EQ(workspace.opened, 1);
  clock.advanceSeconds(1);
  // The block changes between two checks, and the message follows the current one instead of
  // repeating the first.
  missAccessibility(platform::AccessibilityBlock::noRegistry);
  EXPECT_EQ(preflight.check("type_into_doc"),
            (PermissionRefusal{PreflightRules::kNoRegistryMessage, "accessibility_not_granted"}));
  EXPECT_EQ(workspace.opened, 2);
}

// The first refusal, for accessibility, opens the program at 0 s. The screenshot is refused for a
// different permission at 100 s, but as both kinds share one 300-second limit, the count stays at
// 1.
TEST_F(PermissionPreflightTest, BothKindsShareTheGateAndEachToolNeedsOnlyItsOwn) {
  missAccessibility(platform::AccessibilityBlock::noRegistry);
  permissions.set(PermissionKind::screenRecording, State::denied, "This is a Wayland session.");
  ASSERT_TRUE(preflight.check("point_at_element"));
  EXPECT_EQ(workspace.opened, 1);
  clock.advanceSeconds(100);
  EXPECT_EQ(preflight.check("take_screenshot"),
            (PermissionRefusal{PreflightRules::kScreenshotMessage, "screen_recording_not_granted"}));
  EXPECT_EQ(workspace.opened, 1);

  // Capture with accessibility missing: the screenshot passes; assistive technologies switched
  // off alone refuse nothing.
  permissions.set(PermissionKind::screenRecording, State::granted);
  EXPECT_FALSE(preflight.check("take_screenshot"));
  // The state is still denied here; with the block at none, that alone no longer refuses the tool.
  permissions.edit().accessibilityBlock = platform::AccessibilityBlock::none;
  EXPECT_FALSE(preflight.check("screen_snapshot"));

  // Other names pass without a look at the permissions.
  missAccessibility(platform::AccessibilityBlock::noX11Input);
  // An unchanged read count shows that the name is checked first. The capitalised name also shows
  // that matching is case-sensitive.
  const int reads = permissions.reads();
  EXPECT_FALSE(preflight.check("Screen_Snapshot"));
  EXPECT_FALSE(preflight.check("open_app"));
  EXPECT_EQ(permissions.reads(), reads);
}

// Runs a refusal through a whole turn: the model's reply asks for a tool, the hook refuses it, and
// the session ends in the error state.
TEST_F(PermissionPreflightTest, TheSessionRefusesTheToolAndRecordsTheOutcome) {
  missAccessibility(platform::AccessibilityBlock::noX11Input);
  testing::SessionRig r(false);
  SessionServices s = r.services();
  // The hook has to be in place before the services are moved into the session.
  s.permissionPreflight = preflight.hook();
  r.session = std::make_unique<SessionModel>(std::move(s), &r.narrator);
  r.settings.setEagerActions(true);
  r.ask("click the OK button");
  r.answer(testing::replyTools({"screen_act"}));
  ASSERT_TRUE(r.settle([&] { return r.session->state() == HUDState::error; }));
  // No recorded run means the check came before the tool, not after it.
  EXPECT_TRUE(r.tools.runs.empty());
  const auto receipt = std::find_if(r.receipts.begin(), r.receipts.end(),
                                    [](const testing::Receipt& x) { return x.kind == "tool_call"; });
  // Asserted, so that a missing receipt stops the test before the end iterator is dereferenced.
  ASSERT_NE(receipt, r.receipts.end());
  // The refusal's two parts go to different places: the short code into the receipt's outcome, the
  // sentence into the session's last error.
  EXPECT_EQ(receipt->detail.at("outcome"), "accessibility_not_granted");
  EXPECT_EQ(r.session->lastError(), PreflightRules::kNoX11Message);
}

}  // namespace
}  // namespace kestro
