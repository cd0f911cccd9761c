#pragma once
// The notch panel's window: frameless, clear, always on top, on every desktop, shown without
// taking the focus from the application the user works in, yet able to take the keyboard when
// the display's typing row asks for it (makeKey).
//
// In a Wayland session it is an X11 window on XWayland that the compositor does not manage: so it
// stays where Kestro puts it and above every window (a managed one would be placed, and may be
// tiled, where the compositor likes). Only a managed window is given the keyboard, so while it
// holds it (from makeKey to releaseKey) it is a managed one, put in its place through the
// compositor where the compositor places windows itself (platform/desktop_windows.h).
//
// Only what the display offers to the pointer takes it (setInteractiveRegion: the cloud's
// surface, the cards, the typing row); a click on a clear part of the panel reaches the window
// below. Where no compositing manager blends transparent windows the clear parts would show
// black, so the window is then cut to what it paints (setShapedToPaint): to the area its content
// says it draws (setDrawnArea), re-cut while it shows after the content said that area changed
// (drawnAreaChanged), at most every kPaintShapeIntervalMs. A cut in step with the content's new
// frame goes to the window system with that frame's repaint, in one write.

#include <QElapsedTimer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestro {

class KeyablePanel : public QWidget {
  Q_OBJECT
  // Where the panel is, in Qt's global coordinates: what its glides animate (place()).
  Q_PROPERTY(QRect frame READ geometry WRITE place)

 public:
  // No more often than a calm cloud draws (24 frames a second): each of its frames is cut as it
  // is drawn; a cloud stirred to its full rate is cut at every second or third frame.
  static constexpr int kPaintShapeIntervalMs = 40;

  explicit KeyablePanel(QWidget* parent = nullptr);

  // Gives the panel the keyboard focus (the typing row): asked of the window manager, and taken
  // from the window system directly where the manager would keep it from a window the user did
  // not click (a gesture read off the server is no input of this application's).
  void makeKey();
  // Gives the keyboard back to the window the user worked in (a panel that shows stays shown).
  void releaseKey();
  // Whether the compositor leaves the panel unmanaged now (a Wayland session, not holding the
  // keyboard).
  bool isUnmanaged() const { return (windowFlags() & Qt::BypassWindowManagerHint) != 0; }
  // Puts the panel at `rect` (Qt's global coordinates): its geometry; where the compositor places
  // a managed window itself, the compositor's own move (a geometry set by the panel would be
  // taken as a window to place anew).
  void place(const QRect& rect);
  // Whether the panel may move while it shows. An unmanaged window that moves while mapped loses
  // its input shape in GNOME's compositor (all of it then takes the pointer): there it moves only
  // while unmapped, shown again at once.
  bool glides() const;

  // The part that takes the pointer, in the panel's coordinates; kept as the window's input
  // shape from now on.
  void setInteractiveRegion(const QRegion& region);
  const QRegion& interactiveRegion() const { return interactive_; }
  // The input shape given to the window system last (empty before any).
  const QRegion& appliedInputShape() const { return appliedInput_; }

  void setShapedToPaint(bool shaped);
  bool isShapedToPaint() const { return shapedToPaint_; }
  // What the content paints now, in the panel's coordinates, as the content itself knows it.
  // Without it a panel cut to its paint shows whole.
  void setDrawnArea(std::function<QRegion()> area);
  // The content's drawn area may have changed: cut again now, or once the interval is up.
  void drawnAreaChanged();
  // What the window was last cut to (empty: nothing of it shows, or not cut).
  const QRegion& paintShape() const { return paintShape_; }

 protected:
  bool event(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void applyInputShape();
  void takeKeyboard();
  // Drops any cut: all of the window shows.
  void showWholeWindow();
  // `withRepaint`: the content has just asked for its repaint, which takes the cut with it.
  void updatePaintShape(bool withRepaint = false);
  void sendPaintShape(bool withRepaint);

  // Shown again as managed (`managed`) or unmanaged, where it was.
  void remap(bool managed);
  // Asks the compositor for the place last given to place() while the panel is managed, until
  // it is there (the compositor places a window only once it has mapped it).
  void askForPlace();

  const bool floatsUnmanaged_;
  // The compositor took a place for the managed panel: a geometry of its own would be placed anew.
  bool placedByCompositor_ = false;
  std::optional<QRect> intended_;
  int placeAttempts_ = 0;
  QTimer placeTimer_;
  // Maps the panel anew for a changed input shape, where the compositor takes one only then.
  QTimer reshapeTimer_;
  bool applyingAtShow_ = false;
  QRegion interactive_;
  bool hasInteractive_ = false;
  QRegion appliedInput_;
  bool shapedToPaint_ = false;
  std::function<QRegion()> drawnArea_;
  // The drawn area changed since the shape was last cut.
  bool drawnAreaChanged_ = true;
  QRegion paintShape_;
  bool shapeApplied_ = false;
  // The window system took the last cut as a window shape (not the widget's mask).
  bool windowShaped_ = false;
  // paintShape_ waits for the next repaint to go to the window system.
  bool shapePending_ = false;
  QElapsedTimer sinceShape_;
  // Cuts a change that came too soon after the last cut, unless a later change cuts it first.
  QTimer paintShapeTimer_;
  // How often, and how far apart, a panel shown a moment ago is asked to take the keyboard.
  static constexpr int kKeyAttempts = 40;
  static constexpr int kKeyRetryMs = 50;
  int keyAttempts_ = 0;
  QTimer keyTimer_;
};

}  // namespace kestro
