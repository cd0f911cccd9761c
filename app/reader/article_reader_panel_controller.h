#pragma once
// The reader panel's window: one frameless panel, above other windows on every desktop, never
// activated or focused (the user's application keeps the keyboard), hanging in the upper middle
// of the screen the user works on, that hosts the reader panel view. It follows the
// presentation's `isPresented` (repeated values dropped, each taken on a later turn of the
// scheduler): presented, the panel is placed (and built on first use) and slides in from 10
// points above while it fades in over 0.28 s; dismissed, it fades out while rising 8 points over
// 0.2 s and then leaves the screen.
//
// Where it stands (global top-left points): 440 points wide for text, 640 for a PDF, centred on
// the screen's full width; its top edge 324 points (a camera housing's inset + 300 on a screen
// with one) plus 14 below the top of the visible frame; as tall as the visible frame leaves
// above a 12-point margin, at most 520 for text and 720 for a PDF, and never under 120. The frame
// is computed only when a show arrives: while shown the panel neither moves nor resizes.
//
// A close from outside (the window manager's, Alt+F4) dismisses the presentation, so the next
// show brings the panel back. A show during a hide's fade keeps the panel up: the hide's
// ordering-out is cancelled. Without
// a compositing manager the window is shaped to the card (no black corners). Main thread.

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include "app/base/scheduler.h"
#include "core/geometry/geometry.h"
#include "platform/screens.h"

class QWidget;

namespace kestro {

class ArticleReaderPanelView;
class ArticleReaderPresentation;

namespace platform {
class WindowSystem;
}

class ArticleReaderPanelController final : public QObject {
  Q_OBJECT

 public:
  static constexpr double kTopReserve = 324;
  static constexpr double kNotchReserveExtra = 18 + 208 + 74;
  static constexpr double kGapBelowReserve = 14;
  static constexpr double kBottomGap = 12;
  static constexpr double kTextWidth = 440;
  static constexpr double kPdfWidth = 640;
  static constexpr double kTextMaxHeight = 520;
  static constexpr double kPdfMaxHeight = 720;
  static constexpr double kMinHeight = 120;
  static constexpr double kShowOffset = 10;
  static constexpr double kShowSeconds = 0.28;
  static constexpr double kHideOffset = 8;
  static constexpr double kHideSeconds = 0.2;
  // The slides move in frames of about this long.
  static constexpr double kFrameSeconds = 1.0 / 60.0;

  struct Services {
    platform::Screens& screens;
    Scheduler& scheduler;
    // Tells whether a compositing manager blends translucent windows; absent: it does.
    platform::WindowSystem* windowSystem = nullptr;
  };

  ArticleReaderPanelController(ArticleReaderPresentation& presentation, Services services,
                               QObject* parent = nullptr);
  ~ArticleReaderPanelController() override;

  // Where the panel stands on a screen, for text or a PDF.
  static Rect targetFrame(const platform::ScreenInfo& screen, bool pdf);

  // Empty until the first show.
  QWidget* panel() const;
  ArticleReaderPanelView* view() const;
  // The panel is on screen and not fading out.
  bool isShown() const;
  bool isHiding() const { return hiding_; }
  // The panel's frame and opacity as last set.
  std::optional<Rect> panelFrame() const;
  double panelOpacity() const { return opacity_; }

 private:
  struct Animation;
  void deliver(bool presented);
  void present();
  void dismiss();
  void build(const Rect& frame);
  void place(const Rect& frame, double opacity);
  void animate(Rect from, Rect to, double fromOpacity, double toOpacity, double seconds, std::function<void()> done);
  void stopAnimation();

  ArticleReaderPresentation& presentation_;
  Services services_;
  std::unique_ptr<QWidget> panel_;
  ArticleReaderPanelView* view_ = nullptr;
  bool masked_ = false;
  std::optional<bool> lastValue_;
  Rect frame_;
  double opacity_ = 0;
  ScheduledWork ticks_;
  bool hiding_ = false;  // a hide runs; its end orders the panel out
  std::shared_ptr<Animation> animation_;
};

}  // namespace kestro
