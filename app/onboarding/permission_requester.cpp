/*
 * Fires the request for one kind and returns without reporting an outcome. The kind goes into the
 * prompt memory, then a switch hands it to the matching service. Answers passed to the microphone
 * and speech callbacks are dropped, so callers learn the result by probing the state again later.
 */
#include "app/onboarding/permission_requester.h"

#include "app/settings/app_settings.h"
#include "app/settings/settings_services.h"
#include "app/voice/mic_permission.h"
#include "platform/permissions.h"
#include "platform/speech_recognizer.h"

namespace kestro {

PermissionRequester::PermissionRequester(const PermissionServices& services)
    : services_(services), memory_(services.defaults) {}

void PermissionRequester::requestFromSystem(PermissionKind kind, AppSettings* settings,
                                            const std::function<void()>& speechRequest) {
  // Noted even for the kinds that ask nothing below: the note is what makes a missing
  // accessibility read as denied instead of notDetermined.
  memory_.note(kind);
  switch (kind) {
    case PermissionKind::microphone:
      if (services_.microphone) services_.microphone->requestIfNeeded([](bool) {});
      services_.permissions.refresh();
      break;
    case PermissionKind::speech:
      if (speechRequest) {
        speechRequest();
      } else if (services_.recognizer) {
        services_.recognizer->requestAuthorization([](platform::SpeechAuthorization) {});
      }
      break;
    // Nothing within a session gives screen viewing, and the desktop's assistive technologies
    // are the user's to switch on.
    case PermissionKind::accessibility:
    case PermissionKind::screenRecording: break;
    case PermissionKind::location: {
      if (settings) settings->setShareLocationEnabled(true);
      LocationSharingControl* location = services_.location;
      if (!location) break;
      // Runs with or without settings, but needs a provider. Updates start only when already
      // authorised; a refused or unavailable provider stays enabled and is asked nothing.
      location->setEnabled(true);
      switch (location->authorization()) {
        case LocationSharingControl::Authorization::authorized: location->startUpdates(); break;
        case LocationSharingControl::Authorization::notDetermined: location->requestWhenInUseAuthorization(); break;
        case LocationSharingControl::Authorization::deniedOrRestricted:
        case LocationSharingControl::Authorization::unavailable: break;
      }
      break;
    }
  }
}

}  // namespace kestro
