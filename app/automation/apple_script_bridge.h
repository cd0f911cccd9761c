#pragma once
// Runs one operation of the application-action allow-list and answers one sentence. On Linux an
// operation runs by its (application, action) pair through the desktop's own standards, never by
// running its script: the music player and Spotify over MPRIS, the reveal of a file through the
// file manager (else the containing folder is opened). Notes has no desktop standard and answers
// that it isn't available. The sentences are the ones the operation's script returns, naming the
// file manager where the script names its macOS counterpart.

#include "core/tools/apple_script_catalog.h"
#include "platform/file_manager.h"
#include "platform/media_players.h"
#include "platform/workspace.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <string>
#include <vector>

namespace kestro {

struct AppleScriptBridgeResult {
  bool ok = false;            // the operation did what it says
  std::string humanMessage;   // the sentence to report
  friend bool operator==(const AppleScriptBridgeResult&, const AppleScriptBridgeResult&) = default;
};

class AppleScriptBridge {
 public:
  struct Services {
    platform::MediaPlayers& players;
    platform::FileManager& fileManager;
    platform::Workspace& workspace;  // launches Spotify, opens a folder
  };
  // How long a launched Spotify has to appear before play gives up.
  static constexpr std::chrono::milliseconds kLaunchLimit{10'000};

  explicit AppleScriptBridge(Services services) : services_(services) {}

  // `argv` holds the values of the operation's parameters, in their order. A player or file
  // manager that does not answer in time: "<App> didn't respond in time, so I stopped."; one that
  // answers with an error: "Couldn't complete that in <App>: " and its error.
  QCoro::Task<AppleScriptBridgeResult> run(AppleScriptOperation operation, std::vector<std::string> argv);

 private:
  QCoro::Task<AppleScriptBridgeResult> media(AppleScriptOperation operation);
  QCoro::Task<AppleScriptBridgeResult> reveal(std::string path);

  Services services_;
};

}  // namespace kestro
