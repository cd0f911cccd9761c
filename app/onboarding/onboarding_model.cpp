/*
 * Turns timer ticks, button presses and wake gestures into state changes, with signals that tell
 * the pages to redraw. Permission answers are copied from the probe into fields by one refresh
 * routine, which runs at construction, on the poll, and after requests or checks. Page moves go
 * through one setter, and the order of pages comes from OnboardingFlow. Ending the walkthrough
 * sets a lasting flag and stops the poll, so showing the window again cannot restart it.
 * Demonstrations and the first conversation run in hooks that may be absent.
 */
#include "app/onboarding/onboarding_model.h"

#include "app/base/user_defaults.h"
#include "app/onboarding/permission_pane.h"
#include "app/settings/app_settings.h"
#include "platform/permissions.h"

namespace kestro {

OnboardingModel::OnboardingModel(Services services, AppSettings* settings, std::function<void()> onOpenSettings,
                                 std::function<void()> onFinish, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      settings_(settings),
      onOpenSettings_(std::move(onOpenSettings)),
      onFinish_(std::move(onFinish)),
      probe_(services_.permissions),
      requester_(services_.permissions) {
  refreshPermissionStates(true);
  // Without this copy, the first tick would take a permission held from the start for a new grant
  // and run onAccessibilityGranted.
  lastAccessibility_ = accessibilityGranted_;
  startPolling();
}

OnboardingModel::~OnboardingModel() { poll_.cancel(); }

// ---- Derived ---------------------------------------------------------------------------------

AppSettings* OnboardingModel::settings() const { return settings_.data(); }

bool OnboardingModel::isGranted(PermissionKind kind) const {
  switch (kind) {
    case PermissionKind::microphone: return micState_ == PermissionState::granted;
    case PermissionKind::speech: return speechState_ == PermissionState::granted;
    case PermissionKind::accessibility: return accessibilityGranted_;
    case PermissionKind::screenRecording: return screenRecordingGranted_;
    case PermissionKind::location: return locationState_ == PermissionState::granted;
  }
  return false;
}

PermissionState OnboardingModel::permissionState(PermissionKind kind) const {
  switch (kind) {
    case PermissionKind::microphone: return micState_;
    case PermissionKind::speech: return speechState_;
    case PermissionKind::location: return locationState_;
    case PermissionKind::accessibility:
    case PermissionKind::screenRecording:
      // The cached flag and the prompt memory decide here, not the probe's own state. Not granted
      // and never prompted gives notDetermined, even where the probe says denied; once prompted,
      // the same flag gives denied.
      if (isGranted(kind)) return PermissionState::granted;
      return promptedKinds_.count(kind) ? PermissionState::denied : PermissionState::notDetermined;
  }
  return PermissionState::denied;
}

bool OnboardingModel::brainKeyConfigured() const {
  // settings_ becomes null when the settings object is destroyed, and finish() then opens Settings
  // as if no credential were saved.
  if (!settings_) return false;
  // Only the credential of the current mode counts: with bringYourOwnKey, a saved session but no
  // key gives false.
  return settings_->effectiveLLMAccessMode() == LLMAccessMode::bringYourOwnKey ? settings_->hasClaudeKeySaved()
                                                                                : settings_->hasKestroSessionSaved();
}

bool OnboardingModel::sessionSaved() const { return settings_ && settings_->hasKestroSessionSaved(); }

bool OnboardingModel::promptAvailable(PermissionKind kind) const {
  switch (kind) {
    case PermissionKind::microphone: return micState_ == PermissionState::notDetermined;
    case PermissionKind::speech: return speechState_ == PermissionState::notDetermined;
    case PermissionKind::location: return locationState_ == PermissionState::notDetermined;
    case PermissionKind::accessibility:
    case PermissionKind::screenRecording: return !promptedKinds_.count(kind) && !isGranted(kind);
  }
  return false;
}

PermissionCallToAction OnboardingModel::callToAction(PermissionKind kind) const {
  return probe_.callToAction(kind, promptAvailable(kind));
}

// ---- Polling ---------------------------------------------------------------------------------

void OnboardingModel::refreshPermissionStates(bool seeding) {
  // However many fields differ, one changed() goes out, after all of them are written, so
  // listeners see a consistent set. A tick that finds nothing new emits nothing.
  bool dirty = false;
  auto assign = [&dirty](auto& field, auto value) {
    if (field == value) return;
    field = value;
    dirty = true;
  };
  assign(micState_, probe_.state(PermissionKind::microphone));
  assign(speechState_, probe_.state(PermissionKind::speech));
  assign(locationState_, probe_.state(PermissionKind::location));
  assign(accessibilityGranted_, probe_.state(PermissionKind::accessibility) == PermissionState::granted);
  assign(accessibilityStatus_, probe_.accessibilityStatus());
  const bool screen = probe_.state(PermissionKind::screenRecording) == PermissionState::granted;
  // Seeded from the first probe: only a later change to granted asks for a restart (a
  // walkthrough opened with capture already possible needs none).
  if (screen != screenRecordingGranted_ && screen && !seeding) assign(screenRecordingNeedsRelaunch_, true);
  // Must follow the relaunch test above, which compares the new reading with the old field. Once
  // set, the relaunch flag stays set, even if access is later lost.
  assign(screenRecordingGranted_, screen);
  assign(promptedKinds_, probe_.memory().fired());
  if (dirty) emit changed();
  // The hand-off ends by itself once the permission of the page being shown is granted; on a page
  // without a permission, currentKind() is empty and nothing happens.
  if (handedOff_) {
    if (std::optional<PermissionKind> kind = currentKind(); kind && isGranted(*kind)) setHandedOff(false);
  }
}

void OnboardingModel::tick() {
  refreshPermissionStates(false);
  const bool trusted = accessibilityGranted_;
  // Runs on the change from not granted to granted. Only tick() updates lastAccessibility_ after
  // construction, so a grant first noticed by setSeen or perform still reaches the hook on the
  // next tick.
  if (trusted && !lastAccessibility_ && onAccessibilityGranted) onAccessibilityGranted();
  lastAccessibility_ = trusted;
  // The slow peers' answers land before the next tick.
  services_.permissions.permissions.refresh();
}

void OnboardingModel::startPolling() {
  peersHeld_ = services_.permissions.permissions.holdPeers();
  QPointer<OnboardingModel> self(this);
  poll_ = services_.scheduler.every(kPollSeconds, [self] {
    if (self) self->tick();
  });
  // Fresh answers from the slow peers for the first tick.
  services_.permissions.permissions.refresh();
}

void OnboardingModel::stopPolling() {
  poll_.cancel();
  peersHeld_.reset();
}

void OnboardingModel::setSeen(bool seen) {
  // Keeps a repeated true from starting the poll afresh.
  if (seen == seen_) return;
  seen_ = seen;
  if (!seen) {
    stopPolling();
  } else if (!ended_) {
    // Shows at once what changed while unseen, instead of a second later.
    refreshPermissionStates(false);
    startPolling();
  }
}

// ---- Moving ----------------------------------------------------------------------------------

void OnboardingModel::setStep(Step step) {
  if (step == step_) return;
  step_ = step;
  emit stepChanged();
  emit changed();
}

void OnboardingModel::setHandedOff(bool handedOff) {
  if (handedOff == handedOff_) return;
  handedOff_ = handedOff;
  emit handedOffChanged();
  emit changed();
}

void OnboardingModel::next() {
  setHandedOff(false);
  // The hook runs while step_ is still sayHello, before the page changes.
  if (step_ == Step::sayHello && onSayHelloEnded) onSayHelloEnded();
  if (std::optional<Step> following = OnboardingFlow::following(step_)) {
    setStep(*following);
  } else {
    finish();
  }
}

void OnboardingModel::back() {
  std::optional<Step> previous = OnboardingFlow::preceding(step_);
  if (!previous) return;
  // The sign-in page passes a signed-in user straight on: Back goes past it, as Next does, or
  // it would stay where it is.
  if (*previous == Step::signIn && sessionSaved()) previous = OnboardingFlow::preceding(*previous);
  // Skipping sign-in may leave no earlier page. With a saved session, Back from microphone tries
  // signIn, then lands on welcome.
  if (!previous) return;
  // Comes after both checks, so a Back with nowhere to go leaves the hand-off and the conversation
  // alone.
  setHandedOff(false);
  if (step_ == Step::sayHello && onSayHelloEnded) onSayHelloEnded();
  setStep(*previous);
}

void OnboardingModel::skipGesture() {
  if (!OnboardingFlow::isGestureStep(step_)) return;
  if (satisfiedSteps_.insert(step_).second) emit changed();
  next();
}

void OnboardingModel::skipSignInIfAlreadyDone() {
  if (step_ == Step::signIn && sessionSaved()) next();
}

// ---- Permission pages ------------------------------------------------------------------------

void OnboardingModel::request(PermissionKind kind) {
  // The speech hook is read at each call, so one installed after construction is used.
  requester_.requestFromSystem(kind, settings_.data(), requestSpeechAuthorization);
}

void OnboardingModel::perform(PermissionCallToAction::Action action, PermissionKind kind) {
  switch (action) {
    case PermissionCallToAction::Action::openSystemSettings: openSystemSettings(kind); return;
    case PermissionCallToAction::Action::checkAgain:
      services_.permissions.permissions.refresh();
      refreshPermissionStates(false);
      return;
    case PermissionCallToAction::Action::requestFromSystem: break;
  }
  request(kind);
  // Shows the newly prompted kind without waiting for a tick.
  refreshPermissionStates(false);
}

void OnboardingModel::openSystemSettings(PermissionKind kind) {
  // Asks the probe directly, not the cached field, so an unanswered permission is requested before
  // its settings open.
  if (probe_.state(kind) == PermissionState::notDetermined) request(kind);
  // The window steps aside only for a program it can stand beside.
  setHandedOff(PermissionPane(kind, services_.permissions).open());
  // If the current page's permission now reads granted, this also takes back the hand-off just
  // set.
  refreshPermissionStates(false);
}

// ---- Practice --------------------------------------------------------------------------------

void OnboardingModel::noteGesture(WakeGesture gesture) {
  // A practice page the user cannot see is not done behind their back.
  if (!seen_) return;
  const std::optional<WakeGesture> expected = OnboardingFlow::expectedGesture(step_);
  if (!expected || *expected != gesture) return;
  // A page already done schedules nothing, so one reached again with Back stays put when the
  // gesture is repeated.
  if (!satisfiedSteps_.insert(step_).second) return;
  emit changed();
  QPointer<OnboardingModel> self(this);
  // Remembers the page for the delayed move. If Continue is pressed at 0.5 s, step_ differs from
  // at when the 1.1 s are up, and no second page is skipped.
  const Step at = step_;
  services_.scheduler.after(kGestureAdvanceSeconds, [self, at] {
    if (self && self->step_ == at) self->next();
  });
}

void OnboardingModel::noteLiveReplySpoken() {
  // Unlike a gesture, a reply only marks the page done; the user still moves on by hand.
  if (step_ != Step::sayHello) return;
  if (satisfiedSteps_.insert(Step::sayHello).second) emit changed();
}

void OnboardingModel::startSettingsTour() {
  if (tourRunning_) return;
  tourRunning_ = true;
  emit changed();
  QPointer<OnboardingModel> self(this);
  if (runSettingsTour) {
    // The completion carries the scheduler's address because it may run after the model is gone;
    // the scheduler must still exist then.
    Scheduler* scheduler = &services_.scheduler;
    runSettingsTour([self, scheduler] {
      // Deferring by zero seconds lets a hook call its completion straight away without changing
      // the flags inside startSettingsTour.
      scheduler->after(0, [self] {
        if (!self) return;
        self->tourRunning_ = false;
        self->tourShown_ = true;
        emit self->changed();
      });
    });
  }
  // Frees the flag when no completion came within 6 s or no hook is installed. tourShown_ stays as
  // it was; a late completion can still set it.
  services_.scheduler.after(kTourSafetySeconds, [self] {
    if (!self || !self->tourRunning_) return;
    self->tourRunning_ = false;
    emit self->changed();
  });
}

void OnboardingModel::startDrawDemo(Rect targetTopLeftRect) {
  // A call during a running demonstration is dropped along with its rectangle.
  if (drawDemoRunning_) return;
  drawDemoRunning_ = true;
  emit changed();
  QPointer<OnboardingModel> self(this);
  if (runDrawDemo) {
    Scheduler* scheduler = &services_.scheduler;
    runDrawDemo(targetTopLeftRect, [self, scheduler] {
      scheduler->after(0, [self] {
        if (!self) return;
        self->drawDemoRunning_ = false;
        self->drawDemoShown_ = true;
        emit self->changed();
      });
    });
  }
  // Works as the tour's reset does, after 8 s, and leaves drawDemoShown_ untouched.
  services_.scheduler.after(kDrawDemoSafetySeconds, [self] {
    if (!self || !self->drawDemoRunning_) return;
    self->drawDemoRunning_ = false;
    emit self->changed();
  });
}

// ---- The end ---------------------------------------------------------------------------------

void OnboardingModel::writeCompletion() {
  UserDefaults& defaults = services_.permissions.defaults;
  defaults.setInteger(kVersionKey, kVersion);
  defaults.setBool(kCompletedKey, true);
}

void OnboardingModel::finish() {
  // Set before the callbacks, so a setSeen(true) they cause does not start the poll again.
  ended_ = true;
  stopPolling();
  writeCompletion();
  // Read before onFinish_ runs, so that callback cannot alter the answer.
  const bool configured = brainKeyConfigured();
  if (onFinish_) onFinish_();
  if (!configured && onOpenSettings_) onOpenSettings_();
}

void OnboardingModel::finishAndRelaunch() {
  ended_ = true;
  stopPolling();
  // Written before the relaunch, which may end this process. The markers stay whether or not a new
  // instance starts.
  writeCompletion();
  if (onFinish_) onFinish_();
  if (services_.relaunch) services_.relaunch();
}

void OnboardingModel::handleWindowClosed() {
  // Closing the window ends the poll for good but writes no completion markers and does not call
  // onFinish_.
  ended_ = true;
  stopPolling();
  // Runs before any change of step. A window closed on sayHello stays on that step, as only
  // gesture steps return to welcome.
  if (step_ == Step::sayHello && onSayHelloEnded) onSayHelloEnded();
  // The shell suppresses the gestures' actions while a practice step shows: not once the window
  // is gone.
  if (OnboardingFlow::isGestureStep(step_)) setStep(Step::welcome);
}

void OnboardingModel::setDesktopReach(DesktopReach reach) {
  if (reach == desktopReach_) return;
  desktopReach_ = std::move(reach);
  emit changed();
}

}  // namespace kestro
