#pragma once
// Small operations of the delegate: the program's font, the MCP servers at launch, and the
// announcement of a finished background task for the live voice conversation.

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace kestro {

class ComposioSessionHealer;
class ComposioSessionProvisioner;
class MCPConfigStore;
class MCPRegistry;

namespace DelegateUtilities {

// Registers "InterVariable.ttf" of the resources folder for this process; false when there is
// none or it cannot be registered (the desktop's fonts stay in use).
bool registerBundledFontsIfNeeded(const std::string& resourcesFolder);

// The MCP tool time limit as the registry takes it: within 5…120 seconds.
double clampedToolTimeout(double seconds);

// Starts the user's MCP servers: the time limit, the configuration, the integration sessions,
// every enabled server, then healing of refused integration sessions.
QCoro::Task<> bootstrapMCP(MCPRegistry& registry, MCPConfigStore& store, double toolTimeoutSeconds,
                           std::string resourcesFolder, ComposioSessionProvisioner* provisioner,
                           ComposioSessionHealer* healer);

// A finished background task, as the announcement needs it.
struct FinishedTask {
  std::string title;
  std::string result;
  std::optional<std::string> artifactURL;
};
// The instruction to the realtime model that a background task finished.
std::string finishAnnouncement(const FinishedTask& task);

// What a desktop shortcut runs to start this program: "kestro" when that is the program found on
// PATH, else the program's own path.
std::string shortcutProgram();

}  // namespace DelegateUtilities
}  // namespace kestro
