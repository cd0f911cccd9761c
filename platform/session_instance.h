#pragma once
// One Kestro per user session. The first start holds the name "com.kestro.app" on the user's
// session bus and serves the desktop's application interface (org.freedesktop.Application:
// Activate, and ActivateAction with "talk", "type" or "settings") at /com/kestro/app; a later
// start finds the name held, hands its request to the Kestro that holds it and ends. Only a
// caller of this user's own uid is served. Without a session bus there is no rule to keep: the
// start runs on its own.

#include <QObject>

#include <chrono>
#include <memory>
#include <string>

#include "core/shell/command_line.h"

namespace kestro::platform {

class SessionInstance : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kServiceName = "com.kestro.app";
  static constexpr const char* kObjectPath = "/com/kestro/app";

  ~SessionInstance() override = default;

 signals:
  // A later start asked for this (on the main thread).
  void requested(kestro::LaunchRequest request);
};

struct InstanceClaim {
  enum class Outcome {
    first,       // this start holds the name: `instance` serves it
    handedOver,  // another Kestro holds it and took the request: this start ends
    noBus,       // no session bus: this start runs on its own
    failed,      // another Kestro holds it but did not take the request: `reason` says why
  };
  Outcome outcome = Outcome::noBus;
  std::unique_ptr<SessionInstance> instance;
  std::string reason;
};

// Claims the session's name, or hands `request` to the Kestro that holds it, waiting at most
// `answerWithin` for its answer. A holder that went away in between is claimed after.
InstanceClaim claimSessionInstance(LaunchRequest request,
                                   std::chrono::milliseconds answerWithin = std::chrono::seconds(10));

}  // namespace kestro::platform
