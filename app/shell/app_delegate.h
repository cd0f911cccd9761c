#pragma once
// The one application delegate: created at the program entry, it owns every long-lived service
// for the life of the process, builds them when launching finishes and shuts them down in order.
// It grows with each subsystem; today it holds the preferences, the settings model with its account operations, and the logs.

#include <QObject>
#include <QCoro/QCoroTask>

#include <memory>

namespace kestro {

class AccountSessionTokens;
class AppSettings;
class ConnectedApps;
class HttpClient;
class LLMCompletionService;
class MemoryExtractor;
class QtScheduler;
class SettingsAccountOperations;
class UserDefaults;
class VoiceStack;
namespace platform {
class OnDeviceModel;
class OrphanReaper;
}

class AppDelegate final : public QObject {
  Q_OBJECT
 public:
  // Created on first access and never released.
  static AppDelegate& shared();
  ~AppDelegate() override;

  UserDefaults& userDefaults() const { return defaults_; }
  // The application's one settings model, handed by reference to every service.
  AppSettings& appSettings() const { return *settings_; }
  // The speech output chain (narrator, speakers, player, sound cues); built when launching finishes.
  VoiceStack* voiceStack() const { return voiceStack_.get(); }
  // Writes memory after each session; built when launching finishes.
  MemoryExtractor* memoryExtractor() const { return memoryExtractor_.get(); }

  // Called once the event loop runs.
  void applicationDidFinishLaunching();
  // Called as the application quits (menu, SIGTERM or the session ending); every queued receipt
  // is on disk when it returns.
  void applicationWillTerminate();
  // Brings the transcript window to the front as the active window.
  void showTranscriptWindow();

 private:
  AppDelegate();
  // The launch housekeeping of the memory database, then the replay of pending extractions.
  QCoro::Task<> launchMemory();
  UserDefaults& defaults_;
  std::unique_ptr<AppSettings> settings_;
  // Integration-service sessions: provisioning, healing, the toolkit cache's sources.
  std::unique_ptr<ConnectedApps> connectedApps_;
  // Sign-out and session sync for the settings model; it observes session changes from birth.
  std::unique_ptr<SettingsAccountOperations> accountOperations_;
  std::unique_ptr<QtScheduler> scheduler_;
  std::unique_ptr<HttpClient> voiceHttp_;
  std::unique_ptr<VoiceStack> voiceStack_;
  // Unattended model calls (memory extraction) with their own HTTP client.
  std::unique_ptr<HttpClient> llmHttp_;
  std::unique_ptr<AccountSessionTokens> sessionTokens_;
  std::unique_ptr<platform::OnDeviceModel> onDeviceModel_;
  std::unique_ptr<LLMCompletionService> llm_;
  std::unique_ptr<MemoryExtractor> memoryExtractor_;
  // Kestro adopts the processes its children leave behind; those that end are reaped here.
  std::unique_ptr<platform::OrphanReaper> orphans_;
  bool terminated_ = false;
};

}  // namespace kestro
