#pragma once
// What both kinds of satellite card are made of: the capsule buttons with their vector symbols,
// the dark card behind the texts, wrapped lines with a line limit, the hover rule that opens a
// card after 0.2 s of rest and closes it 0.18 s after the pointer left, and the frameless panel
// that never takes focus and answers the pointer only inside its hover shape. Main thread only.

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/base/scheduler.h"
#include "app/hud/notch_puff_view.h"
#include "core/geometry/geometry.h"

class QEasingCurve;

namespace kestro {

// Draws the symbol called `name` ("xmark", "pause.fill", "play.fill", "arrow.up.forward.square",
// "arrow.clockwise", "bubble.left", "checkmark", "sparkles") as vectors into `box`.
void drawSatelliteSymbol(QPainter& painter, const std::string& name, const QRectF& box, const QColor& color);

// A capsule button: the symbol, then the label (when not empty); brass when prominent, a faint
// white gradient otherwise.
class SatelliteButton final : public QAbstractButton {
  Q_OBJECT
 public:
  SatelliteButton(std::string symbol, std::string label, bool prominent, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const std::string& symbol() const { return symbol_; }
  const std::string& label() const { return label_; }
  bool isProminent() const { return prominent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  std::string label_;
  bool prominent_;
};

namespace SatelliteCard {
// The rounded card (radius 16) in (0.078, 0.063, 0.129) at `opacity`, its white hairline and shadow.
void paintBackground(QPainter& painter, const QRectF& rect, double opacity);
// Wraps `text` into `width`, at most `maxLines` lines (the last one elided when cut; 0 means no
// limit); draws it at `top` when a painter is given and answers the height used.
double drawLines(QPainter* painter, const QString& text, const QFont& font, const QColor& color, double left,
                 double top, double width, int maxLines, double letterSpacing = 0);
}  // namespace SatelliteCard

// The satellites' hover timing: inside for 0.2 s opens, outside for 0.18 s closes; the change is
// reported after it was made.
class SatelliteHoverRule {
 public:
  static constexpr double kExpandDelay = 0.2;
  static constexpr double kCollapseDelay = 0.18;

  SatelliteHoverRule(Scheduler& scheduler, std::function<void(bool expanded)> onChange)
      : scheduler_(scheduler), onChange_(std::move(onChange)) {}
  ~SatelliteHoverRule() { expandWork_.cancel(), collapseWork_.cancel(); }

  void setOverRegion(bool inside);
  bool expanded() const { return expanded_; }
  bool overRegion() const { return overRegion_; }

 private:
  void setExpanded(bool value);

  Scheduler& scheduler_;
  std::function<void(bool)> onChange_;
  bool expanded_ = false;
  bool overRegion_ = false;
  ScheduledWork expandWork_;
  ScheduledWork collapseWork_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What both satellite faces share: the 28-point puff 8 points in from the top-left corner, the
// hover rule over the face's hover shape, and the card's 0.2 s ease-out fade.
class SatelliteFace : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kInset = 8;
  static constexpr double kPuff = 28;
  static constexpr double kColumnLeft = kInset + kPuff + 10;

  SatelliteFace(QSize size, PuffField field, PuffMood mood, Scheduler& scheduler, QWidget* parent = nullptr);

  bool expanded() const { return hover_.expanded(); }
  // Where the face answers the pointer, in its own coordinates.
  virtual QPainterPath hoverPath() const = 0;
  // The pointer entered or left the hover region (the panel's enter and leave events).
  void setOverRegion(bool inside) { hover_.setOverRegion(inside); }
  // The window moved or changed size under a pointer that stayed put: judged again where the
  // pointer now is over the face.
  void judgePointerAgain();
  NotchPuffView* puff() const { return puff_; }
  // Ends the card's fade at once (tests and pictures).
  void finishAnimations();

 protected:
  double cardOpacity() const { return cardOpacity_; }
  // The card opened or closed; its fade has started.
  virtual void expandedChanged(bool expanded) = 0;
  // The window's shape follows the hover shape.
  void applyShape();
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void setExpanded(bool expanded);

  NotchPuffView* puff_;
  SatelliteHoverRule hover_;
  QVariantAnimation* fade_;
  double cardOpacity_ = 0;
};

// A satellite's window: frameless, transparent, above other windows on every desktop, never
// activated or focused; its input and visible shape is the content's hover shape. `level` 25 or
// 101: 101 raises it above the other satellites.
class SatellitePanel final : public QWidget {
  Q_OBJECT
 public:
  explicit SatellitePanel(QWidget* content);
  QWidget* content() const { return content_; }
  void setLevel(int level);
  int level() const { return level_; }
  // Shapes the window to `path` (panel coordinates): the pointer reaches the windows below
  // everywhere else.
  void setHoverShape(const QPainterPath& path);
  // Shows the panel without activating anything, above the others.
  void orderFront();

  // Where the panel stands or is headed (global top-left points).
  Rect targetFrame() const { return target_; }
  // Moves the panel there at once.
  void place(const Rect& frame);
  // Moves the panel there (and fades it to `alpha`) along `curve`; `done` runs at the end. A
  // running move is replaced.
  void animate(const Rect& to, double seconds, const QEasingCurve& curve, std::optional<double> alpha = std::nullopt,
               std::function<void()> done = nullptr);
  // Runs the move, and the content's own fades, to their end.
  void finishAnimations();

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* content_;
  int level_ = 25;
  Rect target_;
};

// The satellites' Bézier timing curve through (x1, y1) and (x2, y2).
QEasingCurve satelliteCurve(double x1, double y1, double x2, double y2);

}  // namespace kestro
