#pragma once
// What the permission probe, requester and panes stand on: the desktop's readings, the prompt
// memory's preferences, the workspace that starts settings programs, and the application's
// location provider, microphone check, speech recogniser and Settings window. The application
// delegate makes one for the life of the process; the walkthrough and the settings window's
// permission list are built over it. An absent service is skipped (its kind reads as missing,
// its request does nothing).

#include <functional>

namespace kestro {

class LocationSharingControl;
class MicPermission;
class UserDefaults;

namespace platform {
class Permissions;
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
};

}  // namespace kestro
