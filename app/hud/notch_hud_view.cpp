/*
 * Turns change signals from the session, the narrator and the settings into what the notch panel
 * shows. Those signals end in render, which folds nested requests into a loop around renderNow;
 * that reads the sources afresh, decides which cards are wanted and hands each decision to
 * setWanted or replaceHint. The Slot list is the shared state: setWanted and its fades write
 * progress and visibility there, and relayout, drawnRegion and interactiveRegion read them back,
 * in list order from top to bottom. User actions go the other way, through deferHUDAction into the
 * session, whose own signals then bring the view up to date.
 */
#include "app/hud/notch_hud_view.h"

#include <QGraphicsOpacityEffect>
#include <QMetaObject>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "app/base/app_events.h"
#include "app/hud/dovori_caption.h"
#include "app/hud/dovori_cloud_model.h"
#include "app/hud/dovori_cloud_view.h"
#include "app/hud/floating_hud_controller.h"
#include "app/hud/hud_controls.h"
#include "app/hud/hud_input_row.h"
#include "app/hud/hud_session.h"
#include "app/hud/ink_region.h"
#include "app/hud/kestro_palette.h"
#include "app/settings/app_settings.h"

namespace kestro {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Points at string literals, so copies stay valid for the whole run. The bytes are UTF-8 and are
// read with fromUtf8.
struct CloudTexts {
  const char* tooltip;
  const char* label;
  const char* hint;
};

// Executing is the one state with its own texts; each other state, errors included, gets the
// put-away wording, which matches the fallback in cloudTapped.
CloudTexts cloudTexts(HUDState state) {
  if (state == HUDState::executing) {
    return {"Tap to stop what Kestro is doing", "Stop Kestro's current task",
            "Stops the walkthrough; Kestro keeps listening"};
  }
  return {"Tap to put Kestro away \u2014 double-tap Ctrl to type", "Put Kestro away",
          "Ends the conversation and hides Kestro"};
}

// What a card of the column paints, in its own coordinates; all of it for a kind of card that
// does not say.
QRegion drawnBy(QWidget& card) {
  // qobject_cast gives null for another class, so the tests fall through until one fits. The
  // region is relative to the card; drawnRegion moves it into the view's coordinates.
  if (auto* glass = qobject_cast<HUDCaptionGlass*>(&card)) return glass->drawnRegion();
  if (auto* confirm = qobject_cast<HUDConfirmCard*>(&card)) return confirm->drawnRegion();
  if (auto* row = qobject_cast<HUDInputRow*>(&card)) return row->drawnRegion();
  return QRegion(card.rect());
}

void setOpacity(QWidget* w, double opacity) {
  // At full opacity the effect is removed instead of set to 1, so a settled card paints directly
  // and not through an offscreen pixmap. The widget owns its effect: setGraphicsEffect(nullptr)
  // deletes it, and the next fade makes a new one.
  if (opacity >= 1) {
    if (w->graphicsEffect()) w->setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

}  // namespace

// State of one place in the column. `wanted` is the goal and changes at once, while `progress`
// follows it during a fade, so a card fading out is unwanted yet still visible. Both pointers are
// QPointers because the hint's caption is deleted when its text changes and an animation deletes
// itself when it stops.
struct NotchHUDView::Slot {
  Item item;
  QPointer<QWidget> widget;
  bool wanted = false;
  double progress = 0;  // 0 gone, 1 fully shown
  bool slides = false;  // enters and leaves moving from its top edge
  QPointer<QVariantAnimation> fade;
};

QSize NotchHUDView::viewSize(const NotchMetrics& notch) {
  // Without a notch the height is 24 + 300 = 324; with one 32 high it is 332.
  return {static_cast<int>(kWidth), static_cast<int>(std::round(notchHeight(notch) + 300))};
}

NotchHUDView::NotchHUDView(HudSession& session, HudNarrator& narrator, AppSettings& settings, NotchMetrics notch,
                           DovoriCloudModel& cloud, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      session_(session),
      narrator_(narrator),
      settings_(settings),
      notch_(notch),
      cloud_(cloud),
      scheduler_(scheduler) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setFixedSize(viewSize(notch_));

  // Created before the cards so that it lies beneath them; it covers the whole view, and setWanted
  // raises a card whenever it shows it.
  cloudView_ = new DovoriCloudView(cloud_, this);
  cloudView_->setGeometry(rect());
  cloudView_->setOnTap([this] { deferHUDAction([this] { cloudTapped(); }); });
  connect(cloudView_, &DovoriCloudView::framed, this, &NotchHUDView::drawnRegionChanged);

  // Handed to the cards so that their buttons take the same deferred path as the cloud and the
  // row.
  HUDDeferAction defer = [this](std::function<void()> action) { deferHUDAction(std::move(action)); };
  chip_ = new HUDProactiveChip(
      kColumnWidth, [this] { session_.acceptProactiveSuggestion(); },
      [this] { session_.dismissProactiveSuggestion(true); }, defer, this);
  confirm_ = new HUDConfirmCard([this] { session_.confirmPendingTool(); },
                                [this] { session_.denyPendingTool("user_denied"); }, defer, this);
  sources_ = new HUDSourcesCard(kColumnWidth - 30, this);
  // The row holds no draft or typing flag on the session's behalf: the bindings read and write the
  // session directly. Writes are immediate, whereas sending and dismissing are deferred.
  inputRow_ = new HUDInputRow(
      HUDBinding<QString>{[this] { return qs(session_.typingDraft()); },
                          [this](QString t) { session_.setTypingDraft(t.toStdString()); }},
      HUDBinding<bool>{[this] { return session_.isTypingMode(); }, [this](bool on) { session_.setTypingMode(on); }},
      [this](QString text) { deferHUDAction([this, text] { send(text); }); },
      [this] { deferHUDAction([this] { dismissTyping(); }); }, this);

  // This order is the column's order, since relayout and columnItems walk slots_ as it is filled
  // here. The hint starts without a widget; replaceHint creates one per text.
  for (Item item : {Item::chip, Item::hint, Item::confirm, Item::sources, Item::inputRow}) {
    auto s = std::make_unique<Slot>();
    s->item = item;
    s->slides = item == Item::inputRow;
    switch (item) {
      case Item::chip: s->widget = chip_; break;
      case Item::confirm: s->widget = confirm_; break;
      case Item::sources: s->widget = sources_; break;
      case Item::inputRow: s->widget = inputRow_; break;
      case Item::hint: break;
    }
    // An explicit hide is needed: otherwise the child would appear together with its parent, and
    // isHidden, which layout and regions rely on, would report it as shown.
    if (s->widget) s->widget->hide();
    slots_.push_back(std::move(s));
  }

  // Every published change renders again.
  const auto changes = {&HudSession::stateChanged,
                        &HudSession::activeSessionChanged,
                        &HudSession::hudVisibleChanged,
                        &HudSession::isTypingModeChanged,
                        &HudSession::typingDraftChanged,
                        &HudSession::liveTranscriptChanged,
                        &HudSession::lastAssistantTextChanged,
                        &HudSession::audioBinsChanged,
                        &HudSession::transientAudioNoticeChanged,
                        &HudSession::pendingSummaryChanged,
                        &HudSession::pendingDetailsChanged,
                        &HudSession::lastErrorChanged,
                        &HudSession::realtimeMicHeldChanged,
                        &HudSession::micHeldOnceThisSessionChanged,
                        &HudSession::proactiveSuggestionChanged,
                        &HudSession::lastSearchSourcesChanged};
  // Sender and view live on the same thread, so these connections are direct and the view is
  // already updated when a session setter returns.
  for (auto signal : changes) connect(&session_, signal, this, &NotchHUDView::render);
  connect(&session_, &HudSession::realtimeSessionLiveChanged, this, [this] {
    // Restarts the 8 s only when the value really differs from the last one seen, so a repeated
    // announcement doesn't prolong the hint. The flag must be settled before render reads it
    // through hintLine.
    if (session_.realtimeSessionLive() != lastRealtimeLive_) restartHoldHint();
    render();
  });
  connect(&narrator_, &HudNarrator::isSpeakingChanged, this, &NotchHUDView::render);
  connect(&settings_, &AppSettings::micMutedChanged, this, &NotchHUDView::render);
  connect(&settings_, &AppSettings::islandAnimationLevelChanged, this, &NotchHUDView::render);
  connect(&AppEvents::instance(), &AppEvents::satelliteAbsorb, this, [this] { cloud_.engine().absorbPulse(); });

  // Seeds lastRealtimeLive_ and starts the timer if the session is already live; it comes before
  // render so the first picture uses a settled flag.
  restartHoldHint();
  render();
}

NotchHUDView::~NotchHUDView() { holdHintWork_.cancel(); }

HUDPhase NotchHUDView::phase() const { return hudPhaseOf(session_, narrator_.isSpeaking()); }

double NotchHUDView::amplitude() const { return hudAmplitude(session_.audioBins()); }

bool NotchHUDView::animated() const { return hudAnimated(settings_.islandAnimationLevel(), reduceMotion_); }

std::optional<HUDHint> NotchHUDView::hintLine() const {
  return hudHintOf(session_, phase(), settings_.micMuted(), holdHintTimedOut_);
}

void NotchHUDView::setReduceMotion(bool reduce) {
  reduceMotion_ = reduce;
  render();
}

// Leaves rendering to the caller. Example: live at 0 s, ended at 5 s and live again at 6 s retires
// the hint at 14 s, not at 8 s.
void NotchHUDView::restartHoldHint() {
  // A new run replaces the previous one; only a run that was left alone for 8 s retires the hint.
  holdHintWork_.cancel();
  lastRealtimeLive_ = session_.realtimeSessionLive();
  holdHintTimedOut_ = false;
  if (!lastRealtimeLive_) return;
  QPointer<NotchHUDView> self(this);
  holdHintWork_ = scheduler_.after(kHoldHintSeconds, [self] {
    if (!self) return;
    self->holdHintTimedOut_ = true;
    self->render();
  });
}

void NotchHUDView::deferHUDAction(std::function<void()> action) {
  // The queued call is bound to the view as its receiver, so Qt discards it when the view is
  // destroyed. Queuing matters because an action may hide or change the very widget whose click
  // handler is still on the stack.
  QMetaObject::invokeMethod(
      this, [action = std::move(action)] { action(); }, Qt::QueuedConnection);
}

void NotchHUDView::cloudTapped() {
  // The hook may be unset. Both an unset hook and an answer of false fall through to putting the
  // assistant away.
  if (session_.interruptWalkthrough && session_.interruptWalkthrough()) return;
  dismissTyping();
}

void NotchHUDView::dismissTyping() {
  session_.endSession(true);
  session_.setHudVisible(false);
  session_.setHudSuppressedByUser(true);
  session_.cancelHudLinger();
}

void NotchHUDView::send(const QString& text) {
  // Runs before the preference is asked for, so the answer reflects the state the hook leaves
  // behind. Unset hooks count as "not preferred".
  if (session_.ensureRealtimeSession) session_.ensureRealtimeSession();
  const bool realtimePreferred = session_.prefersRealtimeInput && session_.prefersRealtimeInput();
  if (!realtimePreferred && !session_.activeSession()) session_.beginSession(SessionStartSource::menu);
  session_.submitTypedText(text.toStdString());
}

// Not reentrant by design: a nested call just sets a flag, and several nested calls cost one more
// pass. The loop settles because renderNow stores the phase before it clears the draft, so the
// next pass sees no phase change and doesn't clear again.
void NotchHUDView::render() {
  // A write made while rendering (the draft cleared on dormant) announces a change; finish this
  // render first, then render once more.
  if (rendering_) {
    renderAgain_ = true;
    return;
  }
  rendering_ = true;
  do {
    renderAgain_ = false;
    renderNow();
  } while (renderAgain_);
  rendering_ = false;
}

void NotchHUDView::renderNow() {
  const HUDPhase ph = phase();
  // The first pass has no previous phase: it uses fades of 0 ms, so the view starts complete, and
  // it keeps an existing draft even if the phase is already dormant.
  const bool firstRender = !lastPhase_;
  const bool phaseChanged = lastPhase_ && *lastPhase_ != ph;
  lastPhase_ = ph;
  if (phaseChanged && ph == HUDPhase::dormant && !session_.typingDraft().empty()) {
    session_.setTypingDraft(std::string());
  }

  cloudView_->setActivity(cloudActivity(ph));
  cloudView_->setAmp(amplitude());
  cloudView_->setPresented(cloudPresented(ph));
  cloudView_->setAnimated(animated());
  CloudTexts texts = cloudTexts(session_.state());
  cloudView_->setToolTip(QString::fromUtf8(texts.tooltip));
  cloudView_->setAccessibleName(QString::fromUtf8(texts.label));
  cloudView_->setAccessibleDescription(QString::fromUtf8(texts.hint));

  const int fadeMs = firstRender ? 0 : kPhaseFadeMs;
  const int rowFadeMs = firstRender ? 0 : kRowFadeMs;

  const bool realtimeActive = session_.isRealtimeActive && session_.isRealtimeActive();
  const auto& suggestion = session_.proactiveSuggestion();
  // A suggestion yields to an open session, to active realtime input and to a pending
  // confirmation. While it shows, it has the column to itself: each decision below is switched off
  // by chipShown.
  const bool chipShown = suggestion && !session_.activeSession() && !realtimeActive && ph != HUDPhase::confirm;
  if (chipShown) chip_->setMessage(qs(suggestion->message));
  setWanted(slot(Item::chip), chipShown, fadeMs);

  replaceHint(chipShown ? std::nullopt : hintLine(), fadeMs);

  const bool confirmShown = !chipShown && ph == HUDPhase::confirm;
  // Content is set before the card is shown and only while it is wanted, so a card fading out
  // keeps its last text and relayout measures the new size.
  if (confirmShown) confirm_->setDetails(session_.pendingDetails());
  setWanted(slot(Item::confirm), confirmShown, fadeMs);

  const auto& sources = session_.lastSearchSources();
  const bool answerPhase = ph == HUDPhase::responding || ph == HUDPhase::open || ph == HUDPhase::listening;
  const bool sourcesShown = !chipShown && answerPhase && !sources.empty();
  if (sourcesShown) sources_->setSources(sources);
  setWanted(slot(Item::sources), sourcesShown, fadeMs);

  const HUDInputRowMode rowMode = inputRowMode(ph, session_.isTypingMode());
  lastRowMode_ = rowMode;
  const bool rowShown = !chipShown && rowMode == HUDInputRowMode::active;
  // A hidden row leaves the keyboard alone (it would take it for a row nobody sees).
  if (rowShown) inputRow_->syncFromBindings();
  setWanted(slot(Item::inputRow), rowShown, rowFadeMs);

  // Needed even when no card came or went, because new content may have changed a card's size.
  relayout();
}

void NotchHUDView::replaceHint(const std::optional<HUDHint>& hint, int ms) {
  Slot& s = slot(Item::hint);
  // Nothing to do when the text is the same and the slot already agrees with it. This lets a
  // running fade continue through unrelated renders, such as those caused by audio bins.
  if (hint == shownHint_ && (hint.has_value() == s.wanted)) return;
  shownHint_ = hint;
  if (!hint) {
    setWanted(s, false, ms);
    return;
  }
  // A new text fades in over the old one, which goes at once.
  if (s.widget) {
    // Stopping midway doesn't emit finished, so the old fade's handler can't hide or complete the
    // caption that replaces this one.
    if (s.fade) s.fade->stop();
    s.widget->hide();
    s.widget->deleteLater();
  }
  std::optional<QString> tag = hint->tag ? std::optional<QString>(qs(*hint->tag)) : std::nullopt;
  std::optional<QColor> tint =
      hint->tint ? std::optional<QColor>(KestroPalette::fault()) : std::nullopt;
  auto* caption = new DovoriCaption(qs(hint->text), tag, tint, kColumnWidth - 30, this);
  caption->hide();
  s.widget = caption;
  // Resets the slot for the new caption. With the old progress of 1 left in place, setWanted would
  // find the target reached and show the text without a fade.
  s.wanted = false;
  s.progress = 0;
  setWanted(s, true, ms);
}

// Starts, reverses or skips a fade toward the goal. It doesn't position a card it shows, so
// callers must run relayout afterwards, as renderNow does.
void NotchHUDView::setWanted(Slot& s, bool wanted, int ms) {
  if (!s.widget) {
    s.wanted = false;
    return;
  }
  // An unchanged goal leaves a running fade alone, except for a wanted card that is hidden, which
  // has to be shown again.
  if (s.wanted == wanted && (!wanted || !s.widget->isHidden())) return;
  s.wanted = wanted;
  if (s.fade) s.fade->stop();
  QWidget* w = s.widget;
  const double target = wanted ? 1 : 0;
  if (wanted) {
    w->show();
    w->raise();
  }
  if (ms <= 0 || s.progress == target) {
    s.progress = target;
    setOpacity(w, target);
    if (!wanted) {
      w->hide();
      emit interactiveRegionChanged();
      emit drawnRegionChanged();
    }
    return;
  }
  auto* fade = new QVariantAnimation(this);
  // Begins at the current progress so that a reversal doesn't jump: a card that had faded out to
  // 0.4 comes back from 0.4, over the full duration.
  fade->setStartValue(s.progress);
  fade->setEndValue(target);
  fade->setDuration(ms);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  // The raw pointer stays valid because each slot is a separate heap object, and slots_ isn't
  // changed after the constructor.
  Slot* sp = &s;
  connect(fade, &QVariantAnimation::valueChanged, this, [this, sp](const QVariant& v) {
    sp->progress = v.toDouble();
    if (sp->widget) setOpacity(sp->widget, sp->progress);
    // A sliding card's position depends on progress, so each step lays the column out again, which
    // also emits the region signals. Other cards change just their opacity.
    if (sp->slides) relayout();
    else emit drawnRegionChanged();
  });
  connect(fade, &QVariantAnimation::finished, this, [this, sp, target] {
    sp->progress = target;
    if (sp->widget) {
      setOpacity(sp->widget, target);
      // Hidden before relayout, which skips hidden widgets and so closes the gap the card leaves.
      if (target == 0) sp->widget->hide();
    }
    relayout();
  });
  s.fade = fade;
  // Applied before the start so that the card just shown isn't painted at full opacity first.
  setOpacity(w, s.progress);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The constructor makes a slot for each Item, so the search finds one.
NotchHUDView::Slot& NotchHUDView::slot(Item item) {
  for (auto& s : slots_) {
    if (s->item == item) return *s;
  }
  return *slots_.front();
}

const NotchHUDView::Slot* NotchHUDView::findSlot(Item item) const {
  for (const auto& s : slots_) {
    if (s->item == item) return s.get();
  }
  return nullptr;
}

// Room a widget keeps around its card for shadow or glow. Layout and itemCard must use the same
// values, or the reported card would drift from the placed one.
QMargins NotchHUDView::visualMargins(Item item) const {
  if (item == Item::inputRow) {
    const int g = HUDInputRow::kGlowMargin;
    return {g, g, g, g};
  }
  return HUDCaptionGlass::shadowMargins();
}

// The cursor follows card edges, not widget edges, so shadow margins may overlap while cards stay
// 12 apart. A row card 300 wide starts at 258 - 150 = 108. A card fading out keeps its place until
// it is hidden.
void NotchHUDView::relayout() {
  double cursor = columnTop(notch_);
  const double centre = kWidth / 2;
  for (const auto& s : slots_) {
    QWidget* w = s->widget;
    if (!w || w->isHidden()) continue;
    QSize size = w->size();
    if (auto* caption = qobject_cast<DovoriCaption*>(w)) {
      // The caption's height depends on how its text wraps, so the width is fixed first.
      int width = caption->sizeHint().width();
      size = {width, caption->heightForWidth(width)};
    } else if (w == sources_) {
      size = sources_->sizeHint();
    }
    QMargins m = visualMargins(s->item);
    double cardW = size.width() - m.left() - m.right();
    double cardH = size.height() - m.top() - m.bottom();
    // Progress 0 puts the card its full height above its place, 0.25 three quarters of it, 1 none.
    // The cursor ignores the slide, so cards below don't move with it.
    double slide = s->slides ? -(1 - s->progress) * cardH : 0;
    w->setGeometry(static_cast<int>(std::round(centre - cardW / 2 - m.left())),
                   static_cast<int>(std::round(cursor - m.top() + slide)), size.width(), size.height());
    cursor += cardH + kItemSpacing;
  }
  emit interactiveRegionChanged();
  emit drawnRegionChanged();
}

QRegion NotchHUDView::drawnRegion() {
  QRegion drawn = cloudView_->drawnRegion().translated(cloudView_->pos());
  for (const auto& s : slots_) {
    // A card fading in shows once it is half there, one fading out until it is half gone.
    if (!s->widget || s->widget->isHidden() || s->progress < 0.5) continue;
    drawn += drawnBy(*s->widget).translated(s->widget->pos());
  }
  return drawn;
}

QRegion NotchHUDView::interactiveRegion() const {
  const double halfSpan = cloud_.engine().geo.halfSpan;
  const double width = 2 * (halfSpan + 40);
  // Spans from the top edge down to where the column begins. toAlignedRect rounds outwards, so
  // fractional edges lose no pixel.
  QRegion region(QRectF(kWidth / 2 - width / 2, 0, width, notchHeight(notch_) + 96).toAlignedRect());
  for (const auto& s : slots_) {
    if (auto card = itemCard(s->item)) region += card->toAlignedRect();
  }
  return region;
}

// Goes by the goal, not by visibility: a card fading out is missing here although itemCard and
// interactiveRegion still report it.
std::vector<NotchHUDView::Item> NotchHUDView::columnItems() const {
  std::vector<Item> out;
  for (const auto& s : slots_) {
    if (s->wanted && s->widget) out.push_back(s->item);
  }
  return out;
}

std::optional<QRectF> NotchHUDView::itemCard(Item item) const {
  const Slot* s = findSlot(item);
  if (!s || !s->widget || s->widget->isHidden()) return std::nullopt;
  QMargins m = visualMargins(item);
  return QRectF(s->widget->geometry()).marginsRemoved(QMarginsF(m));
}

DovoriCaption* NotchHUDView::hintCaption() const {
  const Slot* s = findSlot(Item::hint);
  // Null as soon as the hint is no longer wanted, even while its caption is still fading out.
  return s && s->wanted ? qobject_cast<DovoriCaption*>(s->widget.data()) : nullptr;
}

void NotchHUDView::finishAnimations() {
  for (auto& s : slots_) {
    // Jumping to the end time emits the last value and finished, so the handlers leave the slots
    // as a fade run in real time would.
    if (s->fade) s->fade->setCurrentTime(s->fade->duration());
  }
  relayout();
}

QWidget* makeNotchHUDContent(const HUDContentInputs& inputs, QWidget* parent) {
  // All four are dereferenced below, so a missing one yields the placeholder instead.
  if (!inputs.session || !inputs.narrator || !inputs.cloud || !inputs.scheduler) {
    return makePlaceholderHUDContent(inputs, parent);
  }
  return new NotchHUDView(*inputs.session, *inputs.narrator, inputs.session->appSettings(), inputs.notch,
                          *inputs.cloud, *inputs.scheduler, parent);
}

}  // namespace kestro
