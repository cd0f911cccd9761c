/*
 * Paints a rounded, translucent near-black rectangle whose opacity depends on a material and a
 * blending mode. The setters store a value and schedule a repaint, and paintEvent works the fill
 * out afresh from the stored values, so no cached colour can go stale.
 */
#include "app/hud/liquid_glass_panel.h"

#include <QPainter>
#include <QPainterPath>

namespace kestro {

LiquidGlassPanel::LiquidGlassPanel(Material material, BlendingMode blending, double cornerRadius, QWidget* parent)
    : QWidget(parent), material_(material), blending_(blending), cornerRadius_(cornerRadius) {
  // Without this Qt could paint an opaque background first, and the corners outside the rounded
  // shape would not stay clear.
  setAttribute(Qt::WA_TranslucentBackground);
}

void LiquidGlassPanel::setMaterial(Material material) {
  // An unchanged value costs no repaint. Qt merges update() calls, so several setters called in a
  // row lead to one paint.
  if (material_ == material) return;
  material_ = material;
  update();
}

void LiquidGlassPanel::setBlendingMode(BlendingMode blending) {
  if (blending_ == blending) return;
  blending_ = blending;
  update();
}

void LiquidGlassPanel::setCornerRadius(double radius) {
  if (cornerRadius_ == radius) return;
  cornerRadius_ = radius;
  update();
}

QColor LiquidGlassPanel::fill(Material material, BlendingMode blending) {
  double alpha = 0.55;
  switch (material) {
    case Material::hudWindow: alpha = 0.55; break;
    case Material::popover: alpha = 0.68; break;
    case Material::menu: alpha = 0.78; break;
    case Material::sidebar: alpha = 0.86; break;
  }
  // Nothing behind the window is blurred here: glass over the desktop needs more body to stay
  // readable than glass over the window's own content.
  if (blending == BlendingMode::behindWindow) alpha = std::min(1.0, alpha + 0.1);
  QColor colour(0x14, 0x15, 0x18);
  colour.setAlphaF(alpha);
  return colour;
}

void LiquidGlassPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
  p.setClipPath(shape);
  p.fillPath(shape, fill(material_, blending_));
}

}  // namespace kestro
