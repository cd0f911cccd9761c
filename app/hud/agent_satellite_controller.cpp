/*
 * Keeps a small floating panel for each agent thread to the right of the notch and folds it back
 * into the notch some time after the thread has finished. upsert() is the way in: it spawns a
 * panel or updates the model of an existing one, and starts or stops the absorb countdown as the
 * thread ends or comes back to life. Hovering and clicks on the card adjust that countdown through
 * armAbsorb(), and absorb() ends it. The maps keyed by thread id and the slot order describe the
 * same panels, so spawn() and absorb() change them together.
 */
#include "app/hud/agent_satellite_controller.h"

#include <QEasingCurve>

#include <algorithm>

#include "app/base/app_events.h"
#include "app/guides/guide_look.h"
#include "app/hud/agent_satellite_model.h"
#include "app/hud/agent_satellite_view.h"
#include "app/hud/notch_puff_view.h"
#include "app/hud/satellite_parts.h"
#include "platform/display_state.h"
#include "platform/screens.h"

namespace kestro {

namespace {

// A finished thread is one with any other status; the countdown absorbs only finished threads.
bool isLive(AgentThread::Status s) {
  return s == AgentThread::Status::queued || s == AgentThread::Status::running || s == AgentThread::Status::paused;
}

}  // namespace

AgentSatelliteController::AgentSatelliteController(const platform::Screens& screens, platform::DisplayState& display,
                                                   Scheduler& scheduler, QObject* parent)
    : QObject(parent), screens_(screens), display_(display), scheduler_(scheduler) {
  // Both run the pending spawns: a screen came back, or the displays woke.
  connect(&screens_, &platform::Screens::changed, this, &AgentSatelliteController::retryPendingSpawns);
  connect(&display_, &platform::DisplayState::screensDidWake, this, &AgentSatelliteController::retryPendingSpawns);
}

AgentSatelliteController::~AgentSatelliteController() {
  *alive_ = false;
  // Timers stop first, then the panels go while the models their views were built on still exist:
  // those are children of this object, deleted later by the QObject base.
  for (auto& [id, work] : absorbTimers_) work.cancel();
  for (auto& [id, panel] : panels_) delete panel.data();
  for (auto& panel : leaving_) delete panel.data();
}

SatellitePanel* AgentSatelliteController::panel(const std::string& id) const {
  const auto it = panels_.find(id);
  return it == panels_.end() ? nullptr : it->second.data();
}

AgentSatelliteModel* AgentSatelliteController::model(const std::string& id) const {
  const auto it = models_.find(id);
  return it == models_.end() ? nullptr : it->second;
}

AgentSatelliteView* AgentSatelliteController::view(const std::string& id) const {
  SatellitePanel* p = panel(id);
  return p ? static_cast<AgentSatelliteView*>(p->content()) : nullptr;
}

std::optional<Point> AgentSatelliteController::anchor(const std::string& id) const {
  const auto it = anchors_.find(id);
  if (it == anchors_.end()) return std::nullopt;
  return it->second;
}

std::optional<Rect> AgentSatelliteController::targetFrame(const std::string& id) const {
  SatellitePanel* p = panel(id);
  if (!p) return std::nullopt;
  return p->targetFrame();
}

bool AgentSatelliteController::isAbsorbArmed(const std::string& id) const {
  const auto it = absorbTimers_.find(id);
  // An entry alone is not enough, because a timer's callback can return without removing its
  // entry.
  return it != absorbTimers_.end() && it->second.isActive();
}

void AgentSatelliteController::finishAnimations() {
  for (auto& [id, p] : panels_)
    if (p) p->finishAnimations();
  for (auto& p : leaving_)
    if (p) p->finishAnimations();
}

std::optional<platform::ScreenInfo> AgentSatelliteController::chosenScreen() const {
  return platform::mainScreen(screens_.screens());
}

Rect AgentSatelliteController::restFrame(int slot, const platform::ScreenInfo& screen) const {
  const NotchMetrics notch = satelliteNotchMetrics(screen);
  const int leading = std::max(siblingLeadingCount ? siblingLeadingCount() : 0, 0);
  // Half the notch plus 26, but the floor of 196 below wins until the notch is wider than 340: a
  // width of 400 gives 226, while no notch gives 101 and so 196.
  const double gap = notch.width > 0 ? notch.width / 2 + 26 : 101;
  const double x = screen.frame.midX() + std::max(196.0, gap) + kSlotStep * (slot + leading);
  return {x, screen.frame.y + notch.height + 2, kPuff, kPuff};
}

Rect AgentSatelliteController::birthFrame(const platform::ScreenInfo& screen) {
  const NotchMetrics notch = satelliteNotchMetrics(screen);
  return {screen.frame.midX() - 22, screen.frame.y + notch.height - 22, kPuff, kPuff};
}

Rect AgentSatelliteController::absorbTarget(const platform::ScreenInfo& screen) {
  const NotchMetrics notch = satelliteNotchMetrics(screen);
  // A 12-point square centred on the middle of the notch's lower edge.
  return {screen.frame.midX() - 6, screen.frame.y + notch.height - 6, 12, 12};
}

void AgentSatelliteController::upsert(const AgentThread& thread) {
  const std::string& id = thread.id;
  // A late update of a finished thread must not bring back a panel already absorbed; only a live
  // status lifts the mark.
  if (absorbed_.count(id)) {
    if (!isLive(thread.status)) return;
    absorbed_.erase(id);
  }
  if (AgentSatelliteModel* m = model(id)) {
    const bool wasLive = isLive(m->thread().status);
    m->setThread(thread);
    // Only the change from live to finished starts the countdown; later updates of a finished
    // thread leave it running. The model is updated first because armAbsorb() reads the artifact
    // from it.
    if (!isLive(thread.status) && wasLive) armAbsorb(id);
    if (isLive(thread.status) && !wasLive) {
      if (auto it = absorbTimers_.find(id); it != absorbTimers_.end()) {
        it->second.cancel();
        absorbTimers_.erase(it);
      }
      // Forgotten so that the next finish gets the full delay again, not the short one that
      // follows a click.
      interacted_.erase(id);
    }
    return;
  }
  spawn(thread);
  if (!isLive(thread.status)) armAbsorb(id);
}

void AgentSatelliteController::spawn(const AgentThread& thread) {
  const std::optional<platform::ScreenInfo> screen = chosenScreen();
  if (!screen) {
    // Keyed by id, so a newer update replaces the one waiting for a screen.
    pendingNoScreenSpawns_[thread.id] = thread;
    return;
  }
  pendingNoScreenSpawns_.erase(thread.id);
  const std::string id = thread.id;
  auto* model = new AgentSatelliteModel(thread, this);
  wireModel(*model, id);
  // Taken before the id is appended, so the first satellite gets slot 0.
  const int slot = static_cast<int>(order_.size());
  order_.push_back(id);
  const Rect rest = restFrame(slot, *screen);
  anchors_[id] = {rest.x, rest.y};
  auto* view = new AgentSatelliteView(*model, scheduler_);
  auto* p = new SatellitePanel(view);
  p->setObjectName(QString::fromStdString("kestro-satellite-" + id));
  panels_[id] = p;
  models_[id] = model;
  p->place(birthFrame(*screen));
  p->setWindowOpacity(0);
  p->setLevel(25);
  p->setHoverShape(view->hoverPath());
  p->orderFront();
  p->animate(rest, 0.72, satelliteCurve(0.34, 1.56, 0.64, 1.0), 1.0);
}

void AgentSatelliteController::wireModel(AgentSatelliteModel& m, const std::string& id) {
  std::weak_ptr<bool> alive = alive_;
  m.onHoverChange = [this, alive, id](bool hovering) {
    if (alive.lock()) handleHover(hovering, id);
  };
  m.onPause = [this, alive, id] {
    if (alive.lock() && onPause) onPause(id);
  };
  m.onResume = [this, alive, id] {
    if (alive.lock() && onResume) onResume(id);
  };
  m.onCancel = [this, alive, id] {
    if (alive.lock() && onCancel) onCancel(id);
  };
  m.onOpen = [this, alive, id] {
    if (!alive.lock()) return;
    AgentSatelliteModel* mm = model(id);
    if (!mm) return;
    // Copied, so the thread stays valid for the callback even if the model is updated or removed
    // meanwhile.
    const AgentThread thread = mm->thread();
    if (onOpen) onOpen(thread);
    interacted_.insert(id);
    // With the pointer still on the card this only clears the timer; the 10 s start when it
    // leaves. If the thread is live, the timer fires without effect.
    armAbsorb(id);
  };
  m.onFollowUp = [this, alive, id] {
    if (!alive.lock()) return;
    AgentSatelliteModel* mm = model(id);
    if (!mm) return;
    const AgentThread thread = mm->thread();
    if (onFollowUp) onFollowUp(thread);
    interacted_.insert(id);
    armAbsorb(id);
  };
  m.onRetry = [this, alive, id] {
    if (!alive.lock()) return;
    AgentSatelliteModel* mm = model(id);
    if (!mm) return;
    // Stops the countdown so that the panel is not absorbed before the retried thread reports a
    // live status.
    if (auto it = absorbTimers_.find(id); it != absorbTimers_.end()) {
      it->second.cancel();
      absorbTimers_.erase(it);
    }
    const AgentThread thread = mm->thread();
    if (onRetry) onRetry(thread);
  };
  m.onDone = [this, alive, id] {
    if (alive.lock()) absorb(id);
  };
}

void AgentSatelliteController::handleHover(bool hovering, const std::string& id) {
  SatellitePanel* p = panel(id);
  const auto a = anchor(id);
  if (!p || !a) return;
  Rect target;
  if (hovering) {
    hoveredIDs_.insert(id);
    p->setLevel(101);
    target = {a->x, a->y, kCardWidth, kCardHeight};
  } else {
    // Cleared before the arming below, which refuses a hovered id.
    hoveredIDs_.erase(id);
    p->setLevel(25);
    target = {a->x, a->y, kPuff, kPuff};
  }
  p->animate(target, 0.28, satelliteCurve(0.16, 0.9, 0.22, 1.0));
  if (hovering) {
    if (auto it = absorbTimers_.find(id); it != absorbTimers_.end()) {
      it->second.cancel();
      absorbTimers_.erase(it);
    }
  } else if (AgentSatelliteModel* m = model(id); m && !isLive(m->thread().status)) {
    armAbsorb(id);
  }
}

void AgentSatelliteController::armAbsorb(const std::string& id) {
  if (auto it = absorbTimers_.find(id); it != absorbTimers_.end()) {
    it->second.cancel();
    absorbTimers_.erase(it);
  }
  if (hoveredIDs_.count(id)) return;
  double delay = 30;
  // A click outranks an artifact: a thread with both gets 10 s, not 45.
  if (interacted_.count(id)) {
    delay = 10;
  } else if (AgentSatelliteModel* m = model(id); m && m->thread().artifactURL) {
    delay = 45;
  }
  std::weak_ptr<bool> alive = alive_;
  absorbTimers_[id] = scheduler_.after(delay, [this, alive, id] {
    if (!alive.lock()) return;
    if (hoveredIDs_.count(id)) return;
    AgentSatelliteModel* m = model(id);
    // Checked again when the delay is over, since the thread may have come back to life or the
    // panel may be gone.
    if (!m || isLive(m->thread().status)) return;
    // While the display is dark the whole delay starts over, so the panel is not absorbed until a
    // countdown ends with the display lit.
    if (display_.isDark()) {
      armAbsorb(id);
    } else {
      absorb(id);
    }
  });
}

void AgentSatelliteController::absorb(const std::string& id) {
  if (auto it = absorbTimers_.find(id); it != absorbTimers_.end()) {
    it->second.cancel();
    absorbTimers_.erase(it);
  }
  hoveredIDs_.erase(id);
  interacted_.erase(id);
  absorbed_.insert(id);
  std::erase(order_, id);
  anchors_.erase(id);
  // Model and panel leave the maps before the exit animation starts, so a thread that turns live
  // during it gets a fresh pair. These local pointers serve the cleanup.
  AgentSatelliteModel* m = model(id);
  models_.erase(id);
  QPointer<SatellitePanel> p = panel(id);
  panels_.erase(id);
  if (!p) {
    if (m) m->deleteLater();
    repack();
    return;
  }
  emit AppEvents::instance().satelliteAbsorb();
  const std::optional<platform::ScreenInfo> screen = chosenScreen();
  const QRect g = p->geometry();
  // Without a screen the panel fades out where it stands.
  const Rect target = screen ? absorbTarget(*screen) : Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
  p->setLevel(25);
  // Keeps the panel within reach of finishAnimations() and the destructor, now that `panels_` has
  // dropped it.
  leaving_.push_back(p);
  p->animate(target, 0.5, satelliteCurve(0.4, 0.0, 1.0, 1.0), 0.0, [p, m] {
    if (p) {
      p->hide();
      p->deleteLater();
    }
    if (m) m->deleteLater();
  });
  repack();
}

void AgentSatelliteController::repack() {
  const std::optional<platform::ScreenInfo> screen = chosenScreen();
  if (!screen) return;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const std::string& id = order_[i];
    SatellitePanel* p = panel(id);
    if (!p) continue;
    const Rect rest = restFrame(static_cast<int>(i), *screen);
    anchors_[id] = {rest.x, rest.y};
    // A hovered card stays still, but its anchor has already moved: it shrinks into the new slot
    // when the pointer leaves.
    if (!hoveredIDs_.count(id)) p->animate(rest, 0.32, satelliteCurve(0.16, 0.9, 0.22, 1.0));
  }
}

void AgentSatelliteController::retryPendingSpawns() {
  if (pendingNoScreenSpawns_.empty() || !chosenScreen()) return;
  std::vector<AgentThread> pending;
  for (auto& [id, t] : pendingNoScreenSpawns_) pending.push_back(t);
  // Oldest first, because slots are handed out in the order of spawning.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const AgentThread& a, const AgentThread& b) { return a.createdAt < b.createdAt; });
  // Emptied before the loop, because upsert() puts a thread back here if the screen has gone
  // again.
  pendingNoScreenSpawns_.clear();
  for (const AgentThread& t : pending) upsert(t);
}

}  // namespace kestro
