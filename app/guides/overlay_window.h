#pragma once
// The one kind of window every screen guide draws in: frameless, transparent, click-through
// (input passes to the windows below), never activated and never focused, kept above other
// windows on every desktop (the window manager does not manage it). Where no compositing
// manager blends transparent windows, the window is shaped to its ink instead, so that what lies
// around the ink stays visible rather than black.

#include <QImage>
#include <QWidget>

#include <functional>

namespace kestro::platform {
class WindowSystem;
}

namespace kestro::guides {

class OverlayWindow : public QWidget {
  Q_OBJECT
 public:
  // Paints the overlay's content in its own coordinates (the window's top-left is (0, 0)).
  using Painter = std::function<void(QPainter&)>;

  OverlayWindow(platform::WindowSystem* windowSystem, Painter painter);

  // Places the window over `globalRect` (Qt's global coordinates) and brings it up above other
  // windows without activating anything.
  void present(const QRect& globalRect);
  // Takes the window off the screen at once.
  void dismiss();
  // Draws the content again (after a change of what the painter draws).
  void refresh();
  bool isPresented() const { return isVisible(); }
  // Shaped to its ink (no compositor when it was made).
  bool isMasked() const { return masked_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateMask();

  Painter painter_;
  bool masked_ = false;
  bool shapeTakenAtMap_ = false;  // moved unmapped, mapped anew once after the first show
  bool remappedOnce_ = false;
  QImage frame_;  // the rendered content, masked mode only
};

}  // namespace kestro::guides
