#pragma once
// The services of other parts of the application that the settings model drives or asks, each
// behind the narrowest interface the model needs. The application delegate hands the real ones
// in; a missing one (nullptr) is skipped, and tests hand in fakes.

#include <optional>
#include <string>

namespace kestro {

// The process-wide location provider, as far as location sharing turns it on and off.
class LocationSharingControl {
 public:
  // unavailable: this computer has no location service Kestro may use.
  enum class Authorization { authorized, notDetermined, deniedOrRestricted, unavailable };
  virtual ~LocationSharingControl() = default;
  // Not wanted any more: disable, stop updates, forget the last city (also in preferences).
  virtual void stop() = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual Authorization authorization() const = 0;
  virtual void startUpdates() = 0;
  virtual void requestWhenInUseAuthorization() = 0;
};

// The MCP registry's limit on one tool call; it clamps and applies it on its own thread.
class McpToolTimeoutTarget {
 public:
  virtual ~McpToolTimeoutTarget() = default;
  virtual void setToolTimeout(double seconds) = 0;
};

// The stored account session, as the settings save reads and writes it.
class ManagedSessionAccessor {
 public:
  virtual ~ManagedSessionAccessor() = default;
  // Stores a pasted bare token as the session and announces the change; false when it could
  // not be stored (a blank token included).
  virtual bool saveLegacySynchronously(const std::string& token) = 0;
  // The stored session's access token, trimmed; absent when there is none or it is blank.
  virtual std::optional<std::string> bearerAccessToken() = 0;
  // The e-mail of the session held in the session slot's text; absent when it names none.
  virtual std::optional<std::string> emailOfStoredSession(const std::string& slotText) = 0;
};

struct SettingsServices {
  LocationSharingControl* location = nullptr;
  McpToolTimeoutTarget* mcpToolTimeout = nullptr;
  ManagedSessionAccessor* session = nullptr;
};

}  // namespace kestro
