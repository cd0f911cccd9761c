/*
 * Shows one agent thread as a puff with a card beside it, and passes clicks on the card's buttons
 * to the model. The constructor and each threadChanged signal run rebuild, which sets the puff's
 * mood, replaces the buttons and measures the card. Measuring and painting share layoutCard:
 * without a painter it places the buttons and yields the height, with one it draws the same lines
 * at the same places. The static functions derive words, mood and button choices from the thread
 * alone, so they need no widget.
 */
#include "app/hud/agent_satellite_view.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <cstdio>

#include "app/hud/agent_satellite_model.h"
#include "app/hud/hud_font.h"
#include "app/hud/kestro_palette.h"
#include "app/hud/notch_puff_view.h"
#include "core/text/text.h"

namespace kestro {

namespace {

using Status = AgentThread::Status;
constexpr double kInset = SatelliteFace::kInset;
constexpr double kPuff = SatelliteFace::kPuff;
constexpr double kColumnLeft = SatelliteFace::kColumnLeft;
constexpr double kColumnWidth = AgentSatelliteView::kWidth - kInset - kColumnLeft;

bool ended(Status s) { return s == Status::finished || s == Status::failed || s == Status::cancelled || s == Status::stopped; }

// Scales the colour's own alpha instead of replacing it: a colour at 0.5 scaled by 0.5 ends at
// 0.25.
QColor withAlpha(QColor c, double a) {
  c.setAlphaF(c.alphaF() * a);
  return c;
}

}  // namespace

// The base class is built before model_ is set, so its arguments read the `model` parameter, and
// mood can be called this early because it is static.
AgentSatelliteView::AgentSatelliteView(AgentSatelliteModel& model, Scheduler& scheduler, QWidget* parent)
    : SatelliteFace(QSize(static_cast<int>(kWidth), static_cast<int>(kHeight)),
                    PuffField(PuffField::seed(model.thread().id), 72), mood(model.thread().status), scheduler, parent),
      model_(model) {
  connect(&model_, &AgentSatelliteModel::threadChanged, this, &AgentSatelliteView::rebuild);
  // The signal tells only of later changes; this first call gives the view its buttons and its
  // real card height.
  rebuild();
}

std::string AgentSatelliteView::statusWord(Status status) {
  switch (status) {
    case Status::queued: return "QUEUED";
    case Status::running: return "WORKING";
    case Status::paused: return "PAUSED";
    case Status::finished: return "DONE";
    case Status::failed: return "FAILED";
    case Status::cancelled: return "CANCELLED";
    case Status::stopped: return "STOPPED";
  }
  // Reached only by a value outside the enum, since the switch names each status.
  return "";
}

// The first text that is not blank wins: the result, once the thread has ended, then the progress,
// then a fixed sentence. A cancelled thread with a result of only spaces and no progress gives
// "Cancelled."; a running one without progress gives no line.
std::optional<std::string> AgentSatelliteView::detailLine(const AgentThread& t) {
  if (ended(t.status)) {
    std::string result = text::trimmed(t.result);
    if (!result.empty()) return result;
  }
  if (t.progress) {
    std::string progress = text::trimmed(*t.progress);
    if (!progress.empty()) return progress;
  }
  if (t.status == Status::cancelled) return std::string("Cancelled.");
  if (t.status == Status::queued) return std::string("Waiting for a free worker…");
  return std::nullopt;
}

std::optional<std::string> AgentSatelliteView::costLine(const AgentThread& t) {
  // Written as a negation so that a NaN cost gives no line, just as zero or a negative one does.
  if (!(t.costUSD > 0)) return std::nullopt;
  const bool live = t.status == Status::running || t.status == Status::paused;
  return "$" + text::fixedDecimals(t.costUSD, 2) + (live ? " so far" : " spent");
}

PuffMood AgentSatelliteView::mood(Status status) {
  switch (status) {
    case Status::queued:
    case Status::paused: return PuffMood::resting;
    case Status::running: return PuffMood::working;
    case Status::finished: return PuffMood::done;
    // Failed, cancelled and stopped threads share this mood.
    default: return PuffMood::failed;
  }
}

// The order of the choices is the order in which layoutCard places the buttons, from left to
// right.
std::vector<AgentSatelliteView::ButtonChoice> AgentSatelliteView::buttons(const AgentThread& t) {
  using A = ButtonChoice::Action;
  std::vector<ButtonChoice> out;
  switch (t.status) {
    case Status::queued: out.push_back({"xmark", "Cancel", false, A::cancel}); break;
    case Status::running:
      if (t.isPausable) out.push_back({"pause.fill", "Pause", false, A::pause});
      out.push_back({"xmark", "Cancel", false, A::cancel});
      break;
    case Status::paused:
      out.push_back({"play.fill", "Resume", true, A::resume});
      out.push_back({"xmark", "Cancel", false, A::cancel});
      break;
    default: {
      const bool hasFile = t.artifactURL.has_value();
      if (hasFile) out.push_back({"arrow.up.forward.square", "Open", true, A::open});
      if (t.status == Status::failed) out.push_back({"arrow.clockwise", "Retry", true, A::retry});
      // Prominent only when neither Open nor Retry is offered: a finished thread without a file
      // stresses Follow up, one with a file stresses Open.
      out.push_back({"bubble.left", "Follow up", !hasFile && t.status != Status::failed, A::followUp});
      out.push_back({"checkmark", "Done", false, A::done});
    }
  }
  return out;
}

std::string AgentSatelliteView::accessibleLabel(const AgentThread& t) {
  return "Background task: " + t.title + ". " + statusWord(t.status) + ".";
}

std::vector<SatelliteButton*> AgentSatelliteView::buttonWidgets() const { return buttons_; }

void AgentSatelliteView::rebuild() {
  const AgentThread& t = model_.thread();
  puff()->setMood(mood(t.status));
  // A queued thread's puff waits at 0.55 opacity.
  if (t.status == Status::queued) {
    // The puff takes ownership of the effect and deletes the one it had, so repeated rebuilds pile
    // up none.
    auto* effect = new QGraphicsOpacityEffect(puff());
    effect->setOpacity(0.55);
    puff()->setGraphicsEffect(effect);
  } else {
    puff()->setGraphicsEffect(nullptr);
  }
  puff()->setAccessibleName(QString::fromStdString(accessibleLabel(t)));
  // Deleted later, not here: if a model call emits threadChanged at once, this runs inside the
  // clicked signal of one of these very buttons.
  for (auto* b : buttons_) b->deleteLater();
  buttons_.clear();
  for (const ButtonChoice& choice : buttons(t)) {
    auto* button = new SatelliteButton(choice.symbol, choice.label, choice.prominent, this);
    // The action is captured by value, because `choice` refers into a temporary list that is gone
    // after the loop.
    connect(button, &QAbstractButton::clicked, this, [this, action = choice.action] {
      using A = ButtonChoice::Action;
      switch (action) {
        case A::pause: model_.onPause(); break;
        case A::resume: model_.onResume(); break;
        case A::cancel: model_.onCancel(); break;
        case A::open: model_.onOpen(); break;
        case A::followUp: model_.onFollowUp(); break;
        case A::retry: model_.onRetry(); break;
        case A::done: model_.onDone(); break;
      }
    });
    buttons_.push_back(button);
  }
  // Needs the new buttons in place, as their rows count towards the height. layoutCard leaves out
  // both insets, so they are added here.
  cardHeight_ = std::min(layoutCard(nullptr) + 2 * kInset, kHeight);
  // A child made after its parent was shown stays hidden until told otherwise, so new buttons take
  // on the current state here.
  for (auto* b : buttons_) {
    b->setVisible(expanded());
    b->setEnabled(expanded());
  }
  applyShape();
  update();
}

// `y` runs down the card, and every step must be the same with and without a painter, or the drawn
// text would no longer match the buttons' places and the card's height.
double AgentSatelliteView::layoutCard(QPainter* p) const {
  const AgentThread& t = model_.thread();
  const double alpha = cardOpacity();
  double y = kInset;
  const bool faulty = t.status == Status::failed || t.status == Status::stopped;
  const QColor statusColor = withAlpha(faulty ? PuffPalette::fault() : KestroPalette::inkDim(), 0.9 * alpha);
  y += SatelliteCard::drawLines(p, QString::fromStdString(statusWord(t.status)), hudFont(9.5, QFont::Bold),
                                statusColor, kColumnLeft, y, kColumnWidth, 0, 0.6) + 5;
  y += SatelliteCard::drawLines(p, QString::fromStdString(t.title), hudFont(12.5, QFont::DemiBold),
                                withAlpha(KestroPalette::ink(), alpha), kColumnLeft, y, kColumnWidth, 3) + 5;
  if (const auto detail = detailLine(t))
    y += SatelliteCard::drawLines(p, QString::fromStdString(*detail), hudFont(11, QFont::Normal),
                                  withAlpha(KestroPalette::inkDim(), alpha), kColumnLeft, y, kColumnWidth, 8) + 5;
  if (const auto cost = costLine(t)) {
    QFont font = hudFont(10, QFont::Normal);
    y += SatelliteCard::drawLines(p, QString::fromStdString(*cost), font, withAlpha(KestroPalette::inkDim(), 0.8 * alpha),
                                  kColumnLeft, y, kColumnWidth, 0) + 5;
  }
  y += 5;  // the controls' padding
  // The controls run on in a second row where the labels are too wide for one.
  double x = kColumnLeft;
  double rowHeight = 0;
  for (auto* b : buttons_) {
    const QSize size = b->sizeHint();
    // The first button of a row never wraps, so one wider than the column cannot open an empty
    // row. In a column 200 wide, buttons of 90, 80 and 60 start at 0, 96 and 182; the third would
    // end at 242 and moves to the next row.
    if (x > kColumnLeft && x + size.width() > kColumnLeft + kColumnWidth) {
      x = kColumnLeft;
      y += rowHeight + 6;
      rowHeight = 0;
    }
    // Only the measuring pass moves widgets; painting leaves them where they are.
    if (!p) b->setGeometry(static_cast<int>(x), static_cast<int>(y), size.width(), size.height());
    x += size.width() + 6;
    rowHeight = std::max(rowHeight, static_cast<double>(size.height()));
  }
  // `y` began at kInset, which is taken off again: with an inset of 10, a last row at 100 and 24
  // high gives 114.
  return y + rowHeight - kInset;
}

QPainterPath AgentSatelliteView::hoverPath() const {
  SatelliteHoverShape shape{expanded(), kInset, kPuff, std::min(cardHeight_, kHeight)};
  return shape.path(QRectF(0, 0, kWidth, kHeight));
}

// The model hears of the change last, when the buttons already match it.
void AgentSatelliteView::expandedChanged(bool expanded) {
  for (auto* b : buttons_) {
    b->setVisible(expanded);
    b->setEnabled(expanded);
  }
  model_.onHoverChange(expanded);
}

void AgentSatelliteView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A card faded out entirely costs no layout or drawing.
  if (cardOpacity() <= 0.001) return;
  SatelliteCard::paintBackground(p, QRectF(0, 0, kWidth, cardHeight_).adjusted(0.5, 0.5, -0.5, -0.5),
                                 0.97 * cardOpacity());
  layoutCard(&p);
}


}  // namespace kestro
