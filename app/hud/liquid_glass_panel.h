#pragma once
// A dark glass backing with rounded corners for floating surfaces. X11 offers no blur of what
// lies behind a window, so the glass is a translucent near-black fill whose depth follows the
// material; it always takes the dark look, whatever the desktop's palette. Changing a field
// repaints the same widget.

#include <QWidget>

namespace kestro {

class LiquidGlassPanel final : public QWidget {
  Q_OBJECT
 public:
  // The materials of the floating surfaces, from the lightest veil to the densest.
  enum class Material { hudWindow, popover, menu, sidebar };
  // Behind-window glass shows the desktop through it; within-window glass the window's content.
  enum class BlendingMode { behindWindow, withinWindow };

  LiquidGlassPanel(Material material, BlendingMode blending, double cornerRadius, QWidget* parent = nullptr);

  Material material() const { return material_; }
  BlendingMode blendingMode() const { return blending_; }
  double cornerRadius() const { return cornerRadius_; }
  void setMaterial(Material material);
  void setBlendingMode(BlendingMode blending);
  void setCornerRadius(double radius);

  // The fill of a material: a near-black of the dark look, more opaque for denser materials
  // and for glass that blends with what is behind the window.
  static QColor fill(Material material, BlendingMode blending);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Material material_;
  BlendingMode blending_;
  double cornerRadius_;
};

}  // namespace kestro
