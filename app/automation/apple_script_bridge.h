#pragma once
// Runs one operation of the AppleScript allow-list against its application and answers one
// sentence. The operation's script is fixed text; the values reach it as its argument list, so
// no user text is ever quoted into a script. The runner stops a script that outlasts its limit.

#include "core/tools/apple_script_catalog.h"
#include "platform/script_runner.h"

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

namespace kestro {

struct AppleScriptBridgeResult {
  bool ok = false;            // the script ran to exit status 0
  std::string humanMessage;   // the sentence to report
  friend bool operator==(const AppleScriptBridgeResult&, const AppleScriptBridgeResult&) = default;
};

class AppleScriptBridge {
 public:
  explicit AppleScriptBridge(platform::ScriptRunner& runner) : runner_(runner) {}

  // Exit status 0 wins over the time limit (a script the limit caught just as it finished did
  // its work): its output, or "Done.". Then the limit: "<App> didn't respond in time, so I
  // stopped.". Otherwise "Couldn't complete that in <App>: " and the error text, or "exit N".
  QCoro::Task<AppleScriptBridgeResult> run(AppleScriptOperation operation, std::vector<std::string> argv);

 private:
  platform::ScriptRunner& runner_;
};

}  // namespace kestro
