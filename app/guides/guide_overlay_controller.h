#pragma once
// Marks one rectangle of the screen so the user can find it: an amber ring around it, an arrow
// at it or a bar under it, with an optional note, fading away by itself. It never takes a click,
// the focus or activation. At most one guide is up: a new one replaces the old at once. Used on
// the main thread only.

#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "app/base/scheduler.h"
#include "core/geometry/geometry.h"
#include "core/guides/guide_motion.h"

class QPainter;

namespace kestro::platform {
class Screens;
class WindowSystem;
}  // namespace kestro::platform

namespace kestro::guides {

class OverlayWindow;

class GuideOverlayController : public QObject {
  Q_OBJECT
 public:
  using Style = GuideShapes::Style;
  // "ring", "arrow" or "underline" exactly; anything else none.
  static std::optional<Style> styleFrom(std::string_view raw);

  GuideOverlayController(Scheduler& scheduler, platform::Screens& screens, platform::WindowSystem* windowSystem);
  ~GuideOverlayController() override;

  // Replaces any guide with one over `rect` (global top-left points) that fades out after
  // `seconds` (a negative or non-finite delay counts as 0). With no display at all nothing
  // happens, and a guide already up stays.
  void highlight(const Rect& rect, std::optional<std::string> note, double seconds, Style style);
  // Fades the current guide out now; nothing when none is up.
  void dismiss();

  // The guide now up (or fading), for tests and diagnostics.
  struct Guide {
    Rect target;        // global top-left points
    Rect panel;         // global top-left points
    Style style = Style::Ring;
    std::optional<std::string> note;
    GuideShapes::RingOutline ring;
    bool labelBelow = false;
    double noteShift = 0;  // sideways, so the note stays on its screen
    // Where a ring may be drawn (its screen, a stroke inside the edges): a target at the edge
    // (the tray's icon) gets a ring cut to the screen, never one half off it.
    Rect ringBounds;
    double alpha = 0;
    bool fading = false;
  };
  std::optional<Guide> current() const;
  // How many panels were made (each guide gets its own).
  int panelsMade() const { return panelsMade_; }

 signals:
  void changed();

 private:
  struct Shown;
  void fadeOut();
  void paint(const Shown& shown, QPainter& p);

  Scheduler& scheduler_;
  platform::Screens& screens_;
  platform::WindowSystem* windowSystem_;
  std::shared_ptr<Shown> shown_;
  ScheduledWork dismissWork_;
  int panelsMade_ = 0;
};

}  // namespace kestro::guides
