#pragma once
// The whole content of the notch panel: a canvas 516 points wide whose top lies under the notch,
// with the particle cloud over all of it and, from h + 96 down (h the notch's height, 24 without
// one), a 300-point column of glass cards: the proactive chip when the assistant is otherwise
// quiet, or the hint caption followed by the confirmation card, the sources of the answer and
// the typed-input row. Everything shown is recomputed from the session, the narrator and the
// settings on every change they announce; the view keeps only the push-to-talk hint's 8 s flag.
//
// Every user action (the cloud tap, the buttons, the row's send and dismissal) runs on a later
// turn of the event loop than the click that caused it (deferHUDAction), never inside it.
// Cards fade in and out over 0.28 s when the phase or the hint changes, the input row over
// 0.18 s while it also slides in from above. Main thread only.

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/base/scheduler.h"
#include "core/hud/dovori_types.h"
#include "core/hud/hud_state.h"

class QVariantAnimation;

namespace kestro {

class AppSettings;
class DovoriCaption;
class DovoriCloudModel;
class DovoriCloudView;
class HUDConfirmCard;
class HUDInputRow;
class HUDProactiveChip;
class HUDSourcesCard;
class HudNarrator;
class HudSession;

class NotchHUDView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kWidth = 516;
  static constexpr double kColumnWidth = 300;
  static constexpr double kColumnOffset = 96;
  static constexpr double kItemSpacing = 12;
  static constexpr int kPhaseFadeMs = 280;
  static constexpr int kRowFadeMs = 180;
  static constexpr double kHoldHintSeconds = 8;

  // The items of the caption column, top to bottom.
  enum class Item { chip, hint, confirm, sources, inputRow };

  NotchHUDView(HudSession& session, HudNarrator& narrator, AppSettings& settings, NotchMetrics notch,
               DovoriCloudModel& cloud, Scheduler& scheduler, QWidget* parent = nullptr);
  ~NotchHUDView() override;

  // The notch's height, or 24 on a screen without one.
  static double notchHeight(const NotchMetrics& notch) { return notch.height > 0 ? notch.height : 24; }
  static QSize viewSize(const NotchMetrics& notch);
  static double columnTop(const NotchMetrics& notch) { return notchHeight(notch) + kColumnOffset; }

  HUDPhase phase() const;
  double amplitude() const;
  bool animated() const;
  std::optional<HUDHint> hintLine() const;
  bool holdHintTimedOut() const { return holdHintTimedOut_; }
  // Linux has no system-wide reduce-motion switch: the application says so here (off at start).
  void setReduceMotion(bool reduce);
  bool reduceMotion() const { return reduceMotion_; }

  // The cloud's tap: interrupts a running walkthrough when the session's hook says it did,
  // otherwise puts the assistant away. Runs deferred.
  void cloudTapped();
  // The row's send: wakes realtime input, opens a menu session unless realtime input is
  // preferred or a session is open, then submits the text.
  void send(const QString& text);
  // The row's dismissal: puts the assistant away.
  void dismissTyping();
  // Runs `action` on a later turn of the event loop (dropped if the view is gone by then).
  void deferHUDAction(std::function<void()> action);

  // The column's items that are shown or fading in, top to bottom.
  std::vector<Item> columnItems() const;
  // What takes the pointer, in the view's coordinates: the cloud's interaction surface
  // (2 × (halfSpan + 40) wide, the notch's height + 96 tall, centred under the notch) and every
  // card shown, the typing row included. Everything else lets clicks through to the windows below.
  QRegion interactiveRegion() const;
  // What the view paints now, in its coordinates: the cloud's grains of its last frame and every
  // card at least half faded in, with its shadow. Without a compositing manager the panel is cut
  // to this; each part answers what it knows it draws, so nothing is rendered again for it.
  QRegion drawnRegion();
  // The card of an item without its shadow room, in the view's coordinates; none when hidden.
  std::optional<QRectF> itemCard(Item item) const;
  DovoriCloudView* cloudView() const { return cloudView_; }
  HUDProactiveChip* chip() const { return chip_; }
  DovoriCaption* hintCaption() const;
  HUDConfirmCard* confirmCard() const { return confirm_; }
  HUDSourcesCard* sourcesCard() const { return sources_; }
  HUDInputRow* inputRow() const { return inputRow_; }
  // Runs every running fade to its end (tests, snapshots).
  void finishAnimations();

 signals:
  // The interactive region may have changed (a card came, went or moved).
  void interactiveRegionChanged();
  // What the view paints may have changed (a frame of the cloud, a card that came, went, moved or
  // faded).
  void drawnRegionChanged();

 private:
  struct Slot;

  void render();
  void renderNow();
  void restartHoldHint();
  void relayout();
  void setWanted(Slot& slot, bool wanted, int ms);
  void replaceHint(const std::optional<HUDHint>& hint, int ms);
  Slot& slot(Item item);
  const Slot* findSlot(Item item) const;
  QMargins visualMargins(Item item) const;

  HudSession& session_;
  HudNarrator& narrator_;
  AppSettings& settings_;
  NotchMetrics notch_;
  DovoriCloudModel& cloud_;
  Scheduler& scheduler_;
  bool reduceMotion_ = false;
  bool holdHintTimedOut_ = false;
  ScheduledWork holdHintWork_;
  bool lastRealtimeLive_ = false;
  std::optional<HUDPhase> lastPhase_;
  std::optional<HUDInputRowMode> lastRowMode_;
  std::optional<HUDHint> shownHint_;
  bool rendering_ = false;
  bool renderAgain_ = false;

  DovoriCloudView* cloudView_;
  HUDProactiveChip* chip_;
  HUDConfirmCard* confirm_;
  HUDSourcesCard* sources_;
  HUDInputRow* inputRow_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

// The panel's content factory's product: a NotchHUDView for the panel's inputs.
struct HUDContentInputs;
QWidget* makeNotchHUDContent(const HUDContentInputs& inputs, QWidget* parent);

}  // namespace kestro
