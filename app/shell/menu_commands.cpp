// The tray icon with its menu, and what each of its commands does. Commands that need a
// signed-in account hand over to the sign-in window first; windows that do not exist yet say so.

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include "app/llm/llm_completion_service.h"
#include "app/net/http_client.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/shell/alert_presenter.h"
#include "app/shell/app_delegate.h"
#include "app/shell/status_menu.h"
#include "app/shell/transcript_window_controller.h"
#include "app/system/update_controller.h"
#include "app/tools/web_search_service.h"
#include "core/threads/agent_thread.h"
#include "app/voice/tap_wake_monitor.h"
#include "core/text/text.h"
#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/onboarding_window_controller.h"
#include "app/account_ui/sign_in_window_controller.h"
#include "app/shell/delegate_utilities.h"
#include "core/text/settings_place.h"
#include "platform/clipboard.h"
#include "platform/desktop_session.h"
#include "platform/desktop_shortcuts.h"
#include "platform/key_tap.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

QCoro::Task<> testModel(QPointer<AppDelegate> self, LLMCompletionService* llm,
                        std::function<void(const std::string&)> log) {
  LLMResult<LLMReply> reply = co_await llm->sendTestPrompt();
  if (!self) co_return;
  if (reply.ok()) {
    self->alerts().show({AppDelegate::kAssistantAnswered, reply.value().text, Alert::Style::informational});
  } else {
    // What the server answered goes to the log, not into the alert.
    if (log) log("[Kestro] LLM connection test failed: " + reply.error().logDescription());
    self->alerts().show({AppDelegate::kAssistantUnreachable, reply.error().errorDescription(), Alert::Style::warning});
  }
}

QCoro::Task<> testSearch(QPointer<AppDelegate> self, std::unique_ptr<HttpClient> http, std::string key) {
  WebSearchService service(*http);
  std::variant<std::string, WebSearchServiceError> answer = co_await service.testSearch(std::move(key));
  if (!self) co_return;
  if (const auto* text = std::get_if<std::string>(&answer)) {
    self->alerts().show({"Web search OK", *text, Alert::Style::informational});
  } else {
    self->alerts().show({"Web search failed", std::get<WebSearchServiceError>(answer).description(), Alert::Style::warning});
  }
}

}  // namespace

// ---- The status item (step 22) ----------------------------------------------------------------

void AppDelegate::buildStatusMenu() {
  QPointer<AppDelegate> self(this);
  auto command = [self](void (AppDelegate::*method)()) {
    return [self, method] {
      if (self) (self.data()->*method)();
    };
  };
  StatusMenu::Commands commands{
      .toggleHUD = command(&AppDelegate::toggleHUD),
      .openSettings = command(&AppDelegate::openSettings),
      .checkForUpdates = command(&AppDelegate::checkForUpdates),
      .showOnboarding = command(&AppDelegate::showOnboarding),
      .showBackgroundTasks = command(&AppDelegate::showBackgroundTasks),
      .showMorningDrafts = command(&AppDelegate::showMorningDrafts),
      .showTranscriptWindow = command(&AppDelegate::showTranscriptWindow),
      .openSmartReader = command(&AppDelegate::openSmartReader),
      .testLLMConnection = command(&AppDelegate::testLLMConnection),
      .testWebSearch = command(&AppDelegate::testWebSearch),
      .startSession = command(&AppDelegate::startSession),
      .typeToKestro = command(&AppDelegate::typeToKestro),
      .endSession = command(&AppDelegate::endSession),
      .openReceipts = command(&AppDelegate::openReceipts),
      .quit = command(&AppDelegate::quit),
      .menuWillOpen = command(&AppDelegate::menuWillOpen),
      .menuDidClose = command(&AppDelegate::menuDidClose),
  };
  statusMenu_ = std::make_unique<StatusMenu>(std::move(commands), services_.resourcesFolder);
  if (auto* widgets = dynamic_cast<WidgetAlertPresenter*>(alerts_.get())) widgets->setTray(statusMenu_->trayIcon());
  trayHost_ = statusMenu_->show();
  desktopReachChanged();
}

DesktopReach AppDelegate::desktopReach() const {
  DesktopReach reach;
  reach.gesturesHeard = services_.platform.keyTaps && services_.platform.keyTaps->isTrusted();
  switch (platform::desktopSession().compositor) {
    case platform::Compositor::gnome: reach.family = DesktopFamily::gnome; break;
    case platform::Compositor::kde: reach.family = DesktopFamily::kde; break;
    case platform::Compositor::wlroots: reach.family = DesktopFamily::wlroots; break;
    case platform::Compositor::unknown: reach.family = DesktopFamily::other; break;
  }
  reach.trayHost = trayHost_;
  if (const platform::DesktopShortcuts* shortcuts = services_.platform.desktopShortcuts.get();
      shortcuts && shortcuts->state() == platform::DesktopShortcuts::State::bound) {
    reach.shortcutsBound = true;
    reach.talkTrigger = shortcuts->trigger(platform::DesktopShortcut::talk);
    reach.typeTrigger = shortcuts->trigger(platform::DesktopShortcut::type);
  }
  reach.program = DelegateUtilities::shortcutProgram();
  return reach;
}

void AppDelegate::desktopReachChanged() {
  const DesktopReach reach = desktopReach();
  setSettingsPlace({reach.trayHost, reach.settingsCommand()});
  if (statusMenu_) statusMenu_->setReach(reach);
  if (signInWindow_ && !reach.trayHost)
    signInWindow_->setReachNote(QString::fromStdString(ReachWords::withoutTray(reach)));
  if (onboarding_) onboarding_->model().setDesktopReach(reach);
  // Said once the desktop has told whether it binds the shortcuts: the line names them.
  const platform::DesktopShortcuts* shortcuts = services_.platform.desktopShortcuts.get();
  const bool asking = shortcuts && shortcuts->state() == platform::DesktopShortcuts::State::asking;
  if (!reach.trayHost && !asking && !noTraySaid_ && services_.systemLog) {
    noTraySaid_ = true;
    services_.systemLog(ReachWords::noTrayLine(reach));
  }
}

void AppDelegate::menuWillOpen() {
  if (tapWake_) tapWake_->beginMenuTrackingCapture();
  if (statusMenu_ && statusMenu_->hudToggleItem())
    statusMenu_->hudToggleItem()->setText(hudCurrentlyShown() ? QStringLiteral("Hide panel") : QStringLiteral("Show panel"));
}

void AppDelegate::menuDidClose() {
  if (tapWake_) tapWake_->endMenuTrackingCapture();
}

std::optional<Rect> AppDelegate::statusItemScreenFrame() const {
  return statusMenu_ ? statusMenu_->statusItemScreenFrame() : std::nullopt;
}

// ---- What a start asks for ---------------------------------------------------------------------

void AppDelegate::handleLaunchRequest(LaunchRequest request, bool atLaunch) {
  // A first start without a request is the launch itself (the autostart entry's at login).
  if (atLaunch && request == LaunchRequest::show) return;
  if (!launchDecisionResolved_) {
    pendingLaunchRequests_.push_back(request);
    return;
  }
  switch (request) {
    case LaunchRequest::show:
      if (signedInOrAsk()) showHUD();
      return;
    // Through the gesture monitor, as the desktop's shortcuts are: the walkthrough's practice
    // pages hear them, and while locked they bring up the sign-in window.
    case LaunchRequest::talk:
      if (tapWake_) tapWake_->talkCommand();
      return;
    case LaunchRequest::type:
      if (tapWake_) tapWake_->typeShortcutPressed();
      return;
    case LaunchRequest::settings:
      openSettings();
      return;
  }
}

// ---- Commands --------------------------------------------------------------------------------

void AppDelegate::showUnavailable(const char* sentence) {
  alerts_->show({sentence, "", Alert::Style::informational});
}

void AppDelegate::withHook(const std::function<void()>& hook, const char* unavailable) {
  if (hook) {
    hook();
    return;
  }
  showUnavailable(unavailable);
}

void AppDelegate::toggleHUD() {
  if (hudCurrentlyShown()) {
    hideHUD();
  } else {
    showHUD();
  }
}

void AppDelegate::showHUD() {
  settings_->setHudEnabled(true);
  session().setHudSuppressedByUser(false);
  session().setHudVisible(true);
}

void AppDelegate::hidePanelAndEndSession() {
  SessionModel& s = session();
  if (realtimeVoice_ && realtimeVoice_->isRunning()) realtimeVoice_->stop();
  s.endSession(true);
  s.setHudVisible(false);
  s.setHudSuppressedByUser(true);
  s.cancelHudLinger();
}

void AppDelegate::hideHUD() { hidePanelAndEndSession(); }

void AppDelegate::openSettings() {
  if (!signedInOrAsk()) return;
  withHook(windows_.settings, ShellWindowTexts::kSettingsUnavailable);
}

void AppDelegate::checkForUpdates() {
  if (!updateController_) return;
  if (std::optional<std::string> reason = updateController_->checkForUpdates())
    alerts_->show({*reason, "", Alert::Style::informational});
}

void AppDelegate::showOnboarding() {
  if (!signedInOrAsk()) return;
  withHook(windows_.walkthrough, ShellWindowTexts::kWalkthroughUnavailable);
}

void AppDelegate::showBackgroundTasks() {
  const std::string list =
      windows_.backgroundSummary ? windows_.backgroundSummary() : ShellWindowTexts::kBackgroundTasksUnavailable;
  // None: the window's headline says so, with the way to start one, rather than a title over a
  // line that is easy to miss.
  if (list == AgentThreads::noThreadsText) {
    alerts_->show({ShellWindowTexts::kNoBackgroundTasks, ShellWindowTexts::kHowToStartABackgroundTask,
                   Alert::Style::informational});
    return;
  }
  alerts_->show({"Background tasks", list, Alert::Style::informational});
}

void AppDelegate::showMorningDrafts() {
  QPointer<AppDelegate> self(this);
  services_.scheduler.after(0.2, [self] {
    if (!self) return;
    if (self->proactive_) {
      self->presentMorningDraftsFromMenu();
    } else {
      self->withHook(self->windows_.morningDrafts, ShellWindowTexts::kMorningDraftsUnavailable);
    }
  });
}

void AppDelegate::showTranscriptWindow() {
  if (!transcriptWindow_) transcriptWindow_ = std::make_unique<TranscriptWindowController>(&services_.transcript);
  transcriptWindow_->showAndActivate();
}

void AppDelegate::openSmartReader() { withHook(windows_.reader, ShellWindowTexts::kReaderUnavailable); }

void AppDelegate::testLLMConnection() {
  session();  // the model service comes with the assistant's services
  QCoro::connect(testModel(QPointer<AppDelegate>(this), llm_.get(), services_.systemLog), this, [] {});
}

void AppDelegate::testWebSearch() {
  const KeychainReadResult stored = services_.keychain.loadResult(KeychainStore::Slot::search);
  const std::string key = stored.isValue() ? text::trimmed(stored.value) : std::string();
  if (key.empty()) {
    alerts_->show({"Web search key missing",
                   "Choose \u201cBring your own key\u201d in Settings \u2192 Brain & Search, add a Tavily API key "
                   "under Web search, then Save.",
                   Alert::Style::warning});
    return;
  }
  QCoro::connect(testSearch(QPointer<AppDelegate>(this), std::make_unique<HttpClient>(), key), this, [] {});
}

void AppDelegate::startSession() {
  if (!signedInOrAsk()) return;
  SessionModel& s = session();
  if (settings_->micMuted()) {
    if (!s.isTypingMode()) toggleTypeToKestro();
    return;
  }
  if (hasRealtimeVoiceAccess()) {
    activateRealtime(false);
    return;
  }
  s.beginSession(SessionStartSource::menu);
}

void AppDelegate::typeToKestro() {
  if (signedInOrAsk()) toggleTypeToKestro();
}

bool AppDelegate::signedInOrAsk() {
  if (authenticationResolved_) return true;
  requireAuthenticationBeforeUse();
  return false;
}

void AppDelegate::endSession() { session().endSession(true); }

void AppDelegate::openReceipts() {
  const std::string path = services_.supportFolder.string();
  const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(path));
  QPointer<AppDelegate> self(this);
  QCoro::connect(services_.platform.workspace->openURL(folder.toString().toStdString()), this, [self, path](bool opened) {
    if (opened || !self) return;
    // No file manager took the folder: where it is, to copy and open some other way.
    self->alerts().choose({std::string(kReceiptsFolderUnopened), path, Alert::Style::informational},
                          {"Copy folder path", "OK"}, [self, path](std::size_t button) {
                            if (button != 0 || !self) return;
                            if (!self->clipboard_) self->clipboard_ = platform::makeQtClipboard();
                            self->clipboard_->setText(path);
                          });
  });
}

void AppDelegate::quit() {
  if (services_.terminate) services_.terminate();
}

}  // namespace kestro
