/*
 * Builds one panel per draft, lets it grow and shrink with the pointer, and takes the whole set
 * down on an answer or after a quiet spell. present clears the old set, then builds each panel
 * with callbacks that lead back to handleHover, dismiss or retractAll. The map panels_ holds the
 * cards that count as shown, while all_ also keeps those retracted or dismissed, since leaving a
 * card only hides it. One countdown serves the set: present and a closing card start it, an
 * opening card stops it.
 */
#include "app/hud/draft_satellite_controller.h"

#include <QEasingCurve>

#include "app/guides/guide_look.h"
#include "app/hud/agent_satellite_controller.h"
#include "app/hud/draft_satellite_view.h"
#include "app/hud/notch_puff_view.h"
#include "app/hud/satellite_parts.h"
#include "platform/display_state.h"
#include "platform/screens.h"

namespace kestro {

namespace {

constexpr double kPuff = 44;

Rect restFrame(DraftSatelliteController::Anchor a) { return {a.x, a.top, kPuff, kPuff}; }
Rect expandedFrame(DraftSatelliteController::Anchor a) {
  return {a.x, a.top, DraftSatelliteView::kWidth, DraftSatelliteView::kHeight};
}

}  // namespace

DraftSatelliteController::DraftSatelliteController(const platform::Screens& screens, platform::DisplayState& display,
                                                   Scheduler& scheduler, QObject* parent)
    : QObject(parent), screens_(screens), display_(display), scheduler_(scheduler) {}

// Pending work is cancelled before the panels go. This is where panels are deleted; a QPointer
// whose panel has already gone is null, and deleting null does nothing.
DraftSatelliteController::~DraftSatelliteController() {
  *alive_ = false;
  retractWork_.cancel();
  for (auto& w : staggered_) w.cancel();
  for (auto& p : all_) delete p.data();
}

SatellitePanel* DraftSatelliteController::panel(const std::string& id) const {
  const auto it = panels_.find(id);
  return it == panels_.end() ? nullptr : it->second.data();
}

DraftSatelliteView* DraftSatelliteController::view(const std::string& id) const {
  SatellitePanel* p = panel(id);
  return p ? static_cast<DraftSatelliteView*>(p->content()) : nullptr;
}

std::optional<Rect> DraftSatelliteController::targetFrame(const std::string& id) const {
  SatellitePanel* p = panel(id);
  if (!p) return std::nullopt;
  return p->targetFrame();
}

// Walks all_ rather than panels_, so cards already retracted or dismissed but still fading out are
// finished too.
void DraftSatelliteController::finishAnimations() {
  for (auto& p : all_)
    if (p) p->finishAnimations();
}

// The first slot starts at least 196 points right of centre; a notch moves it further only when
// half its width plus 26 exceeds that, so from 340 points wide. Slots are 52 apart, a 44-point
// puff and 8 of space: on a screen centred at 720, slot 2 is at 720 + 196 + 104 = 1020.
DraftSatelliteController::Anchor DraftSatelliteController::anchor(std::size_t slot, const platform::ScreenInfo& screen) {
  const NotchMetrics notch = satelliteNotchMetrics(screen);
  const double gap = notch.width > 0 ? notch.width / 2 + 26 : 101;
  return {screen.frame.midX() + std::max(196.0, gap) + 52.0 * static_cast<double>(slot),
          screen.frame.y + notch.height + 10};
}

bool DraftSatelliteController::present(const std::vector<MorningDraftItem>& items, bool animated) {
  // The old set is taken down before the checks below, so a call that returns false still leaves
  // no cards and no countdown.
  retractWork_.cancel();
  for (auto& w : staggered_) w.cancel();
  staggered_.clear();
  hoverCount_ = 0;
  for (auto& [id, p] : panels_)
    if (p) p->hide();
  panels_.clear();
  const std::optional<platform::ScreenInfo> screen = platform::mainScreen(screens_.screens());
  if (!screen) return false;
  if (display_.isDark()) return false;
  const std::size_t count = std::min(items.size(), kMaxCards);
  if (count == 0) return false;
  sawInteraction_ = false;
  const Rect birth = AgentSatelliteController::birthFrame(*screen);
  std::weak_ptr<bool> alive = alive_;
  for (std::size_t i = 0; i < count; ++i) {
    const Anchor a = anchor(i, *screen);
    SatellitePanel* p = buildPanel(items[i], a);
    panels_[items[i].id] = p;
    if (!animated) {
      p->place(restFrame(a));
      p->setWindowOpacity(1);
      p->setLevel(101);
      p->orderFront();
      QPointer<SatellitePanel> guard(p);
      staggered_.push_back(scheduler_.after(0, [guard] {
        if (!guard) return;
        guard->orderFront();
        guard->setWindowOpacity(1);
      }));
    } else {
      p->place(birth);
      p->setWindowOpacity(0);
      p->orderFront();
      QPointer<SatellitePanel> guard(p);
      // Card i sets off i * 0.14 s after the call: the first at once, the fifth at 0.56 s,
      // settling 0.9 s later. Until then it waits transparent at the birth frame.
      staggered_.push_back(scheduler_.after(static_cast<double>(i) * 0.14, [guard, a] {
        if (!guard) return;
        guard->animate(restFrame(a), 0.9, satelliteCurve(0.22, 1.0, 0.36, 1.0), 1.0, [guard, a] {
          if (!guard) return;
          guard->place(restFrame(a));
          guard->setWindowOpacity(1);
        });
      }));
    }
  }
  // The countdown starts with the call, so the staggered entrance counts towards it.
  scheduleAutoRetract();
  return true;
}

SatellitePanel* DraftSatelliteController::buildPanel(const MorningDraftItem& item, Anchor a) {
  std::weak_ptr<bool> alive = alive_;
  // The view needs its callbacks before the panel around it exists, so they share this holder,
  // which is filled once the panel is made. It holds a QPointer and owns nothing.
  auto holder = std::make_shared<QPointer<SatellitePanel>>();
  DraftSatelliteView::Callbacks callbacks;
  callbacks.onHoverChange = [this, alive, holder, a](bool hovering) {
    if (alive.lock() && *holder) handleHover(hovering, *holder, a);
  };
  callbacks.onOpen = [this, alive, item] {
    if (!alive.lock()) return;
    if (onOpen) onOpen(item);
    retractAll(true);
  };
  callbacks.onFollowUp = [this, alive, item] {
    if (!alive.lock()) return;
    if (onFollowUp) onFollowUp(item);
    retractAll(true);
  };
  callbacks.onDismiss = [this, alive, item] {
    if (alive.lock()) dismiss(item);
  };
  auto* view = new DraftSatelliteView(item, std::move(callbacks), scheduler_);
  auto* p = new SatellitePanel(view);
  p->setObjectName(QString::fromStdString("kestro-draft-" + item.id));
  *holder = p;
  p->setLevel(25);
  p->setHoverShape(view->hoverPath());
  all_.push_back(p);
  return p;
}

void DraftSatelliteController::handleHover(bool hovering, QPointer<SatellitePanel> p, Anchor a) {
  Rect target;
  if (hovering) {
    ++hoverCount_;
    sawInteraction_ = true;
    p->setLevel(101);
    target = expandedFrame(a);
  } else {
    // Clamped because present and retractAll set the count to zero while a card may still be open,
    // and that card can report its closing afterwards.
    hoverCount_ = std::max(hoverCount_ - 1, 0);
    p->setLevel(25);
    target = restFrame(a);
  }
  p->animate(target, 0.28, satelliteCurve(0.16, 0.9, 0.22, 1.0), std::nullopt);
  if (hovering) {
    retractWork_.cancel();
  } else {
    scheduleAutoRetract();
  }
}

void DraftSatelliteController::scheduleAutoRetract() {
  retractWork_.cancel();
  std::weak_ptr<bool> alive = alive_;
  retractWork_ = scheduler_.after(kRetractSeconds, [this, alive] {
    // When the pointer moves between cards, the second can open before the first closes; that
    // closing restarts the countdown with a card still open. The count stops it here, and the open
    // card starts a new one when it closes.
    if (!alive.lock() || hoverCount_ > 0) return;
    const bool saw = sawInteraction_;
    retractAll(true);
    if (onAutoRetract) onAutoRetract(saw);
  });
}

void DraftSatelliteController::retractAll(bool animated) {
  retractWork_.cancel();
  hoverCount_ = 0;
  // The map is emptied before any panel closes, so panelCount() is 0 at once although the fades
  // still run.
  auto panels = std::move(panels_);
  panels_.clear();
  for (auto& [id, p] : panels)
    if (p) close(p, animated);
}

void DraftSatelliteController::close(SatellitePanel* p, bool animated) {
  if (animated && p->isVisible()) {
    QPointer<SatellitePanel> guard(p);
    p->animate(p->targetFrame(), 0.22, QEasingCurve(QEasingCurve::Linear), 0.0, [guard] {
      if (guard) guard->hide();
    });
    return;
  }
  p->hide();
}

// The lookup comes after the callback, because a handler that calls present would replace the map
// and leave an earlier iterator dangling. The remaining cards keep their slots.
void DraftSatelliteController::dismiss(const MorningDraftItem& item) {
  if (onDismiss) onDismiss(item);
  const auto it = panels_.find(item.id);
  if (it != panels_.end()) {
    QPointer<SatellitePanel> p = it->second;
    panels_.erase(it);
    if (p) close(p, true);
  }
  // With no card left, the countdown must not run out and report an auto-retract.
  if (panels_.empty()) retractWork_.cancel();
}

}  // namespace kestro
