// The setup walkthrough at launch: a new window per showing, over the permission services made
// with the assistant's, with the running application's hooks (the wake monitor, the speech
// coordinator, the tray tour, the swarm and the session). The sign-in decision opens it when
// "Kestro.onboardingVersion" is below 4; the tray menu's "Setup walkthrough…" opens it again, or
// brings back the one still open (minimised, say) on the page it was on.

#include <QPointer>

#include "app/hud/dovori_swarm_controller.h"
#include "app/onboarding/onboarding_hooks.h"
#include "app/onboarding/onboarding_window_controller.h"
#include "app/onboarding/permission_services.h"
#include "app/session/session_model.h"
#include "app/shell/app_delegate.h"
#include "app/shell/screen_showing.h"
#include "app/system/install_location.h"
#include "app/voice/tap_wake_monitor.h"

namespace kestro {

void AppDelegate::openWalkthrough() {
  if (onboarding_ && onboarding_->isOpen()) {
    onboarding_->showWindow();
    return;
  }
  SessionModel& s = session();  // builds the services the walkthrough stands on
  QPointer<AppDelegate> self(this);
  onboarding_ = std::make_unique<OnboardingWindowController>(
      OnboardingWindowController::Services{
          {*permissionServices_, services_.scheduler,
           [terminate = services_.terminate] { return AppRelauncher::relaunch(terminate); }},
          *services_.platform.screens},
      settings_.get(), [self] {
        if (self) self->openSettings();
      });

  OnboardingHooks::Services hooks;
  hooks.scheduler = &services_.scheduler;
  hooks.monitor = tapWake_.get();
  hooks.coordinator = wake_.get();
  hooks.guideOverlay = guideOverlay_.get();
  hooks.mouseGuide = mouseGuide_.get();
  if (screenShowing_) {
    hooks.pointSwarm = [self](const Rect& rect, const std::optional<std::string>& note, double seconds,
                              const std::string& style) {
      if (self && self->screenShowing_) self->screenShowing_->swarm().point(rect, note, seconds, style);
    };
  }
  hooks.session = &s;
  hooks.settings = settings_.get();
  hooks.authenticationResolved = [self] { return self && self->authenticationResolved_; };
  hooks.liveVoiceAccess = [self] { return self && self->hasRealtimeVoiceAccess(); };
  hooks.statusItemScreenFrame = [self]() -> std::optional<Rect> {
    return self ? self->statusItemScreenFrame() : std::nullopt;
  };
  hooks.liveVoiceRunning = [self] { return self && self->realtimeVoice_ && self->realtimeVoice_->isRunning(); };
  hooks.stopLiveVoice = [self] {
    if (self && self->realtimeVoice_) self->realtimeVoice_->stop();
  };
  OnboardingHooks::install(onboarding_->model(), hooks);
  onboarding_->model().setDesktopReach(desktopReach());
  // The walkthrough hears the gestures first; a locked assistant still answers them.
  if (tapWake_) {
    tapWake_->onGestureObserved = [self, walkthrough = tapWake_->onGestureObserved](WakeGesture gesture) {
      if (walkthrough) walkthrough(gesture);
      if (self) self->gestureObserved(gesture);
    };
  }
  onboarding_->showWindow();
}

}  // namespace kestro
