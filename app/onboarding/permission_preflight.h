#pragma once
// The check every agent loop runs before a screen or accessibility tool (the conversation
// session, the tool router's screenshot tool, the delegated agent): it refuses only what cannot
// work at all (core/onboarding/preflight_rules.h) with a sentence for the user and the model and
// an outcome code for the receipt. A miss opens the desktop's accessibility settings program
// when it is installed, at most once every 300 seconds for both kinds together; it never changes
// a setting by itself. Names outside the eight pass without reading anything. Main thread: the
// time of the last opening has no lock.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/clock.h"
#include "core/tools/permission_refusal.h"

namespace kestro {

namespace platform {
class Permissions;
class Workspace;
}  // namespace platform

class PermissionPreflight {
 public:
  using Hook = std::function<std::optional<PermissionRefusal>(std::string_view toolName)>;

  // All three must outlive the check and every hook it hands out.
  PermissionPreflight(platform::Permissions& permissions, platform::Workspace& workspace, const Clock& clock);

  std::optional<PermissionRefusal> check(std::string_view toolName);

  // For the session and the delegated agent.
  Hook hook();
  // For the screenshot tool: the sentence alone.
  std::function<std::optional<std::string>(std::string_view toolName)> sentenceHook();

 private:
  platform::Permissions& permissions_;
  platform::Workspace& workspace_;
  const Clock& clock_;
  std::optional<MonoTime> lastOpen_;
};

}  // namespace kestro
