// The closures through which the services ask the delegate something or ask it to act: the
// session model's spatial context, realtime and settings hooks and the tool router's providers.
// Each holds the delegate weakly and answers its default once the delegate is gone.

#include <QPointer>

#include "app/automation/cursor_trail_monitor.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/shell/app_delegate.h"
#include "app/tools/tool_router.h"

namespace kestro {

namespace {

QCoro::Task<std::optional<SpatialContext>> spatialContextOf(QPointer<AppDelegate> self) {
  if (!self) co_return std::nullopt;
  std::optional<CursorTrailMonitor::SpatialContext> context = self->cursorTrailMonitor().spatialContext(true);
  if (!context) co_return std::nullopt;
  SpatialContext out{context->text, std::nullopt};
  if (context->imagePNG) out.imagePNG = context->imagePNG->toStdString();
  co_return out;
}

}  // namespace

// Steps 12: the session's spatial context and the router's overlay-pointer and sketch-trace
// providers.
void AppDelegate::installSpatialAndRouterHooks() {
  QPointer<AppDelegate> self(this);
  session().spatialContextProvider = [self] { return spatialContextOf(self); };
  RouterHooks& hooks = router_->hooks();
  hooks.overlayPointerEnabledProvider = [self] { return self && self->settings_->overlayPointerEnabled(); };
  hooks.sketchTraceEnabledProvider = [self] { return !self || self->settings_->sketchCursorTraceEnabled(); };
  hooks.onMemoryRemembered = [self] {
    if (self && self->session_) self->session_->setMemoryBlockForSession(std::nullopt);
  };
}

// Step 18: the seven realtime hooks. Without a realtime service each answers as the session
// handling everything itself.
void AppDelegate::installRealtimeHooks() {
  QPointer<AppDelegate> self(this);
  SessionModel& s = session();
  // On the next turn, when whatever turned typing on or off has settled the panel.
  connect(&s, &HudSession::isTypingModeChanged, this, [this, self] {
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self) self->followTypingFocus();
        },
        Qt::QueuedConnection);
  });
  connect(&s, &HudSession::activeSessionChanged, this, [self] {
    if (self && !self->session().activeSession()) self->onDeviceVoiceTookOver_ = false;
  });
  s.isRealtimeActive = [self] { return self && self->realtimeVoice_ && self->realtimeVoice_->isRunning(); };
  s.prefersRealtimeInput = [self] { return self && self->hasRealtimeVoiceAccess(); };
  s.interruptWalkthrough = [self] {
    return self && self->realtimeVoice_ && self->realtimeVoice_->stopWalkthroughNow("marker tap");
  };
  s.ensureRealtimeSession = [self] {
    if (self && self->hasRealtimeVoiceAccess()) self->activateRealtime(true);
  };
  // A typed follow-up is answered on the caption, not hidden behind the last delegated result.
  s.routeTypedTextToRealtime = [self](const std::string& text) {
    if (!self) return;
    self->realtimeSummaryLocked_ = false;
    if (self->realtimeVoice_) self->realtimeVoice_->submitUserText(text);
  };
  s.confirmViaRealtime = [self] {
    if (!self || !self->realtimeVoice_ || !self->realtimeVoice_->isRunning() || !self->realtimeVoice_->awaitingConfirmation())
      return false;
    self->realtimeVoice_->confirmFromUI();
    return true;
  };
  s.denyViaRealtime = [self] {
    if (!self || !self->realtimeVoice_ || !self->realtimeVoice_->isRunning() || !self->realtimeVoice_->awaitingConfirmation())
      return false;
    self->realtimeVoice_->denyFromUI();
    return true;
  };
}

// Step 28: the session opens the settings through the delegate.
void AppDelegate::installSettingsHook() {
  QPointer<AppDelegate> self(this);
  session().requestOpenSettings = [self] {
    if (self) self->openSettings();
  };
}

}  // namespace kestro
