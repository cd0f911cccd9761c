#pragma once
// The notch view's tests and snapshots: a settings model on a temporary home, a recording session
// and narrator, a cloud model and a manual scheduler. Only the hud tests include it.

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/hud/dovori_cloud_model.h"
#include "app/hud/floating_hud_controller.h"
#include "app/hud/recording_hud_session.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro::testing {

struct HudSettingsRig {
  bool started = (ensureCoreApplication(), true);
  TempHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  ManualClock clock;
  AppSettings settings{defaults, keychain, clock};
  RecordingHudSession session{settings};
  SettableHudNarrator narrator;
};

}  // namespace kestro::testing
