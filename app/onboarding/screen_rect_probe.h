#pragma once
// Where a widget is on the screen, in top-left global points: x from the primary display's left
// edge, y downward from its top edge (the rectangles the swarm and the guides take). Qt's global
// position minus the primary display's origin on the window system (platform/screens.h), read
// afresh every time, so a moved window reports its new place. It draws nothing; placed behind a
// card, it measures the card. Main thread.

#include <QWidget>

#include <optional>

#include "core/geometry/geometry.h"

namespace kestro {

namespace platform {
class Screens;
}

class ScreenRectProbe : public QWidget {
  Q_OBJECT
 public:
  // `screens` must outlive the probe.
  explicit ScreenRectProbe(const platform::Screens& screens, QWidget* parent = nullptr);
  // None while the widget is in no shown window or has no area.
  std::optional<Rect> topLeftScreenRect() const;

 private:
  const platform::Screens& screens_;
};

}  // namespace kestro
