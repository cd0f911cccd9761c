#include "app/shell/hud_presentation.h"

#include <QMetaObject>
#include <QPointer>

#include "app/hud/hud_session.h"
#include "app/settings/app_settings.h"

namespace kestro {

bool hudPresentationRule(const HUDPresentationInputs& in) {
  return in.hudEnabled && !in.hudSuppressedByUser &&
         (in.activeSession || in.hudVisible || in.hudLingering || in.realtimeSessionLive);
}

HUDPresentationFollower::HUDPresentationFollower(HudSession& session, AppSettings& settings,
                                                 std::function<void(bool)> deliver, QObject* parent)
    : QObject(parent), session_(session), settings_(settings), deliver_(std::move(deliver)) {
  for (auto signal : {&HudSession::activeSessionChanged, &HudSession::hudVisibleChanged,
                      &HudSession::hudSuppressedByUserChanged, &HudSession::hudLingeringChanged,
                      &HudSession::realtimeSessionLiveChanged})
    connect(&session_, signal, this, &HUDPresentationFollower::evaluate);
  connect(&settings_, &AppSettings::hudEnabledChanged, this, &HUDPresentationFollower::evaluate);
  evaluate();
}

HUDPresentationInputs HUDPresentationFollower::inputs() const {
  return {session_.activeSession(), session_.hudVisible(), session_.hudSuppressedByUser(), session_.hudLingering(),
          session_.realtimeSessionLive(), settings_.hudEnabled()};
}

void HUDPresentationFollower::evaluate() {
  const bool value = current();
  if (lastEmitted_ == value) return;
  lastEmitted_ = value;
  QPointer<HUDPresentationFollower> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, value] {
        if (self && self->deliver_) self->deliver_(value);
      },
      Qt::QueuedConnection);
}

}  // namespace kestro
