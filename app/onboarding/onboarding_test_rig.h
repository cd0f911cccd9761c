/*
 * Runs the real settings, permission services and onboarding model on simulated platform objects,
 * so a test sets a permission or answer, moves the clock by hand and reads counters of what was
 * requested. The rig owns the whole set and waits in its constructor for the keychain load; models
 * from `makeModel` borrow its members and report back through its counters.
 */
#pragma once
// Shared by the walkthrough's and the permission list's tests (header only): temporary
// preferences, a settings model whose start-up secret read has landed, a manual clock and
// scheduler, scriptable permissions, workspace, location, microphone and recogniser, and the
// permission services over them.

#include <gtest/gtest.h>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/permission_services.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/settings_services.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "app/voice/mic_permission.h"
#include "platform/sim/memory_secret_store.h"
#include "platform/sim/sim_permissions.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_speech_recognizer.h"
#include "platform/sim/sim_system_audio.h"
#include "platform/sim/sim_workspace.h"

namespace kestro::testing {

// Requests are only counted: `authorization()` keeps returning `authorizationAnswer` until the
// test changes it, so asking grants nothing by itself.
class FakeLocationSharing final : public LocationSharingControl {
 public:
  Authorization authorizationAnswer = Authorization::notDetermined;
  bool enabled = false;
  int starts = 0, asks = 0;
  void stop() override { enabled = false; }
  void setEnabled(bool e) override { enabled = e; }
  Authorization authorization() const override { return authorizationAnswer; }
  void startUpdates() override { ++starts; }
  void requestWhenInUseAuthorization() override { ++asks; }
};

struct OnboardingRig {
  OnboardingRig() {
    // Seeded from the current state, so a load that finished before the connect below does not
    // leave the wait hanging.
    bool loaded = settings.isKeychainLoaded();
    auto connection = QObject::connect(&settings, &AppSettings::keychainLoaded, [&] { loaded = true; });
    EXPECT_TRUE(waitUntil([&] { return loaded; }));
    // The lambda refers to the local `loaded`, so it must not stay connected once the constructor
    // returns.
    QObject::disconnect(connection);
  }

  // The callbacks capture the rig, so the model must be destroyed first. `relaunchStarts` is read
  // at each relaunch and may be changed later.
  std::unique_ptr<OnboardingModel> makeModel() {
    return std::make_unique<OnboardingModel>(
        OnboardingModel::Services{services, scheduler, [this] { ++relaunches; return relaunchStarts; }}, &settings,
        [this] { ++settingsOpened; }, [this] { ++finishes; });
  }

  // Declared first because members are built in order: the application object comes before the
  // QObjects below, and `settings` and `services` need members above them.
  bool app = (ensureCoreApplication(), true);
  TempHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  ManualClock clock;
  ManualScheduler scheduler{clock};
  AppSettings settings{defaults, keychain, clock};
  platform::SimPermissions permissions;
  platform::SimWorkspace workspace;
  platform::SimScreens screens;
  FakeLocationSharing location;
  platform::SimSystemAudio audio;
  MicPermission microphone{audio};
  platform::SimSpeechRecognizer recognizer;
  int kestroSettingsOpened = 0;
  PermissionServices services{permissions, defaults, workspace, &location, &microphone, &recognizer,
                              [this] { ++kestroSettingsOpened; }};
  int settingsOpened = 0;
  int finishes = 0;
  int relaunches = 0;
  bool relaunchStarts = true;
};

}  // namespace kestro::testing
