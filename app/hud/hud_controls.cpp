/*
 * Draws the buttons and cards of the caption column and works out their sizes from the text they
 * hold. New content comes in through a setter, which stores it and then fixes the widget's size;
 * painting later places the text inside glassRect() with the same fonts and paddings. A padding
 * changed in the measuring code therefore has to change in the painting or layout code too. The
 * confirmation card paints nothing itself: relayout() positions its child glasses and buttons. A
 * click goes from the button to the defer function together with a copy of the action.
 */
#include "app/hud/hud_controls.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/hud/dovori_chrome.h"
#include "app/hud/hud_font.h"
#include "app/hud/ink_region.h"

namespace kestro {
namespace {

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }

// Places a glass widget so that its card (without the shadow room) lands on `card`.
void placeGlass(QWidget* glass, const QRectF& card) {
  // The glass insets its card by these margins, so the widget has to be larger by the same amount.
  // toAlignedRect() rounds outwards to whole pixels, so a fractional card position never cuts
  // anything off.
  QMargins m = HUDCaptionGlass::shadowMargins();
  glass->setGeometry(QRectF(card.x() - m.left(), card.y() - m.top(), card.width() + m.left() + m.right(),
                            card.height() + m.top() + m.bottom())
                         .toAlignedRect());
}

}  // namespace

void paintHUDSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour, double weight) {
  QPainterPath path;
  // Symbols are described in fractions of a centred square with the box's shorter side. In a box
  // 20 wide and 10 high at the origin, s is 10, the square starts at x = 5, and at(0.1, 0.5) is
  // (6, 5).
  const double s = std::min(box.width(), box.height());
  const QRectF b(box.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
  auto at = [&](double fx, double fy) { return QPointF(b.left() + fx * s, b.top() + fy * s); };
  if (name == QLatin1String("checkmark")) {
    path.moveTo(at(0.1, 0.55));
    path.lineTo(at(0.38, 0.82));
    path.lineTo(at(0.9, 0.18));
  } else if (name == QLatin1String("xmark")) {
    path.moveTo(at(0.15, 0.15));
    path.lineTo(at(0.85, 0.85));
    // A second moveTo starts a new stroke; a lineTo here would join the two arms of the cross
    // along one side.
    path.moveTo(at(0.85, 0.15));
    path.lineTo(at(0.15, 0.85));
  } else if (name == QLatin1String("arrow.up")) {
    path.moveTo(at(0.5, 0.92));
    path.lineTo(at(0.5, 0.1));
    path.moveTo(at(0.15, 0.42));
    path.lineTo(at(0.5, 0.08));
    path.lineTo(at(0.85, 0.42));
  } else if (name == QLatin1String("arrow.uturn.up")) {
    // Up from the lower right, over a bend, and down on the left with the head pointing up-left.
    path.moveTo(at(0.78, 0.92));
    path.lineTo(at(0.78, 0.5));
    path.cubicTo(at(0.78, 0.3), at(0.62, 0.2), at(0.45, 0.2));
    path.lineTo(at(0.12, 0.2));
    path.moveTo(at(0.34, 0.0));
    path.lineTo(at(0.1, 0.2));
    path.lineTo(at(0.34, 0.4));
  } else {
    // Leaves before save(), so an unknown name does not touch the painter.
    return;
  }
  // Keeps the antialiasing hint set below from leaking into the caller's later drawing.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The round caps reach half of `weight` beyond the end points, so a path that touches the box's
  // edge paints slightly outside it.
  QPen pen(colour, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.strokePath(path, pen);
  painter.restore();
}

// ---- HUDActionButton

HUDActionButton::HUDActionButton(QString symbol, QString label, QLinearGradient fill, QColor fg,
                                 std::function<void()> action, HUDDeferAction defer, QWidget* parent)
    : QAbstractButton(parent),
      symbol_(std::move(symbol)),
      fill_(std::move(fill)),
      fg_(std::move(fg)),
      font_(hudFont(12.5, QFont::DemiBold)) {
  setText(label);
  setAccessibleName(label);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // `defer` receives a copy of the action, so the button can be clicked again and the pending call
  // does not need the button to still exist. If either function is empty, the click does nothing.
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action), defer = std::move(defer)] {
    if (action && defer) defer(action);
  });
}

QSize HUDActionButton::sizeHint() const {
  QFontMetricsF m(font_);
  // 11 for the symbol, 5 for the gap and 12 of padding on each side. The width is a minimum wish:
  // the Expanding policy lets a layout stretch the button, and paintEvent() centres the content in
  // what it gets.
  double w = 11 + 5 + m.horizontalAdvance(text()) + 24;
  double h = 9 + std::max(m.height(), 11.0) + 9;
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void HUDActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  QRectF r = QRectF(rect());
  QPainterPath shape;
  shape.addRoundedRect(r, kCornerRadius, kCornerRadius);
  p.fillPath(shape, fill_);
  // A thin black layer over the fill is the whole pressed look; the content does not move.
  if (isDown()) p.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.12f));
  QPainterPath inner;
  // A 0.5 pen is centred on its path, so an inset of 0.25 keeps the whole line inside the button.
  // The radius shrinks by the same 0.25, from 11 to 10.75, to stay parallel to the edge.
  inner.addRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), 10.75, 10.75);
  p.strokePath(inner, QPen(white(0.11), 0.5));

  QFontMetricsF m(font_);
  const double symbolSide = 11 * 0.82;
  // Symbol, gap and label are centred as one block. With a label 60 wide the block is 9.02 + 5 +
  // 60 = 74.02, so in a button 116 wide it starts at 58 - 37.01 = 20.99.
  double contentW = symbolSide + 5 + m.horizontalAdvance(text());
  double x = r.center().x() - contentW / 2;
  paintHUDSymbol(p, symbol_, QRectF(x, r.center().y() - symbolSide / 2, symbolSide, symbolSide), fg_, 1.7);
  p.setFont(font_);
  p.setPen(fg_);
  // Centres the text's full height, not its baseline. With ascent 12 and descent 4 in a button 30
  // high, the baseline is 15 + 4 = 19 and the text spans 7 to 23.
  double baseline = r.center().y() + (m.ascent() - m.descent()) / 2;
  p.drawText(QPointF(x + symbolSide + 5, baseline), text());
}

// ---- HUDProactiveChip

HUDProactiveChip::HUDProactiveChip(double columnWidth, std::function<void()> pickUp, std::function<void()> notNow,
                                   HUDDeferAction defer, QWidget* parent)
    : HUDCaptionGlass(14, parent), cardWidth_(std::min(columnWidth, 264.0)) {
  auto* stack = new QVBoxLayout(this);
  // These come on top of the widget's contents margins, which already hold the shadow room, so 14
  // and 12 count from the card's edge.
  stack->setContentsMargins(14, 12, 14, 12);
  stack->setSpacing(9);
  message_ = new QLabel(this);
  message_->setFont(hudFont(12, QFont::Medium));
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignHCenter);
  QPalette pal = message_->palette();
  pal.setColor(QPalette::WindowText, Qt::white);
  message_->setPalette(pal);
  stack->addWidget(message_);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  pickUp_ = new HUDActionButton(QStringLiteral("arrow.uturn.up"), QStringLiteral("Pick it up"),
                                DovoriChrome::primaryFill(), Qt::black, std::move(pickUp), defer, this);
  notNow_ = new HUDActionButton(QStringLiteral("xmark"), QStringLiteral("Not now"), DovoriChrome::secondaryFill(),
                                Qt::white, std::move(notNow), defer, this);
  row->addWidget(pickUp_, 1);
  row->addWidget(notNow_, 1);
  stack->addLayout(row);
  QMargins m = shadowMargins();
  setFixedWidth(static_cast<int>(std::round(cardWidth_)) + m.left() + m.right());
  setAccessibleName(QStringLiteral("Suggestion"));
}

void HUDProactiveChip::setMessage(const QString& message) {
  message_->setText(message);
  setAccessibleDescription(message);
  // Has to follow setText(), because the height is measured from the label's current text.
  setFixedHeight(heightForWidth(width()));
}

QString HUDProactiveChip::message() const { return message_->text(); }

// Ignores the width passed in, since the card's width is fixed at construction. The sum repeats
// the layout built in the constructor: 12 above, the message, 9 of spacing, the button row, 12
// below. The message wraps at the card width less 14 on each side, so 264 gives 236.
int HUDProactiveChip::heightForWidth(int) const {
  QMargins m = shadowMargins();
  int textWidth = static_cast<int>(std::round(cardWidth_)) - 28;
  return m.top() + 12 + message_->heightForWidth(textWidth) + 9 + pickUp_->sizeHint().height() + 12 + m.bottom();
}

QSize HUDProactiveChip::sizeHint() const { return {width(), heightForWidth(width())}; }

// ---- HUDConfirmCard

// Small glass with lines of 11-point text, padded 10 across and 5 down.
class HUDConfirmCard::PromptGlass : public HUDCaptionGlass {
 public:
  explicit PromptGlass(QWidget* parent) : HUDCaptionGlass(10, parent), font_(hudFont(11, QFont::Medium)) {}

  // Elides and measures the lines but leaves the widget's geometry alone; relayout() must run
  // afterwards to apply cardSize().
  void setLines(QStringList lines, Qt::Alignment align, double maxCardWidth) {
    lines_ = std::move(lines);
    align_ = align;
    QFontMetricsF m(font_);
    double widest = 0;
    for (auto& l : lines_) {
      l = m.elidedText(l, Qt::ElideRight, maxCardWidth - 20);
      widest = std::max(widest, m.horizontalAdvance(l));
    }
    // Left-aligned text takes the full width, while centred text shrinks the card: a widest line
    // of 180.4 gives 181 + 20 + 1 = 202. The height drops the leading after the last line: two
    // lines at spacing 15 with leading 1 give 29, plus 10 of padding, 39.
    card_ = QSizeF(align == Qt::AlignLeft ? maxCardWidth : std::ceil(widest) + 20 + 1,
                   std::ceil(lines_.size() * m.lineSpacing() - m.leading()) + 10);
  }
  const QStringList& lines() const { return lines_; }
  QSizeF cardSize() const { return card_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The glass goes first, or it would cover the text.
    HUDCaptionGlass::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font_);
    p.setPen(white(0.85));
    QFontMetricsF m(font_);
    QRectF card = glassRect();
    double y = card.top() + 5 + m.ascent();
    for (const QString& l : lines_) {
      double x = align_ == Qt::AlignLeft ? card.left() + 10 : card.center().x() - m.horizontalAdvance(l) / 2;
      p.drawText(QPointF(x, y), l);
      y += m.lineSpacing();
    }
  }

 private:
  QFont font_;
  QStringList lines_;
  Qt::Alignment align_ = Qt::AlignHCenter;
  // The size without the shadow room; placeGlass() adds that.
  QSizeF card_;
};

class HUDConfirmCard::DetailsGlass : public PromptGlass {
 public:
  using PromptGlass::PromptGlass;
};

HUDConfirmCard::HUDConfirmCard(std::function<void()> yes, std::function<void()> no, HUDDeferAction defer,
                               QWidget* parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  details_ = new DetailsGlass(this);
  // Hidden until setDetails() brings lines, so the first relayout() starts with the prompt at the
  // top.
  details_->hide();
  prompt_ = new PromptGlass(this);
  prompt_->setLines({QStringLiteral("Tap Yes to allow, or No to cancel")}, Qt::AlignHCenter, kWidth);
  yes_ = new HUDActionButton(QStringLiteral("checkmark"), QStringLiteral("Yes"), DovoriChrome::primaryFill(),
                             Qt::black, std::move(yes), defer, this);
  no_ = new HUDActionButton(QStringLiteral("xmark"), QStringLiteral("No"), DovoriChrome::dangerFill(), Qt::white,
                            std::move(no), defer, this);
  setAccessibleName(QStringLiteral("Confirm the action"));
  relayout();
}

void HUDConfirmCard::setDetails(const std::vector<std::string>& details) {
  QStringList lines;
  const int total = static_cast<int>(details.size());
  for (int i = 0; i < total && lines.size() < kMaxDetailLines; ++i) {
    // The last row is given up for the count only when the list does not fit. Three details show
    // in full; with five, the third row is reached at i = 2 and reads "and 3 more".
    if (lines.size() == kMaxDetailLines - 1 && total > kMaxDetailLines) {
      lines << QStringLiteral("and %1 more").arg(total - i);
      break;
    }
    // One line each: the session cut them already; line breaks inside would break the card.
    lines << QString::fromStdString(details[static_cast<std::size_t>(i)]).simplified();
  }
  details_->setLines(lines, Qt::AlignLeft, kWidth);
  // Comes before relayout(), which leaves room for the details only when they are not hidden.
  details_->setVisible(!lines.isEmpty());
  relayout();
}

QRegion HUDConfirmCard::drawnRegion() const {
  QRegion drawn;
  // Each glass reports its region in its own coordinates, hence the shift by its position.
  // isHidden() asks about the glass's own flag, so the region is also right while the card itself
  // is not on screen.
  for (PromptGlass* glass : {static_cast<PromptGlass*>(details_), prompt_})
    if (!glass->isHidden()) drawn += glass->drawnRegion().translated(glass->pos());
  for (QWidget* button : {static_cast<QWidget*>(yes_), static_cast<QWidget*>(no_)})
    drawn += roundedRectRegion(QRectF(button->geometry()), HUDActionButton::kCornerRadius);
  return drawn;
}

// isVisibleTo(this) ignores whether the card is shown, so the lines can be read before it appears.
QStringList HUDConfirmCard::detailLines() const { return details_->isVisibleTo(this) ? details_->lines() : QStringList(); }

QWidget* HUDConfirmCard::detailsGlass() const { return details_; }

// Adds up the same heights and gaps of 10 that relayout() uses; the two must change together, or
// the fixed size would no longer fit the children.
int HUDConfirmCard::cardHeight() const {
  double h = 0;
  if (!details_->isHidden()) h += details_->cardSize().height() + 10;
  h += prompt_->cardSize().height() + 10 + yes_->sizeHint().height();
  return static_cast<int>(std::ceil(h));
}

void HUDConfirmCard::relayout() {
  QMargins m = HUDCaptionGlass::shadowMargins();
  double x = m.left();
  double y = m.top();
  if (!details_->isHidden()) {
    placeGlass(details_, QRectF(x, y, kWidth, details_->cardSize().height()));
    y += details_->cardSize().height() + 10;
  }
  QSizeF prompt = prompt_->cardSize();
  // Centres the prompt in the column: a card 202 wide starts 19 in from the left.
  placeGlass(prompt_, QRectF(x + (kWidth - prompt.width()) / 2, y, prompt.width(), prompt.height()));
  y += prompt.height() + 10;
  const double bh = yes_->sizeHint().height();
  // Two buttons with a gap of 8 share the width: (240 - 8) / 2 = 116 each, so the second starts at
  // 124.
  const double bw = (kWidth - 8) / 2;
  yes_->setGeometry(QRectF(x, y, bw, bh).toAlignedRect());
  no_->setGeometry(QRectF(x + bw + 8, y, bw, bh).toAlignedRect());
  setFixedSize(static_cast<int>(kWidth) + m.left() + m.right(), cardHeight() + m.top() + m.bottom());
}

// ---- HUDSourcesCard

namespace {
// Shared by sizeHint() and paintEvent(), which keeps the measured card and the painted text in
// step.
constexpr double kSourcesPadX = 12;
constexpr double kSourcesPadY = 7;
constexpr double kSourcesGap = 3;
}  // namespace

HUDSourcesCard::HUDSourcesCard(double maxWidth, QWidget* parent)
    : HUDCaptionGlass(12, parent),
      maxWidth_(maxWidth),
      tagFont_(hudFont(9.5, QFont::DemiBold, true)),
      lineFont_(hudFont(11.5, QFont::Medium)) {
  // Set before anything is measured, because the extra spacing counts towards the header's width.
  tagFont_.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  setAccessibleName(QStringLiteral("Sources"));
}

void HUDSourcesCard::setSources(const std::vector<WebSearchResult>& sources) {
  lines_.clear();
  for (const auto& s : sources) {
    if (lines_.size() == kMaxLines) break;
    QString site = QString::fromStdString(s.siteLabel).simplified();
    // Without a label the URL's host stands in for the site. If that is empty too, the line is the
    // title alone, without a dash.
    if (site.isEmpty()) site = QUrl(QString::fromStdString(s.url)).host();
    QString title = QString::fromStdString(s.title).simplified();
    // A source without a title shows its whole URL, so each source still adds one line.
    if (title.isEmpty()) title = QString::fromStdString(s.url);
    lines_ << (site.isEmpty() ? title : site + QStringLiteral(" \u2014 ") + title);
  }
  // Five sources leave 2 for the header's "+2"; with fewer than three the difference is negative
  // and becomes 0.
  more_ = std::max(0, static_cast<int>(sources.size()) - kMaxLines);
  setAccessibleDescription(lines_.join(QLatin1Char('\n')));
  // sizeHint() reads lines_ and more_, so both have to be set by now.
  QSize hint = sizeHint();
  setFixedSize(hint);
  // New sources can give the same size as the old ones, in which case no resize would trigger a
  // repaint.
  update();
}

QSize HUDSourcesCard::sizeHint() const {
  QFontMetricsF line(lineFont_);
  QFontMetricsF tag(tagFont_);
  QString header = more_ > 0 ? QStringLiteral("SOURCES +%1").arg(more_) : QStringLiteral("SOURCES");
  double widest = tag.horizontalAdvance(header);
  for (const auto& l : lines_) widest = std::max(widest, line.horizontalAdvance(l));
  // Widest text plus padding and one point of slack: 150.2 gives 175.2, rounded up to 176. Longer
  // text stops at maxWidth_ and is elided when painted.
  double card = std::min(std::ceil(widest + 2 * kSourcesPadX + 1), maxWidth_);
  double height = 2 * kSourcesPadY + tag.height() + kSourcesGap + lines_.size() * line.lineSpacing() - line.leading();
  QMargins m = shadowMargins();
  return {static_cast<int>(card) + m.left() + m.right(), static_cast<int>(std::ceil(height)) + m.top() + m.bottom()};
}

void HUDSourcesCard::paintEvent(QPaintEvent* event) {
  HUDCaptionGlass::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  QRectF card = glassRect();
  QFontMetricsF tag(tagFont_);
  QFontMetricsF line(lineFont_);
  double x = card.left() + kSourcesPadX;
  double y = card.top() + kSourcesPadY + tag.ascent();
  p.setFont(tagFont_);
  p.setPen(white(0.6));
  p.drawText(QPointF(x, y), more_ > 0 ? QStringLiteral("SOURCES +%1").arg(more_) : QStringLiteral("SOURCES"));
  // Goes from the header's baseline to that of the first line: down past the header, over the gap,
  // then by the line's ascent.
  y += tag.descent() + kSourcesGap + line.ascent();
  p.setFont(lineFont_);
  p.setPen(white(0.85));
  for (const auto& l : lines_) {
    // Elided only here, against the card's real width, so lines_ and the accessible description
    // keep the full text.
    p.drawText(QPointF(x, y), line.elidedText(l, Qt::ElideRight, card.width() - 2 * kSourcesPadX));
    y += line.lineSpacing();
  }
}

}  // namespace kestro
