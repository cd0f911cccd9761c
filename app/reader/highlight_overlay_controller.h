#pragma once
// The smart reader's boxes over whatever window is in front, for passages it could not mark
// inside the document: the front window is captured, its text read (platform TextRecognizer)
// and matched against the phrases (ScreenHighlightLocator), and translucent rounded boxes are
// drawn over the matches in a click-through overlay (blue for exact phrases, orange for related
// ones). While a session lasts the boxes follow the window: a wheel step anywhere or a switch of
// application re-reads it 0.45 s after the last one, and every 5 s it is re-read anyway. While
// another application is in front the boxes are hidden (the session stays, and they come back
// with it); a new title of the window (another tab or document) ends the session; a title that
// cannot be read does not.
//
// Only the newest capture's boxes are ever drawn: `begin`, `clear` and every re-read bump a
// generation, and a result that comes back under an older one is dropped. Capture on the main
// thread; recognition and matching off it. A capture equal to the previous one pixel for pixel
// reuses its boxes without reading again. X11 cannot leave Kestro's own windows out of a
// capture, so a re-read sees the boxes' own tint (light enough for the text to read through).
//
// One per process, made at launch; main thread.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/scheduler.h"
#include "app/reader/highlight_overlay.h"
#include "core/reader/screen_highlight_locator.h"

namespace kestro {

class AXController;
class ScreenRegionCapture;

namespace guides {
class OverlayWindow;
}

namespace platform {
class GlobalInputMonitor;
class Screens;
class TextRecognizer;
class WindowSystem;
class Workspace;
struct RunningApplication;
}  // namespace platform

class HighlightOverlayController final : public QObject, public HighlightOverlay {
  Q_OBJECT

 public:
  static constexpr double kRefreshDelaySeconds = 0.45;
  static constexpr double kPeriodSeconds = 5;
  static constexpr double kCornerRadius = 3;

  struct Services {
    AXController& ax;
    platform::Workspace& workspace;
    ScreenRegionCapture& capture;
    platform::TextRecognizer& recognizer;
    const platform::Screens& screens;
    Scheduler& scheduler;
    platform::GlobalInputMonitor* input = nullptr;  // absent: no wheel steps
    platform::WindowSystem* windowSystem = nullptr;
  };

  explicit HighlightOverlayController(Services services, QObject* parent = nullptr);
  ~HighlightOverlayController() override;

  QCoro::Task<int> begin(std::vector<BrowserHighlightInjector::PayloadItem> items) override;
  void clear() override;
  // After acting on or scrolling the window in front: re-read it once things settle.
  void scheduleRefresh();
  void noteScrolled() { scheduleRefresh(); }

  bool hasSession() const { return session_.has_value(); }
  // Boxes are on screen.
  bool isShowing() const { return session_.has_value() && !drawn_.empty(); }
  // What is drawn, in global top-left points.
  const std::vector<ScreenHighlight>& highlights() const { return drawn_; }
  bool monitorsInstalled() const { return wheelMonitor_.has_value() || activationWatched_; }
  guides::OverlayWindow* window() const { return panel_.get(); }

 signals:
  // Every draw, empty lists included (tests and pictures wait on it).
  void drawn();

 private:
  struct Session {
    std::vector<BrowserHighlightInjector::PayloadItem> items;
    std::int64_t appPID = 0;
    std::optional<std::string> windowTitle;
  };

  QCoro::Task<> refresh();
  // Capture of `frame` and its boxes; empty when the capture fails.
  QCoro::Task<std::vector<ScreenHighlight>> locate(std::vector<BrowserHighlightInjector::PayloadItem> items, Rect frame);
  void draw(std::vector<ScreenHighlight> highlights);
  void installMonitors();
  void removeMonitors();
  void paint(QPainter& painter) const;

  Services services_;
  std::optional<Session> session_;
  std::int64_t generation_ = 0;
  ScheduledWork refreshWork_;
  ScheduledWork periodicWork_;
  bool periodicRunning_ = false;
  std::optional<int> wheelMonitor_;
  bool activationWatched_ = false;
  QMetaObject::Connection activation_;
  std::unique_ptr<guides::OverlayWindow> panel_;
  Rect panelFrame_;
  std::vector<ScreenHighlight> drawn_;
  // The last capture and what was found in it.
  QImage lastImage_;
  Rect lastRegion_;
  std::vector<BrowserHighlightInjector::PayloadItem> lastItems_;
  std::vector<ScreenHighlight> lastFound_;
  // Where the text of a capture is read. The reading borrows the recognizer, which the
  // controller's owner destroys after it: the controller waits for a reading under way as it goes.
  QThreadPool reading_;
};

}  // namespace kestro
