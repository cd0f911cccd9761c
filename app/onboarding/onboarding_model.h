#pragma once
// The first-run walkthrough's model: which page shows and how the user moves between pages; the
// live state of the five permissions, probed every second while the walkthrough is seen, and
// what each permission page offers; the practice steps really performed (three modifier-key
// gestures and a first live conversation); the two demonstrations, run through hooks; and the
// end of the walkthrough: the completion markers, the window closed, then Settings (when no
// language-model access is set up) or a restart (so that screen access is picked up).
//
// The application shell installs the six hooks right after it creates the window, forwards every
// wake gesture to noteGesture, and reports the assistant speaking to noteLiveReplySpoken. Every
// timer, scheduled step and hook completion holds the model weakly. Main thread only.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "app/base/scheduler.h"
#include "app/onboarding/permission_probe.h"
#include "app/onboarding/permission_requester.h"
#include "core/geometry/geometry.h"
#include "core/onboarding/onboarding_step.h"
#include "core/onboarding/permission_flow.h"
#include "core/shell/desktop_reach.h"
#include "core/voice/wake_gesture.h"

namespace kestro {

class AppSettings;

class OnboardingModel final : public QObject {
  Q_OBJECT
 public:
  using Step = OnboardingStep;

  static constexpr double kPollSeconds = 1.0;
  static constexpr double kGestureAdvanceSeconds = 1.1;
  static constexpr double kTourSafetySeconds = 6.0;
  static constexpr double kDrawDemoSafetySeconds = 8.0;
  static constexpr std::int64_t kVersion = 4;
  static constexpr const char* kVersionKey = "Kestro.onboardingVersion";
  static constexpr const char* kCompletedKey = "Kestro.onboardingCompleted";

  struct Services {
    const PermissionServices& permissions;
    Scheduler& scheduler;
    // Starts a new instance of Kestro and has this one quit once it runs; false when none started
    // (this one then keeps running). Absent: nothing is restarted.
    std::function<bool()> relaunch;
  };

  // Probes once (every state seeded from it), then polls every second.
  OnboardingModel(Services services, AppSettings* settings, std::function<void()> onOpenSettings,
                  std::function<void()> onFinish, QObject* parent = nullptr);
  ~OnboardingModel() override;

  // ---- Published (each change emits `changed`; the step also `stepChanged`, the hand-off also
  // `handedOffChanged`)
  Step step() const { return step_; }
  PermissionState micState() const { return micState_; }
  PermissionState speechState() const { return speechState_; }
  PermissionState locationState() const { return locationState_; }
  bool accessibilityGranted() const { return accessibilityGranted_; }
  bool screenRecordingGranted() const { return screenRecordingGranted_; }
  const std::set<PermissionKind>& promptedKinds() const { return promptedKinds_; }
  bool handedOffToSystemSettings() const { return handedOff_; }
  bool screenRecordingNeedsRelaunch() const { return screenRecordingNeedsRelaunch_; }
  const std::set<Step>& satisfiedSteps() const { return satisfiedSteps_; }
  bool tourRunning() const { return tourRunning_; }
  bool tourShown() const { return tourShown_; }
  bool drawDemoRunning() const { return drawDemoRunning_; }
  bool drawDemoShown() const { return drawDemoShown_; }
  // How the user talks and types to Kestro and reaches it on this desktop: the gesture pages and
  // the tray tour speak of it (the gestures on X11, by default).
  const DesktopReach& desktopReach() const { return desktopReach_; }

  // ---- Derived
  AppSettings* settings() const;
  std::optional<PermissionKind> currentKind() const { return OnboardingFlow::permissionKind(step_); }
  bool isGranted(PermissionKind kind) const;
  // Where the kind stands as last read (accessibility and screen viewing from their flags and the
  // prompt memory).
  PermissionState permissionState(PermissionKind kind) const;
  bool canContinue() const { return OnboardingFlow::canContinue(step_, satisfiedSteps_); }
  // The access mode's credential is saved (false without the settings model).
  bool brainKeyConfigured() const;
  bool sessionSaved() const;
  // The walkthrough's rule: microphone, speech and location while notDetermined; accessibility
  // and screen viewing while not requested before and not granted.
  bool promptAvailable(PermissionKind kind) const;
  PermissionCallToAction callToAction(PermissionKind kind) const;
  bool isPolling() const { return poll_.isActive(); }
  // Whether the walkthrough can be seen (its window shown and not minimised); true until told.
  bool isSeen() const { return seen_; }
  const PermissionProbe& probe() const { return probe_; }

  // ---- Hooks (absent until the shell installs them)
  std::function<void()> onAccessibilityGranted;
  std::function<void(std::function<void()> completion)> runSettingsTour;
  std::function<void()> requestSpeechAuthorization;
  std::function<bool()> liveHelloAccessCheck;
  std::function<void(Rect topLeftRect, std::function<void()> completion)> runDrawDemo;
  std::function<void()> onSayHelloEnded;

  // ---- Operations
  void next();
  void back();
  // The footer's "Skip" on a gesture step: marks it done, then moves on.
  void skipGesture();
  void skipSignInIfAlreadyDone();
  void perform(PermissionCallToAction::Action action, PermissionKind kind);
  void openSystemSettings(PermissionKind kind);
  void noteGesture(WakeGesture gesture);
  void noteLiveReplySpoken();
  void startSettingsTour();
  void startDrawDemo(Rect targetTopLeftRect);
  void finish();
  void finishAndRelaunch();
  void handleWindowClosed();
  // Unseen, the permissions are not polled and the gesture pages take no gesture (so a page
  // nobody sees is not passed); seen again, the poll goes on (not after the walkthrough ended).
  void setSeen(bool seen);
  void setDesktopReach(DesktopReach reach);

 signals:
  void changed();
  void stepChanged();
  void handedOffChanged();

 private:
  void refreshPermissionStates(bool seeding);
  void tick();
  void startPolling();
  void stopPolling();
  void setStep(Step step);
  void setHandedOff(bool handedOff);
  void writeCompletion();
  void request(PermissionKind kind);

  Services services_;
  QPointer<AppSettings> settings_;
  DesktopReach desktopReach_;
  std::function<void()> onOpenSettings_;
  std::function<void()> onFinish_;
  PermissionProbe probe_;
  PermissionRequester requester_;

  Step step_ = Step::welcome;
  PermissionState micState_ = PermissionState::notDetermined;
  PermissionState speechState_ = PermissionState::notDetermined;
  PermissionState locationState_ = PermissionState::notDetermined;
  bool accessibilityGranted_ = false;
  // What the accessibility page's steps follow.
  AccessibilityStatus accessibilityStatus_ = AccessibilityStatus::switchedOff;
  bool screenRecordingGranted_ = false;
  std::set<PermissionKind> promptedKinds_;
  bool handedOff_ = false;
  bool screenRecordingNeedsRelaunch_ = false;
  std::set<Step> satisfiedSteps_;
  bool tourRunning_ = false;
  bool tourShown_ = false;
  bool drawDemoRunning_ = false;
  bool drawDemoShown_ = false;
  bool lastAccessibility_ = false;
  bool seen_ = true;
  bool ended_ = false;
  ScheduledWork poll_;
  std::shared_ptr<void> peersHeld_;
};

}  // namespace kestro
