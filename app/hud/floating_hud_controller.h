#pragma once
// Owns the notch panel: the floating, clear panel at the top centre of the screen the user works
// on, which hosts the display view with its particle cloud. It builds the panel lazily (ahead of
// use when prewarmed), drops it in when presented and lifts it out when dismissed, moves it to the
// active screen, rebuilds it for a screen whose notch differs, and tells whether it is really
// visible. It holds no timers: the application decides when to present and when to re-anchor.
// Main thread only.
//
// Frames are global top-left points (the screens' space); the panel hangs from the top edge of
// its screen, 516 points wide and 324 tall (a notch's height + 300 on a screen with one). Hidden,
// it sits 14 points higher.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/hud/dovori_backdrop_sensor.h"
#include "app/hud/keyable_panel.h"  // panel() converts the guarded pointer
#include "core/hud/dovori_types.h"
#include "platform/screens.h"

class QAbstractAnimation;
class QEasingCurve;
class QWidget;

namespace kestro {

class DovoriCloudModel;
class HudNarrator;
class HudSession;
class Scheduler;

namespace platform {
class Pointer;
}

// What the display view in the panel is built from.
struct HUDContentInputs {
  HudSession* session = nullptr;
  HudNarrator* narrator = nullptr;
  // As measured: 0 x 0 on a screen without a notch (not the cloud's 150 x 24 stand-in).
  NotchMetrics notch;
  DovoriCloudModel* cloud = nullptr;
  // The main thread's scheduler (the view's timers).
  Scheduler* scheduler = nullptr;
};

// Builds the panel's content as a child of `parent`, filling it.
using HUDContentFactory = std::function<QWidget*(const HUDContentInputs& inputs, QWidget* parent)>;

class FloatingHUDController : public QObject {
  Q_OBJECT

 public:
  static constexpr double kPanelWidth = 516;
  static constexpr double kDropDistance = 14;
  static constexpr int kPresentMs = 420;
  static constexpr int kRepresentMs = 180;
  static constexpr int kGlideMs = 220;
  static constexpr int kDismissMs = 300;

  struct Services {
    platform::Screens* screens = nullptr;
    // Where the pointer is: used only when no screen is marked main. May be absent.
    platform::Pointer* pointer = nullptr;
    // The frontmost application's focused window, in global top-left points; none when it cannot
    // be read.
    std::function<std::optional<Rect>()> focusedWindowFrame;
    // Drives the cloud's backdrop sensor.
    Scheduler* scheduler = nullptr;
    // Captures the backdrop behind the cloud; none leaves the verdict to the app's palette.
    DovoriBackdropSensor::Capture backdropCapture;
    // The display view; the notch view when absent (a placeholder that shows only the cloud
    // while there is no session).
    HUDContentFactory contentFactory;
    // Whether a compositing manager blends the panel's clear parts; without one the panel is
    // cut to what it paints. Absent: assumed to blend.
    std::function<bool()> hasCompositor;
  };

  // Without a narrator no panel is ever built.
  FloatingHUDController(HudSession* session, HudNarrator* narrator, Services services,
                        QObject* parent = nullptr);
  ~FloatingHUDController() override;

  // Builds the panel for the active screen without showing it; once.
  void prewarm();
  // Applies the presentation; safe to call again with the same value.
  void setPresented(bool presented, bool animated);
  // Moves a visible panel to the active screen when it is anchored on another one.
  void reanchorToActiveScreenIfNeeded(bool animated);
  // The panel exists, is visible, fully opaque and on some screen.
  bool isOnScreen() const;

  // The notch of a screen: its top safe-area inset and the width between its two auxiliary top
  // areas; 0 x 0 without a camera housing.
  static NotchMetrics notchMetrics(const platform::ScreenInfo& screen);
  // The cloud's geometry for a panel on a screen with these metrics.
  static DovoriGeometry cloudGeometry(const NotchMetrics& metrics);
  static double panelHeight(const NotchMetrics& metrics);
  // Where the panel rests on a screen, in global top-left points.
  static Rect restingFrame(const platform::ScreenInfo& screen, double height);

  // The screen of the focused window, else the main screen, else the pointer's, else the first.
  std::optional<platform::ScreenInfo> activeScreen() const;

  KeyablePanel* panel() const { return panel_; }
  DovoriCloudModel* cloud() const { return cloud_.get(); }
  // The panel's frame in global top-left points.
  std::optional<Rect> panelFrame() const;
  std::optional<bool> lastSyncedPresentation() const { return lastSyncedPresentation_; }
  int presentationGeneration() const { return presentationGeneration_; }
  std::optional<NotchMetrics> builtMetrics() const { return builtMetrics_; }
  std::optional<std::uint32_t> anchoredScreenNumber() const { return anchoredScreenNumber_; }
  // How many panels have been built (tests).
  int buildCount() const { return buildCount_; }
  // The running drop, lift or glide, else the running fade, if any (tests drive them with
  // setCurrentTime).
  QAbstractAnimation* currentAnimation() const;
  std::vector<QAbstractAnimation*> runningAnimations() const;
  // The band behind the cloud that the backdrop sensor samples, while the panel exists.
  std::optional<Rect> backdropRegion() const;

 signals:
  void panelBuilt(KeyablePanel* panel);

 private:
  bool present(bool animated);
  void dismiss(bool animated);
  void buildPanel(const platform::ScreenInfo& screen, double height);
  void dropPanel();
  // Stops the frame animation and, with `fadeToo`, the fade of a dismissal.
  void stopAnimations(bool fadeToo);
  void animateFrame(const Rect& to, int milliseconds, const QEasingCurve& curve);
  void setFrame(const Rect& frame);
  void orderFront();
  bool isShowing() const;
  std::optional<platform::ScreenInfo> screenContainingFocusedWindow(
      const std::vector<platform::ScreenInfo>& screens) const;

  HudSession* session_;
  HudNarrator* narrator_;
  Services services_;
  QPointer<KeyablePanel> panel_;
  std::vector<QPointer<KeyablePanel>> retiredPanels_;
  std::unique_ptr<DovoriCloudModel> cloud_;
  std::optional<bool> lastSyncedPresentation_;
  int presentationGeneration_ = 0;
  std::optional<NotchMetrics> builtMetrics_;
  std::optional<std::uint32_t> anchoredScreenNumber_;
  QPointer<QAbstractAnimation> frameAnimation_;
  QPointer<QAbstractAnimation> fadeAnimation_;
  int buildCount_ = 0;
};

// The content used until the display view exists: the panel's cloud, shown while the panel is.
QWidget* makePlaceholderHUDContent(const HUDContentInputs& inputs, QWidget* parent);

}  // namespace kestro
