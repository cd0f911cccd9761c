#pragma once
// The glass card behind captions, chips and the confirmation text: a rounded rectangle filled
// with a translucent near-black, a faint top-lit inner border and a soft drop shadow under it.
// X11 offers no blur of what lies behind a window, so the card is not frosted.
//
// The shadow is painted inside the widget, so the card itself (glassRect) sits inset by
// shadowMargins(); the contents margins are set to them, so a layout placed on this widget puts
// its children on the card.

#include <QImage>
#include <QMargins>
#include <QRegion>
#include <QWidget>

namespace kestro {

class HUDCaptionGlass : public QWidget {
  Q_OBJECT

 public:
  explicit HUDCaptionGlass(double cornerRadius, QWidget* parent = nullptr);

  double cornerRadius() const { return cornerRadius_; }
  // Room around the card for its shadow (radius 14, 6 points down).
  static QMargins shadowMargins();
  QRectF glassRect() const;

  // Paints the card (shadow, fill, border) into `card` with the painter's current transform.
  static void paintGlass(QPainter& painter, const QRectF& card, double cornerRadius);

  // What the widget paints, in its own coordinates: the card and the darker part of its shadow
  // (kInkAlpha or more opaque). Worked out once per size.
  QRegion drawnRegion();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The shadow at this size, made when first needed.
  const QImage& shadow();

  double cornerRadius_;
  QImage shadow_;
  QRegion drawn_;
  QSize drawnSize_;
};

}  // namespace kestro
