#pragma once
// A scriptable screen for capture tests: a desktop painted from coloured rectangles (global
// points) at a chosen pixel density, with Kestro's own windows and the cursor drawn when a
// capture asks for them. Every grab is recorded.

#include <QColor>

#include <vector>

#include "platform/screen_capture.h"

namespace kestro::platform {

class SimScreenCapture final : public ScreenCapture {
 public:
  struct Grab {
    Rect region;
    bool excludeOwnWindows = false;
    bool includeCursor = false;
  };
  struct Paint {
    Rect rect;
    QColor color;
  };

  std::optional<std::string> unavailableReason() const override { return unavailable_; }
  bool isSecureInputActive() override { return secureInput_; }
  std::optional<QImage> grab(Rect region, bool excludeOwnWindows, bool includeCursor) override;

  void setUnavailable(std::optional<std::string> reason) { unavailable_ = std::move(reason); }
  void setSecureInput(bool on) { secureInput_ = on; }
  void setFails(bool fails) { fails_ = fails; }
  // Device pixels per point of the pictures.
  void setScale(double scale) { scale_ = scale; }
  void setBackground(QColor color) { background_ = color; }
  void paint(Rect rect, QColor color) { paints_.push_back({rect, color}); }
  // Kestro's own window: left out of grabs that exclude own windows.
  void setOwnWindow(std::optional<Paint> window) { ownWindow_ = std::move(window); }
  // The cursor: a small square at this point, drawn when a grab includes the cursor.
  void setCursor(std::optional<Point> at, QColor color = Qt::magenta) {
    cursor_ = at;
    cursorColor_ = color;
  }

  const std::vector<Grab>& grabs() const { return grabs_; }

 private:
  std::optional<std::string> unavailable_;
  bool secureInput_ = false;
  bool fails_ = false;
  double scale_ = 1;
  QColor background_ = Qt::white;
  std::vector<Paint> paints_;
  std::optional<Paint> ownWindow_;
  std::optional<Point> cursor_;
  QColor cursorColor_;
  std::vector<Grab> grabs_;
};

}  // namespace kestro::platform
