#pragma once
// The one application delegate: the root of ownership of the running assistant. The program
// entry creates it; when launching has finished it builds every long-lived service in one fixed
// order, keeps each for the life of the process, installs the closures through which the
// services reach each other, creates the tray icon and its menu, starts the monitors and timers,
// and hands the slow work of launch to worker threads. It is also the target of the menu's
// commands, decides what each modifier-key gesture does, keeps the notch panel truthful, gates
// use on the account, and shuts the process down in order.
//
// Services never hold the delegate: every closure it gives away holds a QPointer to it and does
// nothing, or answers its stated default, once the delegate is gone. Later parts plug in through
// the window hooks (windows()), the realtime factory (installRealtimeFactory) and the session's
// and monitors' hooks; what is not there yet says so instead of pretending.
//
// Main thread only, except the launch probe's secret-store read and the launch housekeeping,
// which run on worker threads and come back to the main thread.

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/shell/realtime_link.h"
#include "app/shell/shell_services.h"
#include "app/shell/shell_windows.h"
#include "core/account/managed_usage_meters.h"
#include "core/geometry/geometry.h"
#include "core/hud/hud_state.h"
#include "core/shell/command_line.h"
#include "core/shell/desktop_reach.h"
#include "core/voice/wake_gesture.h"

namespace kestro {

class AXController;
struct AgentThread;
struct MorningDraftItem;

class CancellationToken;
class RealtimeAudioGraph;
class RealtimeVoiceService;
class VoiceAgentRunner;
class FrameChainForGuides;
class AccountSessionTokens;
class AlertPresenter;
class AppSettings;
class BrowserBridge;
class BuiltinTools;
class CaretPlacement;
class ClickEngine;
class CloudDocumentSaver;
class ComposioIntegrationMemory;
class ConnectedAppCalls;
class ConnectedApps;
class ConnectionWarmer;
class CursorTrailMonitor;
class FloatingHUDController;
class HUDPresentationFollower;
class HttpClient;
class HumanTypingEngine;
class KeyPressEngine;
class LLMCompletionService;
class LocationProvider;
class LoginItem;
class ManagedUsageModel;
class McpToolInvoker;
class ProactiveServices;
class MemoryExtractor;
class MicPermission;
class HighlightOverlayController;
class OnboardingWindowController;
class OrphanReaping;
class PermissionPreflight;
struct PermissionServices;
class ReaderServices;
class ResponseHudNarrator;
class ScreenRegionCapture;
class ScreenshotSource;
class ScreenShowing;
class ScreenTools;
class ScrollEngine;
class SessionMemoryHandOff;
class SessionModel;
class SettingsAccountOperations;
class SignInWindowController;
class SettingsWindowController;
class StatusMenu;
class TapWakeMonitor;
class TaskNotifier;
class TranscriptWindowController;
class ToolRouter;
class UpdateController;
class UpdateStatus;
class VoiceStack;
class VoiceTurnScreenshot;
class WakeSpeechCoordinator;
class ZoomEngine;
namespace platform {
class Clipboard;
class PdfReader;
}
namespace guides {
class GuideOverlayController;
class MouseGuide;
class PointTagPresenter;
class PointerOverlayController;
class SketchOverlayController;
class UserStepWaiter;
}  // namespace guides

class AppDelegate final : public QObject {
  Q_OBJECT
 public:
  // The program's delegate over ShellServices::system(); created on first access, never released.
  static AppDelegate& shared();

  // Builds nothing but the settings model and its account operations; the rest is built by
  // applicationDidFinishLaunching. `alerts` may be null: the program's message boxes.
  explicit AppDelegate(ShellServices services, std::unique_ptr<AlertPresenter> alerts = nullptr,
                       QObject* parent = nullptr);
  ~AppDelegate() override;

  // ---- The start-up sequence and the orderly quit
  void applicationDidFinishLaunching();
  // Removes this instance's sentinel, saves the session's unfinished transcript for memory and
  // waits until every queued receipt is on disk. Runs once.
  void applicationWillTerminate();
  // The start-up steps that ran, in order (their numbers in the sequence).
  const std::vector<int>& launchSteps() const { return launchSteps_; }

  // ---- Members
  AppSettings& appSettings() const { return *settings_; }
  // Made on first use.
  SessionModel& session();
  CursorTrailMonitor& cursorTrailMonitor();
  ShellWindows& windows() { return windows_; }
  ToolRouter* toolRouter() const { return router_.get(); }
  VoiceStack* voiceStack() const { return voiceStack_.get(); }
  WakeSpeechCoordinator* wake() const { return wake_.get(); }
  TapWakeMonitor* tapWake() const { return tapWake_.get(); }
  FloatingHUDController* hud() const { return hud_.get(); }
  // The smart reader: its panel's model and window, and what reads for it (the tool router's
  // highlight flow reaches the presentation here). Made with the assistant's services.
  ReaderServices* readers() const { return readers_.get(); }
  StatusMenu* statusMenu() const { return statusMenu_.get(); }
  // The open (or last) setup walkthrough, if one was shown.
  OnboardingWindowController* walkthrough() const { return onboarding_.get(); }
  // What the walkthrough and the settings window's permission list stand on (made with the
  // assistant's services), and the check before screen and accessibility tools.
  const PermissionServices* permissionServices() const { return permissionServices_.get(); }
  PermissionPreflight* permissionPreflight() const { return preflight_.get(); }
  UpdateController* updateController() const { return updateController_.get(); }
  UpdateStatus& updateStatus() const { return *updateStatus_; }
  LocationProvider& locationProvider() const { return *location_; }
  LoginItem& loginItem() const { return *loginItem_; }
  ConnectionWarmer* connectionWarmer() const { return warmer_.get(); }
  TaskNotifier* taskNotifier() const { return taskNotifier_.get(); }
  MemoryExtractor* memoryExtractor() const { return memoryExtractor_.get(); }
  LLMCompletionService* llm() const { return llm_.get(); }
  // The morning drafts, the stalled-project nudge, the foreground context monitor and the
  // plan-for-today provider; built by the start-up sequence.
  ProactiveServices* proactive() const { return proactive_.get(); }
  SettingsAccountOperations& accountOperations() const { return *accountOperations_; }
  AlertPresenter& alerts() const { return *alerts_; }
  Scheduler& scheduler() const { return services_.scheduler; }
  const ShellServices& services() const { return services_; }

  // ---- Realtime voice (the realtime service's wiring installs the factory)
  // More time may have been granted: the account's monthly meters as just read.
  void accountUsageRead(const ManagedUsageMeters& meters);
  // The account's monthly meters, read by whoever asks for them (the settings window, the pause on
  // the live voice); each read reaches accountUsageRead.
  std::unique_ptr<ManagedUsageModel> makeAccountUsage();
  void installRealtimeFactory(RealtimeFactory factory) { realtimeFactory_ = std::move(factory); }
  RealtimeLink* realtimeVoice() const { return realtimeVoice_.get(); }
  // The swarm, the satellites and the guide tools.
  ScreenShowing* screenShowing() const { return screenShowing_.get(); }
  // The service made by the factory, or none while no factory is installed.
  std::unique_ptr<RealtimeLink> makeRealtimeService();
  // Starts a live conversation; without a realtime service it can only fall back (when allowed)
  // to the classic session.
  void activateRealtime(bool fallbackToClassicOnFailure);
  // Builds and wires the program's realtime voice service (the factory the launch installs).
  std::unique_ptr<RealtimeLink> buildRealtimeService();

  // ---- The delegated agent and the delegation of spoken tasks
  // Made on first use, kept for the life of the process.
  VoiceAgentRunner& voiceAgent();
  // What the delegation answers the realtime model.
  struct DelegationResult {
    std::string summary;
    double costUSD = 0;
    bool succeeded = false;
    std::string outcome;
    friend bool operator==(const DelegationResult&, const DelegationResult&) = default;
  };
  // Runs one spoken task: refused on a spent daily budget, backgrounded when it asks for it,
  // otherwise a foreground run of the agent (satellite after 20 s, spend, presentation).
  QCoro::Task<DelegationResult> handleDelegation(std::string task, CancellationToken cancel);
  // Shows a finished delegated run when the conversation can no longer speak it.
  void presentDelegationResult(const std::string& summary, bool succeeded);
  const std::optional<std::string>& delegationSatelliteID() const { return delegationSatelliteID_; }
  bool realtimeSummaryLocked() const { return realtimeSummaryLocked_; }
  // A background thread ended: the cue, the spoken announcement and the notification.
  void backgroundThreadFinished(const AgentThread& thread);

  // ---- Morning drafts and the night run
  // "Do it" on a card: a foreground run of the card's briefing (refused on a spent budget or a busy agent).
  void runMorningDraft(const MorningDraftItem& item);
  // The overnight runner's run: the agent without on-screen, sending or background tools, every
  // confirmation declined, eager mode off and the night budget; the item as it should be stored
  // afterwards, or none when no run took place.
  QCoro::Task<std::optional<MorningDraftItem>> executeNightShift(MorningDraftItem item);
  // The tools a night run never offers the model.
  static const std::unordered_set<std::string>& nightShiftExcludedTools();
  bool nightRunActive() const { return nightRunActive_; }
  void presentMorningDraftsFromMenu();
  void presentDraftListAlert(const std::vector<MorningDraftItem>& drafts);
  // Clears the on-screen guides 12 s after a delegated run, unless the agent is busy again then.
  void scheduleOverlayClearAfterRun();

  // ---- Gestures and typing mode
  // The realtime rule (managed: a stored account session; own key: the session, else a stored
  // realtime key, cached until any settings change), and a realtime service can be made.
  bool hasRealtimeVoiceAccess();
  void handleTapWakeStart();
  void handleTapWakeEnd();
  void activateClassic();
  void toggleTypeToKestro();
  void releaseTypingFocus();
  // A live voice was refused or never reached, and the on-device voice took over the session:
  // its gestures and typed lines go to the on-device voice until the session ends.
  bool onDeviceVoiceHolds() const;
  bool authenticationResolved() const { return authenticationResolved_; }
  bool launchDecisionResolved() const { return launchDecisionResolved_; }
  // A gesture the monitor only observed: while locked, the start and typing gestures bring up the
  // sign-in window instead of doing nothing.
  void gestureObserved(WakeGesture gesture);

  // ---- The notch panel's presentation
  bool hudCurrentlyShown() const;
  void reconcileHUDTruth();
  void setHUDScreenFollowActive(bool active);
  bool isHUDScreenFollowActive() const { return hudScreenFollowTimer_.isActive(); }

  // ---- Voice output guard
  bool isVoiceOutputBlockingMic() const;
  // Writes the guard's answer into the command listener's narrator flag.
  void refreshNarratorFlag();

  // ---- Sign-in gating
  void presentFirstRunAfterSessionProbe();
  void showSignIn(SignInRequest request, std::function<void()> afterSuccess);
  void requireAuthenticationBeforeUse();
  void promptLLMSetupIfNeeded();
  // Runs `work` once the saved-key flags have arrived from the secret store (now when they have):
  // what depends on them waits for them rather than taking a key not read yet for a missing one.
  void afterKeychainLoaded(std::function<void()> work);
  // Closes every surface of use once the account session is gone: the walkthrough, the settings,
  // a live conversation, typing mode, the session and the panel.
  void tearDownUseSurfacesWhileLocked();
  // The sign-in window on screen now, if any.
  SignInWindowController* signInWindow() const { return signInWindow_.get(); }
  // The settings window once it was first opened (kept for the rest of the run).
  SettingsWindowController* settingsWindow() const { return settingsWindow_.get(); }

  // ---- What a start of Kestro asks for (core/shell/command_line.h): a later start's request,
  // or the first start's own (`atLaunch`: there no argument asks for nothing more). Done once
  // the launch decision has settled: the panel, a spoken session (`--talk`, as the talk gesture
  // does it), the typing row or Settings; while locked, the sign-in window.
  void handleLaunchRequest(LaunchRequest request, bool atLaunch);
  // How the user talks and types to Kestro and reaches it on this desktop: the gestures where
  // Kestro hears the keyboard, else the desktop's shortcuts or the commands to bind; whether a
  // tray shows its icon. The tray, the sign-in window, the walkthrough and Settings say it.
  DesktopReach desktopReach() const;

  // ---- Status item and menu commands
  void menuWillOpen();
  void menuDidClose();
  std::optional<Rect> statusItemScreenFrame() const;
  void toggleHUD();
  void showHUD();
  void hideHUD();
  void openSettings();
  void checkForUpdates();
  void showOnboarding();
  void showBackgroundTasks();
  void showMorningDrafts();
  void showTranscriptWindow();
  void openSmartReader();
  // The tray's connection test: one small ask of the model, its answer or failure in an alert
  // titled so.
  void testLLMConnection();
  static constexpr const char* kAssistantAnswered = "The assistant answered";
  static constexpr const char* kAssistantUnreachable = "The assistant couldn\u2019t be reached";
  void testWebSearch();
  void startSession();
  void typeToKestro();
  void endSession();
  // Opens Kestro's folder of receipts and logs in the file manager; where none opens it, an alert
  // says where the folder is, with a button that copies its path.
  void openReceipts();
  static constexpr const char* kReceiptsFolderUnopened =
      "No file manager opened Kestro\u2019s folder. Your receipts (receipts.jsonl) are in this folder:";
  void quit();

 private slots:
  void emptyBrainKeyCache();
  // Lifts the realtime voice's pause when its cause went (any change of the account settings).
  void reviewRealtimeVoicePause();

 private:
  // ---- Start-up steps
  void step(int number);
  void buildAssistantServices();
  void wireVoiceStack();
  void wireSoundEffects();
  void installSpatialAndRouterHooks();
  void installRealtimeHooks();
  void wireBackgroundThreads();
  // Background threads an orderly quit cut short are written down, and told once at the next start.
  void recordUnfinishedThreads();
  void reportInterruptedThreads();
  VoiceAgentRunner* makeVoiceAgentRunner();
  void installAgentProgressHooks(VoiceAgentRunner& runner);
  void agentProgress(std::optional<std::string> label);
  bool narrate(const std::string& sentence);
  static QCoro::Task<> narrationSettled(QPointer<AppDelegate> self);
  // The session spend of a conversation: the ledger, and the account when its voice is managed.
  void recordSessionSpend(double voiceUSD, double transcriptionUSD, bool managed);
  // The display mirrors the conversation (its state, captions, level) until it ends or fails.
  void observeRealtime(RealtimeVoiceService& service, bool fallbackToClassicOnFailure);
  // How far the observed conversation came: it started (connecting or live), it went live.
  struct RealtimeProgress {
    bool started = false;
    bool wentLive = false;
  };
  void mirrorRealtimeState(RealtimeVoiceService& service, bool fallbackToClassicOnFailure, RealtimeProgress& progress);
  // The account refused the realtime voice as used up (`code`): gestures and typed lines go to the
  // on-device voice while that holds (an hour at most, the same account minting it).
  void pauseRealtimeVoice(const std::string& code);
  // True while the pause holds; a pause whose cause went (signed out, another account, the
  // user's own key, the hour over) is lifted here.
  bool realtimeVoicePaused();
  // The settings window's voice line reads the pause again (it was set or lifted).
  void showPlanVoiceInSettings();
  // Says once per pause why the on-device voice answers a gesture.
  void tellWhyOnDeviceVoiceAnswers();
  // Reads the account's meters for the pause: `now`, or only when the last read is a minute old.
  void readAccountMeters(bool now);
  // A gesture that would ask for the live voice while it is paused: the meters are read first,
  // and `then` runs once they have been read (the pause lifted if they show more time), or after
  // a short wait for them. Without a pause `then` runs at once.
  void reviewRealtimeVoicePauseThen(std::function<void()> then);
  void realtimeVoicePauseReviewed();
  // Typing mode on (the typing toggle's second half).
  void openTypingMode();
  // The panel holds the keyboard while the typing row shows, whoever turned typing on, and gives
  // it back once typing ends.
  void followTypingFocus();
  void beginRealtimeHUD();
  void endRealtimeHUD();
  void armExecutingDemoteRecheck();
  void armDelegationSatellite(const std::string& id, const std::string& task);
  void finishDelegation(const std::string& id, double costUSD, const std::string& summary, bool succeeded,
                        const std::optional<std::string>& artifactURL);
  void installSettingsHook();
  void buildProactiveServices();
  // With KESTRO_DEBUG_PRESENT_SATELLITES=1 only: the live morning cards put up 2 s after launch.
  void scheduleDebugDraftCards();
  void wireCommandListening();
  void wirePresentation();
  void wireHUDScreenFollow();
  void buildStatusMenu();
  // The desktop's shortcuts or its tray changed what there is to say about reaching Kestro.
  void desktopReachChanged();
  void startTapWake();
  void writeWakeMonitorReceipt();
  void startReconciler();
  void observeWake();
  void observeSignInRequests();
  // Step 46: a removed account session locks the assistant and asks for a sign-in again.
  void watchForSignOut();
  void managedSessionChanged();
  // Fills the window hooks of the sign-in window.
  void installSignInWindow();
  void installSettingsWindow();
  void presentSettingsWindow();
  void openSignInWindow(SignInRequest request);
  void onWake(bool checkRealtime);
  QCoro::Task<> runSessionProbe();
  QCoro::Task<> runMCPBootstrap();
  QCoro::Task<> runMemoryMaintenance();
  void deliverPresentation(bool presented);
  void debounce(ScheduledWork& work, double seconds, std::function<void()> fn);
  void afterSignIn();
  // Opens a fresh walkthrough (replacing one that is open) with the running application's hooks.
  void openWalkthrough();
  void showUnavailable(const char* sentence);
  void withHook(const std::function<void()>& hook, const char* unavailable);
  // Ends the session (and a live conversation) and puts the panel away at once.
  void hidePanelAndEndSession();
  // True when signed in; otherwise brings up the sign-in window and answers false.
  bool signedInOrAsk();
  // Use unlocked or locked; the tray says which.
  void setAuthenticationResolved(bool resolved);
  void writeReceipt(std::string_view kind, const std::map<std::string, std::string>& detail, bool success);

  ShellServices services_;
  // The launch's work on other threads (the probe's secret-store read, the memory housekeeping);
  // the delegate waits for it when it goes, as that work reads the stores it was given.
  QThreadPool launchWork_;
  std::unique_ptr<AlertPresenter> alerts_;
  ShellWindows windows_;
  RealtimeFactory realtimeFactory_;
  std::vector<int> launchSteps_;
  bool launched_ = false;
  bool terminated_ = false;
  // The unfinished background threads' titles as last written down (none: not yet written).
  std::optional<std::vector<std::string>> recordedThreadTitles_;

  // Built at creation
  // Kestro adopts the processes its children leave behind; those that end are reaped here.
  std::unique_ptr<OrphanReaping> orphans_;
  std::unique_ptr<LocationProvider> location_;
  std::unique_ptr<AppSettings> settings_;
  std::unique_ptr<ConnectedApps> connectedApps_;
  std::unique_ptr<SettingsAccountOperations> accountOperations_;
  std::unique_ptr<LoginItem> loginItem_;
  std::unique_ptr<UpdateStatus> updateStatus_;
  std::unique_ptr<TaskNotifier> taskNotifier_;

  // Model access, memory and the assistant's services (built with the session)
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<HttpClient> llmHttp_;
  std::unique_ptr<HttpClient> voiceHttp_;
  std::unique_ptr<AccountSessionTokens> sessionTokens_;
  // The documents the model builds in its code container, saved onto the Desktop.
  std::unique_ptr<CloudDocumentSaver> cloudDocuments_;
  // PDF text for the smart reader and read_document alike.
  std::unique_ptr<platform::PdfReader> pdfReader_;
  std::unique_ptr<LLMCompletionService> llm_;
  std::unique_ptr<MemoryExtractor> memoryExtractor_;
  std::unique_ptr<SessionMemoryHandOff> memoryHandOff_;
  std::unique_ptr<ConnectionWarmer> warmer_;
  std::unique_ptr<AXController> ax_;
  std::unique_ptr<ScreenRegionCapture> regionCapture_;
  std::unique_ptr<ScreenshotSource> screenshots_;
  std::unique_ptr<ClickEngine> clicks_;
  std::unique_ptr<ScrollEngine> scrolls_;
  std::unique_ptr<KeyPressEngine> keys_;
  std::unique_ptr<ZoomEngine> zooms_;
  std::unique_ptr<BrowserBridge> browser_;
  std::unique_ptr<HumanTypingEngine> typing_;
  std::unique_ptr<CaretPlacement> caret_;
  std::unique_ptr<VoiceTurnScreenshot> voiceTurnScreenshot_;
  std::unique_ptr<guides::PointerOverlayController> pointerOverlay_;
  std::unique_ptr<guides::GuideOverlayController> guideOverlay_;
  std::unique_ptr<guides::SketchOverlayController> sketchOverlay_;
  std::unique_ptr<guides::MouseGuide> mouseGuide_;
  std::unique_ptr<guides::UserStepWaiter> stepWaiter_;
  std::unique_ptr<guides::PointTagPresenter> pointTags_;
  std::unique_ptr<ComposioIntegrationMemory> integrationMemory_;
  std::unique_ptr<McpToolInvoker> mcpInvoker_;
  std::unique_ptr<ConnectedAppCalls> connectedAppCalls_;
  std::unique_ptr<ToolRouter> router_;
  std::unique_ptr<BuiltinTools> builtinTools_;
  std::unique_ptr<ScreenTools> screenTools_;
  std::unique_ptr<ReaderServices> readers_;
  // The highlight's boxes over other windows; absent without a text recognizer.
  std::unique_ptr<HighlightOverlayController> highlightOverlay_;
  // The pointing swarm, the satellites and the guide tools.
  std::unique_ptr<FrameChainForGuides> frameChain_;
  std::unique_ptr<ScreenShowing> screenShowing_;
  std::unique_ptr<MicPermission> micPermission_;
  std::unique_ptr<PermissionPreflight> preflight_;
  std::unique_ptr<PermissionServices> permissionServices_;
  std::unique_ptr<OnboardingWindowController> onboarding_;
  std::unique_ptr<SessionModel> session_;
  std::unique_ptr<CursorTrailMonitor> cursorTrail_;

  // Built by the start-up sequence
  std::unique_ptr<WakeSpeechCoordinator> wake_;
  std::unique_ptr<VoiceStack> voiceStack_;
  std::unique_ptr<ResponseHudNarrator> hudNarrator_;
  std::unique_ptr<FloatingHUDController> hud_;
  std::unique_ptr<HUDPresentationFollower> presentation_;
  std::unique_ptr<StatusMenu> statusMenu_;
  std::unique_ptr<TapWakeMonitor> tapWake_;
  std::unique_ptr<UpdateController> updateController_;
  // The conversation's audio and the agent outlive the conversation that uses them.
  std::unique_ptr<RealtimeAudioGraph> realtimeAudio_;
  std::unique_ptr<VoiceAgentRunner> voiceAgent_;
  std::unique_ptr<RealtimeLink> realtimeVoice_;

  // Delegation
  // The conversation the agent's day confirmations are asked in: the newest one. The runner's
  // day handler asks through this slot, so a conversation made during a night run never
  // replaces the night's decline-all handler and is still the one asked once the night ends.
  QPointer<RealtimeVoiceService> confirmingConversation_;
  bool nightRunActive_ = false;
  ScheduledWork overlayClear_;
  std::optional<std::string> delegationSatelliteID_;
  ScheduledWork delegationSatelliteTimer_;
  std::string lastProgressSummary_;
  bool realtimeSummaryLocked_ = false;
  int narrationTurnIDAtInject_ = -1;
  // The display's mirror of the conversation: its connections live in this object.
  std::unique_ptr<QObject> realtimeObservation_;
  double realtimeWavePhase_ = 0;
  std::optional<MonoTime> lastAssistantCaptionChangeAt_;
  ScheduledWork executingDemoteTimer_;
  // The account refused the realtime voice as used up: gestures and typed lines go to the
  // on-device voice and the typed session for an hour after, unless the cause goes first.
  struct RealtimeVoicePause {
    MonoTime at;
    std::string code;                    // the refusal's code
    std::optional<std::string> account;  // the signed-in account it was refused to
    bool told = false;                   // a diverted gesture said why
    // The meters as first read after the refusal: a later read that grants more lifts the pause.
    std::optional<ManagedUsageMeters> meters;
  };
  std::optional<RealtimeVoicePause> realtimeVoicePause_;
  static constexpr std::chrono::hours kRealtimeUsedUpPause{1};
  // How long a paused gesture waits for the meters before the on-device voice takes it.
  static constexpr double kPauseReviewSeconds = 1.5;
  std::unique_ptr<ManagedUsageModel> pauseMeters_;
  std::vector<std::function<void()>> pauseReviewWaiters_;
  ScheduledWork pauseReviewTimer_;
  // The session open now is one the on-device voice took over from a live voice (cleared as it ends).
  bool onDeviceVoiceTookOver_ = false;
  std::unique_ptr<TranscriptWindowController> transcriptWindow_;
  // After the session model: it goes first.
  std::unique_ptr<ProactiveServices> proactive_;

  // Timers
  ScheduledWork hudTruthTimer_;
  ScheduledWork debugDraftCards_;
  ScheduledWork hudScreenFollowTimer_;
  ScheduledWork activationDebounce_;
  ScheduledWork screensDebounce_;
  ScheduledWork desktopDebounce_;
  bool wasRepresentingHUD_ = false;

  // Sign-in gating
  bool launchDecisionResolved_ = false;
  // Requests of starts that came before the launch decision settled, in order.
  std::vector<LaunchRequest> pendingLaunchRequests_;
  // A tray host showed the icon at start; without one the line saying how to reach Kestro was
  // written (once the desktop's shortcuts had answered).
  bool trayHost_ = true;
  bool noTraySaid_ = false;
  bool authenticationResolved_ = false;
  bool signInUnavailableSaid_ = false;
  std::unique_ptr<SignInWindowController> signInWindow_;
  std::unique_ptr<SettingsWindowController> settingsWindow_;
  std::unique_ptr<platform::Clipboard> clipboard_;

  // Realtime access's own-key cache: main thread only; emptied by every settings change.
  std::optional<bool> brainKeyPresentCache_;
  bool brainKeyCacheInvalidatorInstalled_ = false;
};

// The event that has the realtime model read a sentence out word for word.
std::string narrationEventText(std::string_view sentence);
// Why no conversation starts while today's budget is spent.
std::string dailyBudgetUsedUpMessage(double cap);

}  // namespace kestro
