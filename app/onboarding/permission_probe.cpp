/*
 * Answers questions about permissions from the snapshot fetched at each call, without storing the
 * answers. Two states need more than the snapshot: accessibility also consults memory_, and
 * location is asked of its own service. callToAction gathers the separate answers and leaves the
 * choice to PermissionFlow.
 */
#include "app/onboarding/permission_probe.h"

#include "app/settings/settings_services.h"
#include "platform/permissions.h"

namespace kestro {

PermissionProbe::PermissionProbe(const PermissionServices& services)
    : services_(services), memory_(services.defaults) {}

PermissionState PermissionProbe::state(PermissionKind kind) const {
  const platform::PermissionSnapshot& s = services_.permissions.snapshot();
  switch (kind) {
    case PermissionKind::microphone: return s.microphone.state;
    case PermissionKind::speech: return s.speech.state;
    case PermissionKind::accessibility:
      // A grant wins over memory. Otherwise the snapshot's own state is not passed on: a snapshot
      // that says denied still gives notDetermined while fired() lacks this kind, and denied once
      // it holds it.
      if (s.accessibility.state == PermissionState::granted) return PermissionState::granted;
      return memory_.fired().count(PermissionKind::accessibility) ? PermissionState::denied
                                                                   : PermissionState::notDetermined;
    case PermissionKind::screenRecording: return s.screenRecording.state;
    case PermissionKind::location:
      // A missing service counts as denied; unavailable is reported only when the service says so
      // itself.
      if (!services_.location) return PermissionState::denied;
      switch (services_.location->authorization()) {
        case LocationSharingControl::Authorization::authorized: return PermissionState::granted;
        case LocationSharingControl::Authorization::notDetermined: return PermissionState::notDetermined;
        case LocationSharingControl::Authorization::deniedOrRestricted: return PermissionState::denied;
        case LocationSharingControl::Authorization::unavailable: return PermissionState::unavailable;
      }
      return PermissionState::denied;
  }
  return PermissionState::denied;
}

std::optional<std::string> PermissionProbe::hint(PermissionKind kind) const {
  const platform::PermissionSnapshot& s = services_.permissions.snapshot();
  switch (kind) {
    case PermissionKind::microphone: return s.microphone.hint;
    case PermissionKind::speech: return s.speech.hint;
    case PermissionKind::accessibility: return s.accessibility.hint;
    case PermissionKind::screenRecording: return s.screenRecording.hint;
    case PermissionKind::location: return std::nullopt;
  }
  return std::nullopt;
}

// Only the microphone can give true, matching PermissionPane::open, which launches a desktop
// program for that kind alone.
bool PermissionProbe::settingsProgramInstalled(PermissionKind kind) const {
  const platform::PermissionSnapshot& s = services_.permissions.snapshot();
  switch (kind) {
    case PermissionKind::microphone: return s.soundSettings.has_value();
    default: return false;
  }
}

AccessibilityStatus PermissionProbe::accessibilityStatus() const {
  return accessibilityStatusOf(services_.permissions.snapshot());
}

AccessibilityStatus PermissionProbe::accessibilityStatusOf(const platform::PermissionSnapshot& s) {
  // The grant is tested first, so a block reported beside it is ignored: granted with noRegistry
  // gives on. Not granted and with no block, the result is switchedOff.
  if (s.accessibility.state == PermissionState::granted) return AccessibilityStatus::on;
  switch (s.accessibilityBlock) {
    case platform::AccessibilityBlock::noX11Input: return AccessibilityStatus::noX11Input;
    case platform::AccessibilityBlock::noRegistry: return AccessibilityStatus::notAnswering;
    case platform::AccessibilityBlock::none: break;
  }
  return AccessibilityStatus::switchedOff;
}

// The accessibility status is passed for every kind, while promptAvailable has to come from the
// caller because nothing here works it out.
PermissionCallToAction PermissionProbe::callToAction(PermissionKind kind, bool promptAvailable) const {
  return PermissionFlow::callToAction(kind, promptAvailable, settingsProgramInstalled(kind), hint(kind),
                                      accessibilityStatus());
}

}  // namespace kestro
