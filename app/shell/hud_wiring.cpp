// The notch panel kept truthful: the command listener follows the session, one rule presents
// and dismisses the panel, the panel follows the screen the user works on, and a pass every 2
// seconds repairs what drifted (a live conversation with no panel, a dead one still shown, a
// panel the window system dropped).

#include <QPointer>

#include "app/hud/floating_hud_controller.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/shell/app_delegate.h"
#include "app/shell/hud_presentation.h"
#include "app/voice/wake_speech_coordinator.h"
#include "platform/screens.h"
#include "platform/workspace.h"

namespace kestro {

// Step 19: the listener starts and stops with the session's (active, state) pair.
void AppDelegate::wireCommandListening() { wake_->followSession(); }

// Step 20.
void AppDelegate::wirePresentation() {
  QPointer<AppDelegate> self(this);
  presentation_ = std::make_unique<HUDPresentationFollower>(session(), *settings_, [self](bool presented) {
    if (self) self->deliverPresentation(presented);
  });
}

void AppDelegate::deliverPresentation(bool presented) {
  hud_->setPresented(presented, true);
  setHUDScreenFollowActive(presented);
}

bool AppDelegate::hudCurrentlyShown() const { return presentation_ && presentation_->current(); }

void AppDelegate::setHUDScreenFollowActive(bool active) {
  hudScreenFollowTimer_.cancel();
  hudScreenFollowTimer_ = {};
  if (!active) return;
  hud_->reanchorToActiveScreenIfNeeded(false);
  QPointer<AppDelegate> self(this);
  hudScreenFollowTimer_ = services_.scheduler.every(0.4, [self] {
    if (self) self->hud_->reanchorToActiveScreenIfNeeded(true);
  });
}

void AppDelegate::debounce(ScheduledWork& work, double seconds, std::function<void()> fn) {
  work.cancel();
  work = services_.scheduler.after(seconds, std::move(fn));
}

// Step 21: an application activated, the screens changed, another desktop: re-anchor once the
// burst has been quiet.
void AppDelegate::wireHUDScreenFollow() {
  QPointer<AppDelegate> self(this);
  auto reanchor = [self](bool animated) {
    return [self, animated] {
      if (self) self->hud_->reanchorToActiveScreenIfNeeded(animated);
    };
  };
  connect(services_.platform.workspace.get(), &platform::Workspace::applicationActivated, this,
          [this, reanchor] { debounce(activationDebounce_, 0.12, reanchor(true)); });
  connect(services_.platform.screens.get(), &platform::Screens::changed, this,
          [this, reanchor] { debounce(screensDebounce_, 0.15, reanchor(false)); });
  connect(services_.platform.workspace.get(), &platform::Workspace::desktopSwitched, this,
          [this, reanchor] { debounce(desktopDebounce_, 0.12, reanchor(true)); });
}

// Step 26.
void AppDelegate::startReconciler() {
  QPointer<AppDelegate> self(this);
  hudTruthTimer_ = services_.scheduler.every(2.0, [self] {
    if (self) self->reconcileHUDTruth();
  });
}

void AppDelegate::reconcileHUDTruth() {
  SessionModel& s = session();
  auto log = [this](const std::string& line) {
    if (services_.systemLog) services_.systemLog(line);
  };
  if (realtimeVoice_) {
    if (realtimeVoice_->isRunning()) {
      if (!s.hudVisible() && !s.hudSuppressedByUser()) {
        log("[Kestro][hud] reconciler: live session with no HUD \u2014 surfacing it");
        s.setRealtimeSessionLive(true);
        s.setHudVisible(true);
      }
    } else if (s.realtimeSessionLive()) {
      log("[Kestro][hud] reconciler: dead session left realtime UI pinned \u2014 clearing");
      s.setRealtimeSessionLive(false);
      if (!s.activeSession()) {
        s.setState(HUDState::idle);
        s.reconcileSessionIdleTimer();
      }
    }
  }
  const bool wanted = presentation_ ? presentation_->current() : false;
  if (wanted && !hud_->isOnScreen()) {
    if (!wasRepresentingHUD_) {
      log("[Kestro][hud] reconciler: HUD should be up but the panel isn't \u2014 re-presenting");
      wasRepresentingHUD_ = true;
    }
    hud_->setPresented(true, false);
  } else {
    wasRepresentingHUD_ = false;
  }
}

}  // namespace kestro
