#pragma once
// Binds agent work to satellites: every change of the background threads is forwarded to the
// satellite controller (silent threads are never shown), and the foreground runs (a task the
// live conversation delegated, a morning draft carried out on request) are dressed as threads of
// their own, "fg-" ids, from their start to their end. The satellites' buttons become actions on
// the threads, on the conversation or on the user's files: Open hands the desktop only what the
// Open rule lets through (platform::judgeOpen: OpenRule with the desktop's file types) and
// otherwise tells the user why nothing opened. Main thread only.

#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/threads/agent_thread.h"
#include "core/tools/private_files.h"

namespace kestro {

class AgentSatelliteController;

namespace platform {
class Workspace;
}

// The background threads as the satellites follow them (the thread manager in the application).
class AgentThreadSource : public QObject {
  Q_OBJECT
 public:
  virtual std::vector<AgentThread> threads() const = 0;
  virtual void pause(const std::string& id) = 0;
  virtual void resumePaused(const std::string& id) = 0;
  virtual void cancel(const std::string& id) = 0;
  // Whether a failed thread's retry started.
  virtual bool retry(const std::string& id) = 0;

 signals:
  void threadsChanged();
};

// How a foreground run ended.
struct ForegroundOutcome {
  std::string summary;  // "(cancelled)" for a stopped run
  bool succeeded = false;
  std::optional<std::string> artifactURL;
};

class AgentSatellitePresenter final : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kWorkingText = "Working on it…";

  struct Services {
    AgentThreadSource& threads;
    AgentSatelliteController& satellites;
    platform::Workspace& workspace;
    // Starts a conversation seeded with the text (the session model); none once it is gone.
    std::function<void(const std::string&)> startConversation;
    // Whether nobody can see the screen now.
    std::function<bool()> isDark;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    // Shows the user a sentence: why an Open opened nothing.
    std::function<void(const std::string&)> tell;
    // Where Open may find files (OpenRule).
    PrivateFiles::Places places = PrivateFiles::thisProcess();
  };

  explicit AgentSatellitePresenter(Services services, QObject* parent = nullptr);

  void beginForegroundTracking(const std::string& id, const std::string& title,
                               const std::optional<std::string>& progress);
  void updateForegroundProgress(const std::string& id, const std::string& progress);
  void finishForegroundTracking(const std::string& id, const ForegroundOutcome& outcome);
  // A satellite for the id is on screen and somebody can see it.
  bool isSatelliteVisible(const std::string& id) const;

  // How a foreground run is cancelled (the realtime delegation).
  std::function<void(const std::string&)> onForegroundCancel;

  static std::string followUpSeed(const AgentThread& thread);
  static std::string retrySeed(const AgentThread& thread);
  const std::map<std::string, AgentThread>& foregroundThreads() const { return foregroundThreads_; }

 private:
  void forward();
  static bool isForeground(const std::string& id) { return id.rfind("fg-", 0) == 0; }

  Services s_;
  std::map<std::string, AgentThread> foregroundThreads_;
};

// A foreground run's id: "fg-" and the first 8 characters of a new UUID.
std::string foregroundRunID();

}  // namespace kestro
