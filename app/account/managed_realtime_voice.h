#pragma once
// Asks the account service for a short-lived realtime-voice client secret for the signed-in
// user: POST /api/voice/realtime "{}" with the session's bearer token, 15-second time-out. The
// answer is one of four outcomes; nothing is kept between calls. On failure it prints
// "Realtime: managed voice proxy failed: " and the reason.
//
// A session the service refuses ("unauthenticated") is renewed once and the secret asked for
// again, as the chat's refusal is handled. A renewal the service refuses too removes the stored
// session (which signs Kestro out and brings the sign-in window) and answers notSignedIn, whose
// message says to sign in. Main thread.

#include <qcoro/qcorotask.h>

#include "app/account/account_service_endpoint.h"
#include "core/account/realtime_client_secret.h"

namespace kestro {

class ManagedRealtimeVoice {
 public:
  static constexpr std::string_view kPath = "/api/voice/realtime";
  static constexpr std::chrono::milliseconds kTimeout{15000};

  // The context's objects must outlive every call.
  explicit ManagedRealtimeVoice(AccountServiceContext context);

  QCoro::Task<MintOutcome> mintClientSecret() const;

 private:
  static constexpr std::string_view kUnauthenticated = "unauthenticated";

  static QCoro::Task<MintOutcome> mint(AccountServiceContext context);
  static QCoro::Task<MintOutcome> ask(AccountServiceContext context, QUrl url, std::string token);
  AccountServiceContext context_;
};

}  // namespace kestro
