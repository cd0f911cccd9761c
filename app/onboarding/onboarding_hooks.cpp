/*
 * Joins the walkthrough model to the services by filling in callbacks, one group per service, each
 * behind a test that what it needs is there. Gestures and spoken replies flow into the model
 * through weak pointers; tours, checks and clean-up flow out when the model calls its hooks. The
 * lambdas copy what they use out of the services struct, so the struct itself need not outlive the
 * call.
 */
#include "app/onboarding/onboarding_hooks.h"

#include <QPointer>

#include <QCoro/QCoroTask>

#include "app/guides/guide_overlay_controller.h"
#include "app/guides/mouse_guide.h"
#include "app/hud/hud_session.h"
#include "app/onboarding/onboarding_model.h"
#include "app/settings/app_settings.h"
#include "app/voice/tap_wake_monitor.h"
#include "app/voice/wake_speech_coordinator.h"

namespace kestro::OnboardingHooks {

namespace {

// A coroutine with by-value parameters: its frame keeps the rectangle and the completion alive
// while the guide moves the pointer.
QCoro::Task<> pointThenComplete(guides::MouseGuide* guide, Rect rect, std::function<void()> completion) {
  co_await guide->point(rect);
  completion();
}

}  // namespace

void install(OnboardingModel& model, const Services& s) {
  QPointer<OnboardingModel> weak(&model);

  if (TapWakeMonitor* monitor = s.monitor) {
    monitor->onGestureObserved = [weak](WakeGesture gesture) {
      if (weak) weak->noteGesture(gesture);
    };
    // Replaces the start-up's question; it stays after the window closes, when the model's step
    // is no longer a practice step. A practice page nobody sees holds no gesture back.
    monitor->actionsSuppressed = [weak, resolved = s.authenticationResolved] {
      // Asked before the model is looked at, so an unresolved account holds gestures back even
      // after the model is gone.
      if (!resolved || !resolved()) return true;
      if (!weak) return false;
      return weak->isSeen() && OnboardingFlow::isGestureStep(weak->step());
    };
    model.onAccessibilityGranted = [monitor] { monitor->restart(std::nullopt); };
  }

  if (WakeSpeechCoordinator* coordinator = s.coordinator)
    model.requestSpeechAuthorization = [coordinator] { coordinator->start(true); };

  if (s.guideOverlay && s.mouseGuide && s.statusItemScreenFrame) {
    model.runSettingsTour = [overlay = s.guideOverlay, guide = s.mouseGuide, frame = s.statusItemScreenFrame,
                             context = &model](std::function<void()> completion) {
      const std::optional<Rect> item = frame();
      // Without a tray rectangle there is nothing to ring, but the completion still runs so that
      // the caller is not left waiting.
      if (!item) {
        completion();
        return;
      }
      overlay->highlight(*item, std::string(kTourNote), kTourSeconds, guides::GuideOverlayController::Style::Ring);
      // Whatever the guide answers (it refuses while another motion runs or a button is held).
      QCoro::connect(pointThenComplete(guide, *item, std::move(completion)), context, [] {});
    };
  }

  if (s.authenticationResolved && s.liveVoiceAccess) {
    model.liveHelloAccessCheck = [resolved = s.authenticationResolved, access = s.liveVoiceAccess,
                                  settings = QPointer<AppSettings>(s.settings)] {
      if (!resolved()) return false;
      if (settings && settings->micMuted()) return false;
      return access();
    };
  }

  if (s.pointSwarm && s.scheduler) {
    model.runDrawDemo = [point = s.pointSwarm, scheduler = s.scheduler](Rect rect, std::function<void()> completion) {
      point(rect, std::string(kDrawNote), kDrawSeconds, "ring");
      // Counted from the same moment as the 4.5 s ring, so the completion comes about a second
      // after the ring's time is up.
      scheduler->after(kDrawCompletionSeconds, std::move(completion));
    };
  }

  if (HudSession* session = s.session) {
    QPointer<HudSession> weakSession(session);
    model.onSayHelloEnded = [weakSession, running = s.liveVoiceRunning, stop = s.stopLiveVoice] {
      if (!running || !running()) return;
      if (stop) stop();
      // The conversation is stopped before this test, so it ends even when the session is already
      // gone.
      if (!weakSession) return;
      weakSession->endSession(true);
      weakSession->setHudVisible(false);
      weakSession->setHudSuppressedByUser(true);
      weakSession->cancelHudLinger();
    };
    QObject::connect(session, &HudSession::stateChanged, &model, [weak, weakSession] {
      if (weak && weakSession && weakSession->state() == HUDState::speaking) weak->noteLiveReplySpoken();
    });
  }
}

}  // namespace kestro::OnboardingHooks
