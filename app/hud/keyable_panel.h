#pragma once
// The notch panel's window: frameless, clear, always on top, on every desktop, shown without
// taking the focus from the application the user works in, yet able to take the keyboard when
// the display's typing row asks for it (makeKey).
//
// Only what the display offers to the pointer takes it (setInteractiveRegion: the cloud's
// surface, the cards, the typing row); a click on a clear part of the panel reaches the window
// below. Where no compositing manager blends transparent windows the clear parts would show
// black, so the window is then cut to what it paints (setShapedToPaint), re-cut while it shows:
// at most every kPaintShapeIntervalMs, and only after something in it was painted again.

#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

namespace kestro {

class KeyablePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPaintShapeIntervalMs = 50;
  // Painted pixels at least this opaque (of 255) belong to the window's shape.
  static constexpr int kPaintShapeAlpha = 24;

  explicit KeyablePanel(QWidget* parent = nullptr);

  // Gives the panel the keyboard focus (the typing row).
  void makeKey();

  // The part that takes the pointer, in the panel's coordinates; kept as the window's input
  // shape from now on.
  void setInteractiveRegion(const QRegion& region);
  const QRegion& interactiveRegion() const { return interactive_; }
  // The input shape given to the window system last (empty before any).
  const QRegion& appliedInputShape() const { return appliedInput_; }

  void setShapedToPaint(bool shaped);
  bool isShapedToPaint() const { return shapedToPaint_; }
  // What the panel paints now, as a region of its own coordinates: rows that paint alike are
  // one band, so a cloud of grains is a few thousand rectangles, not one per pixel row and run.
  QRegion paintedRegion();
  // What the window was last cut to (empty: nothing of it shows, or not cut).
  const QRegion& paintShape() const { return paintShape_; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void applyInputShape();
  void updatePaintShape();

  QRegion interactive_;
  bool hasInteractive_ = false;
  QRegion appliedInput_;
  bool shapedToPaint_ = false;
  // Something was painted since the shape was last cut.
  bool repaintedSinceShape_ = true;
  QRegion paintShape_;
  bool shapeApplied_ = false;
  QImage shapeFrame_;
  QTimer paintShapeTimer_;
};

}  // namespace kestro
