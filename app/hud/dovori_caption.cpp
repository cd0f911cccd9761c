/*
 * Lays out and paints a caption whose height depends on its width. The size hints, heightForWidth
 * and the painting all go through visibleLines, so the height reserved and the lines drawn come
 * from the same wrapping. Widths and heights named card leave out the shadow margins; these are
 * added when a size is handed to Qt's layout and taken off when one comes in.
 */
#include "app/hud/dovori_caption.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "app/hud/hud_font.h"

namespace kestro {
namespace {

constexpr double kPadX = 12;
constexpr double kPadY = 7;
constexpr double kSpacing = 7;

// Breaks `text` into lines at most `width` wide; at most `maxLines`, the last one elided when the
// text goes on.
QStringList wrap(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList lines;
  if (text.isEmpty()) return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(width, 1.0));
    // On the last permitted line all of the remaining text is taken, not just what the layout
    // would put there. With maxLines 3 this happens once two lines are stored; elidedText adds the
    // ellipsis only if the rest is too wide.
    if (lines.size() == maxLines - 1) {
      QString rest = text.mid(line.textStart());
      // Collapses line breaks and runs of spaces, so that the rest is measured and drawn as a
      // single line.
      QString elided = QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width);
      lines << elided;
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

}  // namespace

DovoriCaption::DovoriCaption(QString text, std::optional<QString> tag, std::optional<QColor> tint,
                             double maxWidth, QWidget* parent)
    : HUDCaptionGlass(12, parent),
      text_(std::move(text)),
      tag_(std::move(tag)),
      tint_(std::move(tint)),
      maxWidth_(maxWidth),
      textFont_(hudFont(12.5, QFont::Medium)),
      tagFont_(hudFont(9.5, QFont::DemiBold, true)) {
  tagFont_.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The limit applies to the card, so the widget itself may be wider by the shadow on both sides.
  setMaximumWidth(static_cast<int>(std::ceil(maxWidth_)) + shadowMargins().left() +
                  shadowMargins().right());
}

QColor DovoriCaption::tagColor() const {
  return tint_ ? *tint_ : QColor::fromRgbF(1, 1, 1, 0.6f);
}

double DovoriCaption::tagWidth() const {
  if (!tag_) return 0;
  return QFontMetricsF(tagFont_).horizontalAdvance(*tag_);
}

double DovoriCaption::textWidthFor(double cardWidth) const {
  double used = 2 * kPadX + (tag_ ? tagWidth() + kSpacing : 0);
  // Stays at 1 or more even when padding and tag use up the whole card.
  return std::max(cardWidth - used, 1.0);
}

QStringList DovoriCaption::visibleLines(double cardWidth) const {
  return wrap(text_, textFont_, textWidthFor(cardWidth), kMaxLines);
}

double DovoriCaption::cardHeightFor(double cardWidth) const {
  QFontMetricsF text(textFont_);
  // An empty text yields no lines but still gets the height of one.
  int lines = std::max<int>(static_cast<int>(visibleLines(cardWidth).size()), 1);
  // Leading separates lines and is not wanted below the last: three lines take three font heights
  // and two leadings.
  double height = lines * text.lineSpacing() - text.leading();
  if (tag_) height = std::max(height, QFontMetricsF(tagFont_).height());
  return std::ceil(height + 2 * kPadY);
}

QSize DovoriCaption::sizeHint() const {
  // The ideal width of the one-line caption, capped at maxWidth.
  double ideal = 2 * kPadX + (tag_ ? tagWidth() + kSpacing : 0) +
                 QFontMetricsF(textFont_).horizontalAdvance(text_) + 1;
  // Without a tag, a text 100.3 wide gives 24 + 100.3 + 1 = 125.3 and so a card of 126. If
  // maxWidth_ is smaller, the text wraps and the height grows instead.
  double card = std::min(std::ceil(ideal), maxWidth_);
  QMargins m = shadowMargins();
  return {static_cast<int>(card) + m.left() + m.right(),
          static_cast<int>(cardHeightFor(card)) + m.top() + m.bottom()};
}

QSize DovoriCaption::minimumSizeHint() const {
  QMargins m = shadowMargins();
  // Leaves 40 for tag and text together; the height then follows from wrapping at this narrow
  // width.
  double card = 2 * kPadX + 40;
  return {static_cast<int>(card) + m.left() + m.right(),
          static_cast<int>(cardHeightFor(card)) + m.top() + m.bottom()};
}

int DovoriCaption::heightForWidth(int width) const {
  QMargins m = shadowMargins();
  double card = std::min<double>(width - m.left() - m.right(), maxWidth_);
  return static_cast<int>(cardHeightFor(card)) + m.top() + m.bottom();
}

void DovoriCaption::paintEvent(QPaintEvent* event) {
  // The glass goes first, both to lie under the text and because a widget takes only one active
  // painter at a time.
  HUDCaptionGlass::paintEvent(event);
  QRectF card = glassRect();
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  QFontMetricsF text(textFont_);
  double x = card.left() + kPadX;
  // drawText places text by its baseline, so the first line starts one ascent below the padding.
  double baseline = card.top() + kPadY + text.ascent();
  if (tag_) {
    // The tag sits on the caption's first baseline.
    painter.setFont(tagFont_);
    painter.setPen(tagColor());
    painter.drawText(QPointF(x, baseline), *tag_);
    x += tagWidth() + kSpacing;
  }
  painter.setFont(textFont_);
  painter.setPen(QColor::fromRgbF(1, 1, 1, 0.92f));
  for (const QString& line : visibleLines(card.width())) {
    painter.drawText(QPointF(x, baseline), line);
    baseline += text.lineSpacing();
  }
}

}  // namespace kestro
