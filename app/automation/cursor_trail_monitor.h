#pragma once
// Watches the user's pointer for as long as the program runs and, when a request may point at
// the screen, turns the recent pointer behaviour into a short block for the language model:
// which region words like "this" and "here" most likely mean (a loop just drawn round it, a
// loop drawn a few moments ago, the pointer resting on it), what the user has selected, the
// interactive elements inside that region, and a picture of it. Without a deliberate gesture the
// block names the spot under the pointer instead. A fresh loop is echoed on screen as an amber
// dashed rectangle, so the user sees what was understood.
//
// Every failure gives less context, never an error; each answer writes a "spatial_context"
// receipt. Main thread only.

#include <QByteArray>
#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/automation/receipt_sink.h"
#include "core/automation/cursor_trail.h"
#include "core/guides/sketch_shape.h"

namespace kestro {

class AXController;
class Clock;
class ScreenRegionCapture;

namespace platform {
class GlobalInputMonitor;
class Pointer;
class Screens;
class Workspace;
}  // namespace platform

class CursorTrailMonitor {
 public:
  struct SpatialContext {
    std::string text;
    // The region's picture as it goes to models (a JPEG, at most 4,000,000 bytes).
    std::optional<QByteArray> imagePNG;
  };
  // Draws sketch shapes on the screen (the sketch overlay's draw).
  using EchoDrawer = std::function<void(const std::vector<SketchPlan::Shape>& shapes, double stepSeconds,
                                        bool clearSceneFirst)>;
  // A captured picture as the model gets it; nothing when it cannot be encoded.
  using ImageEncoder = std::function<std::optional<QByteArray>(const QImage& image, Rect capturedRegion)>;

  struct Services {
    platform::GlobalInputMonitor& monitor;
    platform::Pointer& pointer;
    const platform::Screens& screens;
    platform::Workspace& workspace;
    AXController& ax;
    ScreenRegionCapture& capture;
    const Clock& clock;
    ReceiptSink receipts;
    EchoDrawer drawEcho;
    ImageEncoder encode;  // empty: ScreenRegionCapture::encodeForModel
  };

  static constexpr std::size_t maxImageBytes = 4'000'000;
  static constexpr std::size_t selectionLimit = 300;
  static constexpr std::size_t maxElements = 6;
  static constexpr double echoStepSeconds = 2.2;

  explicit CursorTrailMonitor(Services services);
  ~CursorTrailMonitor();
  CursorTrailMonitor(const CursorTrailMonitor&) = delete;
  CursorTrailMonitor& operator=(const CursorTrailMonitor&) = delete;

  // Starts watching pointer movements and drags everywhere; later calls do nothing.
  void start();
  bool isWatching() const { return token_.has_value(); }

  // The block for the current moment. A remembered loop is used only when allowed.
  std::optional<SpatialContext> spatialContext(bool allowRecalledCircle);
  // The pointer circles or rests on something right now.
  bool activeSpatialGesture() const;

  const CursorTrail& trail() const { return trail_; }
  // Adds one pointer position at the clock's current time (what the movement handler does).
  void record(Point at);

  // The rect cut to the screen it overlaps most (the first on a tie); unchanged when it
  // overlaps none or there are no screens.
  static Rect clamped(Rect rect, const std::vector<Rect>& screens);
  Rect clampedToScreens(Rect rect) const;

 private:
  double now() const;
  std::optional<SpatialContext> hoverContext(const std::optional<std::string>& selection);
  std::optional<std::string> elementsSummary(Rect region);
  std::optional<QByteArray> regionScreenshot(Rect region, bool includeCursor);

  Services services_;
  CursorTrail trail_;
  std::optional<int> token_;
};

}  // namespace kestro
