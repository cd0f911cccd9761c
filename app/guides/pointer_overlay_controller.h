#pragma once
// Shows the user one spot without moving the real cursor: an amber arrow flies along a gentle
// curve from the top centre of the display (or from where it rests) to just below and right of
// the target, turns to aim at it, shows a short note, and fades out after the given time. It
// lives in a click-through overlay covering the display. Used on the main thread only.

#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "app/base/scheduler.h"
#include "core/geometry/geometry.h"

class QPainter;

namespace kestro::platform {
class Screens;
class WindowSystem;
}  // namespace kestro::platform

namespace kestro::guides {

class OverlayWindow;

// What the overlay draws; positions in the display's own top-left points.
struct PointerOverlayModel {
  bool visible = false;
  Point position;
  double angle = 0;  // radians; 0 points right, π/2 down
  double scale = 1;
  bool resting = false;
  std::optional<std::string> note;
  double panelAlpha = 1;
};

class PointerOverlayController : public QObject {
  Q_OBJECT
 public:
  PointerOverlayController(Scheduler& scheduler, platform::Screens& screens, platform::WindowSystem* windowSystem);
  ~PointerOverlayController() override;

  // Points at the centre of `rect` (global top-left points); the note shows once the arrow
  // rests; the fade-out starts `seconds` from now, the flight included. Nothing happens when no
  // display holds the point and there is no main display.
  void point(const Rect& rect, std::optional<std::string> note, double seconds);
  // Stops any flight and fades the arrow out now.
  void dismiss();

  const PointerOverlayModel& model() const { return model_; }
  bool isPanelUp() const;
  // The display the panel covers (global top-left points).
  Rect panelFrame() const { return panelFrame_; }

  struct Flight {
    Point start, control, rest, target;
    double seconds = 0;
    int steps = 0;
  };
  std::optional<Flight> lastFlight() const { return flight_; }

 signals:
  void modelChanged();

 private:
  void fly(Flight flight, std::optional<std::string> note, int step);
  void fadeOut();
  void changed();
  void paint(QPainter& p);
  void ensurePanel(const Rect& frame);

  Scheduler& scheduler_;
  platform::Screens& screens_;
  platform::WindowSystem* windowSystem_;
  std::unique_ptr<OverlayWindow> panel_;
  Rect panelFrame_;
  PointerOverlayModel model_;
  std::optional<Flight> flight_;
  ScheduledWork flightWork_;
  ScheduledWork dismissWork_;
  ScheduledWork fadeWork_;
  ScheduledWork breathWork_;
  double breathPhase_ = 0;  // seconds of resting, for the halo's breathing
};

}  // namespace kestro::guides
