#pragma once
// What the permission probe, requester and panes stand on: the desktop's readings, the prompt
// memory's preferences, the workspace that starts settings programs, and the application's
// location provider, microphone check, speech recogniser and Settings window. The application
// delegate makes one for the life of the process; the walkthrough and the settings window's
// permission list are built over it. An absent service is skipped (its kind reads as missing,
// its request does nothing).

#include <functional>
#include <vector>

#include "platform/permissions.h"

namespace kestro {

class LocationSharingControl;
class MicPermission;
class UserDefaults;

namespace platform {
class SpeechRecognizer;
class Workspace;
}  // namespace platform

struct PermissionServices {
  platform::Permissions& permissions;
  UserDefaults& defaults;
  platform::Workspace& workspace;
  LocationSharingControl* location = nullptr;
  MicPermission* microphone = nullptr;
  platform::SpeechRecognizer* recognizer = nullptr;
  // Opens (or brings forward) Kestro's Settings: where location sharing is switched on.
  std::function<void()> openKestroSettings;
  // The desktop's own services Kestro goes through where the desktop shows it only its own
  // windows (Wayland), for the permission list.
  std::function<std::vector<platform::DesktopServiceReading>()> desktopServices = platform::desktopServiceReadings;
};

}  // namespace kestro
