/*
 * Turns one draft into a card: static functions choose its caption, mood and buttons, and the
 * painter lays its text out from top to bottom. The constructor creates the buttons hidden, and
 * expandedChanged shows them when the card opens and passes the change on to the owner. Clicks go
 * out through the callbacks given at construction. The card's opacity scales every colour it
 * paints, so background and text fade together.
 */
#include "app/hud/draft_satellite_view.h"

#include <QEnterEvent>
#include <QPainter>

#include "app/hud/hud_font.h"
#include "app/hud/kestro_palette.h"
#include "app/hud/notch_puff_view.h"

namespace kestro {

namespace {

using Status = MorningDraftItem::Status;
using Tier = MorningDraftItem::Tier;
constexpr double kInset = SatelliteFace::kInset;
constexpr double kPuff = SatelliteFace::kPuff;
constexpr double kColumnLeft = SatelliteFace::kColumnLeft;
constexpr double kColumnWidth = DraftSatelliteView::kWidth - kInset - kColumnLeft;

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.8 with a =
// 0.5 ends at 0.4.
QColor withAlpha(QColor c, double a) {
  c.setAlphaF(c.alphaF() * a);
  return c;
}

}  // namespace

// The base class is initialised before the members, so item.id and item.status are read before
// item is moved into item_. The body must use item_ only.
DraftSatelliteView::DraftSatelliteView(MorningDraftItem item, Callbacks callbacks, Scheduler& scheduler, QWidget* parent)
    : SatelliteFace(QSize(static_cast<int>(kWidth), static_cast<int>(kHeight)), PuffField(PuffField::seed(item.id), 72),
                    mood(item.status), scheduler, parent),
      item_(std::move(item)),
      callbacks_(std::move(callbacks)) {
  puff()->setAccessibleName(QString::fromStdString("Kestro morning draft: " + item_.title));
  for (const ButtonChoice& choice : buttons(item_)) {
    auto* button = new SatelliteButton(choice.symbol, choice.label, choice.prominent, this);
    if (choice.label.empty()) button->setAccessibleName(QStringLiteral("Dismiss"));
    // The action is copied into the handler because choice refers to a temporary list that is gone
    // after the loop. An unset callback makes the click do nothing.
    connect(button, &QAbstractButton::clicked, this, [this, action = choice.action] {
      using A = ButtonChoice::Action;
      const auto& fn = action == A::open ? callbacks_.onOpen : action == A::followUp ? callbacks_.onFollowUp
                                                                                     : callbacks_.onDismiss;
      if (fn) fn();
    });
    button->hide();
    buttons_.push_back(button);
  }
  layoutButtons();
}

// Status goes first and tier second; a plan matters only for substantive, flagship and chore
// drafts. A ready insight is therefore "BUILT OVERNIGHT", not "WORTH KNOWING".
std::string DraftSatelliteView::caption(const MorningDraftItem& item) {
  if (item.status == Status::ready) return "BUILT OVERNIGHT";
  if (item.status == Status::failed) return "DIDN'T GO THROUGH";
  switch (item.tier) {
    case Tier::substantive:
    case Tier::flagship: return item.plan.empty() ? "IDEA FOR YOU" : "READY WHEN YOU ARE";
    case Tier::chore: return item.plan.empty() ? "IDEA FOR YOU" : "QUICK ONE";
    case Tier::insight: return "WORTH KNOWING";
  }
  // Reached only for a tier value the switch does not list.
  return "IDEA FOR YOU";
}

PuffMood DraftSatelliteView::mood(Status status) {
  if (status == Status::ready) return PuffMood::done;
  if (status == Status::failed) return PuffMood::failed;
  return PuffMood::resting;
}

// The order here is the order on the card from left to right, with dismiss last. Do it carries the
// followUp action, so the owner hears onFollowUp for it.
std::vector<DraftSatelliteView::ButtonChoice> DraftSatelliteView::buttons(const MorningDraftItem& item) {
  using A = ButtonChoice::Action;
  std::vector<ButtonChoice> out;
  if (item.status == Status::ready && item.artifact) {
    out.push_back({"arrow.up.forward.square", "Open", true, A::open});
    out.push_back({"bubble.left", "Follow up", false, A::followUp});
  } else {
    out.push_back({"sparkles", "Do it", true, A::followUp});
  }
  out.push_back({"xmark", "", false, A::dismiss});
  return out;
}

// Buttons share a bottom edge, kInset above the card's, and stand 6 points apart: widths of 60 and
// 80 start at kColumnLeft and kColumnLeft + 66.
void DraftSatelliteView::layoutButtons() {
  double x = kColumnLeft;
  for (auto* b : buttons_) {
    const QSize size = b->sizeHint();
    b->setGeometry(static_cast<int>(x), static_cast<int>(kHeight - kInset - size.height()), size.width(),
                   size.height());
    x += size.width() + 6;
  }
}

QPainterPath DraftSatelliteView::hoverPath() const {
  SatelliteHoverShape shape{expanded(), kInset, kPuff, std::nullopt};
  return shape.path(QRectF(0, 0, kWidth, kHeight));
}

// The buttons change first, so they already match the new state when the owner starts resizing the
// panel.
void DraftSatelliteView::expandedChanged(bool expanded) {
  for (auto* b : buttons_) b->setVisible(expanded);
  if (callbacks_.onHoverChange) callbacks_.onHoverChange(expanded);
}

void DraftSatelliteView::paintEvent(QPaintEvent*) {
  if (cardOpacity() <= 0.001) return;
  QPainter p(this);
  const double a = cardOpacity();
  SatelliteCard::paintBackground(p, QRectF(0, 0, kWidth, kHeight).adjusted(0.5, 0.5, -0.5, -0.5), 0.92 * a);
  double y = kInset;
  // Each call draws at y and then moves y down by the drawn height plus 5, so a part that is left
  // out takes no space and the order of calls is the order on the card.
  auto line = [&](const std::string& text, const QFont& font, const QColor& color, int maxLines, double spacing = 0) {
    y += SatelliteCard::drawLines(&p, QString::fromStdString(text), font, color, kColumnLeft, y, kColumnWidth,
                                  maxLines, spacing) +
         5;
  };
  line(caption(item_), hudFont(9.5, QFont::Bold), withAlpha(KestroPalette::inkDim(), 0.85 * a), 0, 0.6);
  line(item_.title, hudFont(12.5, QFont::DemiBold), withAlpha(KestroPalette::ink(), a), 2);
  line(item_.blurb, hudFont(11, QFont::Normal), withAlpha(KestroPalette::inkDim(), a), 4);
  if (item_.because && !item_.because->empty()) {
    QFont italic = hudFont(10, QFont::Normal);
    italic.setItalic(true);
    line("Why now: " + *item_.because, italic, withAlpha(KestroPalette::inkDim(), 0.7 * a), 2);
  }
  // The note is tied to the failed status, so one left on a draft in another state is not drawn.
  if (item_.status == Status::failed && item_.failureNote && !item_.failureNote->empty())
    line(*item_.failureNote, hudFont(10, QFont::Normal), withAlpha(QColor::fromRgbF(1.0, 0.584, 0.0), 0.85 * a), 3);
  if (!item_.plan.empty()) {
    // At most three steps, one line each, numbered from 1. The result note gets its turn only when
    // there is no plan.
    for (std::size_t i = 0; i < item_.plan.size() && i < 3; ++i) {
      y += SatelliteCard::drawLines(&p, QString::fromStdString(std::to_string(i + 1) + ". " + item_.plan[i]),
                                    hudFont(10, QFont::Normal), withAlpha(KestroPalette::inkDim(), 0.75 * a),
                                    kColumnLeft, y, kColumnWidth, 1) +
           2;
    }
    // Steps are 2 points apart; these 3 bring the space after the last one to the usual 5.
    y += 3;
  } else if (item_.resultNote) {
    line(*item_.resultNote, hudFont(10, QFont::Normal), withAlpha(KestroPalette::inkDim(), 0.75 * a), 3);
  }
}


}  // namespace kestro
