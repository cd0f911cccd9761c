#pragma once
// The account service's auth client: sign in, create an account, renew a session, sign out on
// the server, send the verification e-mail again, ask for a password reset. Each call is one
// POST of a small JSON object through the HttpClient (redirects followed by hand without
// credential headers; passwords and tokens only over https, or to this machine), answered in
// the service's envelope and mapped to a KestroAuthError on refusal.
//
// A plain value that is copied freely; the HttpClient it points at must outlive every copy and
// every call (the process-wide one does). Calls run on the HttpClient's thread (the main
// thread). The client keeps no state between calls and never retries.
//
//   AuthResult<ManagedSession> signedIn = co_await client.signIn(email, password, baseURL);
//   if (!signedIn) show(signedIn.error().description());

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/net/http_client.h"
#include "core/account/kestro_auth_error.h"
#include "core/account/managed_session.h"

namespace kestro {

class Clock;
class RequestCancellation;

class KestroAuthClient {
 public:
  using DeviceIdProvider = std::function<std::optional<std::string>()>;

  static constexpr std::chrono::milliseconds kDefaultTimeout{20000};
  // The paths whose success answer carries no data and is checked for "success" false.
  static constexpr std::array<std::string_view, 5> acknowledgementPaths{"/request-code", "/signout", "/sign-up",
                                                                        "/resend-verification", "/password-reset"};

  // `deviceId` defaults to DeviceIdentity::hashedIdentifier, `clock` (for the expiry of a new
  // session) to the system clock.
  explicit KestroAuthClient(HttpClient& http, std::chrono::milliseconds timeout = kDefaultTimeout,
                            DeviceIdProvider deviceId = {}, const Clock* clock = nullptr);

  // Every client of the application: the process-wide account HttpClient, 20 seconds.
  static KestroAuthClient defaultClient();
  // The HttpClient of the account service's clients, created on first use on the main thread.
  static HttpClient& sharedHttpClient();

  std::chrono::milliseconds timeout() const { return timeout_; }

  // POST /api/auth/sign-in {"email","password"} with "X-Kestro-Device" when the device has an id.
  QCoro::Task<AuthResult<ManagedSession>> signIn(std::string email, std::string password, std::string baseURL) const;
  // POST /api/auth/sign-up {"email","password"} with "X-Kestro-Device" when the device has an id.
  QCoro::Task<std::optional<KestroAuthError>> createAccount(std::string email, std::string password,
                                                            std::string baseURL) const;
  // POST /api/auth/refresh {"refreshToken"}; `cancellation` aborts the exchange.
  QCoro::Task<AuthResult<ManagedSession>> refresh(std::string refreshToken, std::string baseURL,
                                                  std::shared_ptr<RequestCancellation> cancellation = nullptr) const;
  // POST /api/auth/signout {"scope"} with the access token as bearer.
  QCoro::Task<std::optional<KestroAuthError>> signOut(std::string accessToken, std::string baseURL,
                                                      std::string scope) const;
  // POST /api/auth/resend-verification {"email"}.
  QCoro::Task<std::optional<KestroAuthError>> resendVerification(std::string email, std::string baseURL) const;
  // POST /api/auth/password-reset {"email"}.
  QCoro::Task<std::optional<KestroAuthError>> requestPasswordReset(std::string email, std::string baseURL) const;

 private:
  struct Call {
    std::string path;
    std::map<std::string, std::string> body;
    std::optional<std::string> bearer;
    bool withDeviceId = false;
    bool bodyHasCredentials = false;
    std::shared_ptr<RequestCancellation> cancellation;
  };

  // The answer body of a success, or the error; the body stands in for the synthetic envelope
  // when a success status came without one.
  static QCoro::Task<AuthResult<std::string>> post(KestroAuthClient self, Call call, std::string baseURL);
  static QCoro::Task<AuthResult<ManagedSession>> sessionCall(KestroAuthClient self, Call call, std::string baseURL);
  static QCoro::Task<std::optional<KestroAuthError>> acknowledgedCall(KestroAuthClient self, Call call,
                                                                      std::string baseURL);
  AuthResult<ManagedSession> parseSessionPayload(std::string_view body) const;

  HttpClient* http_;
  std::chrono::milliseconds timeout_;
  DeviceIdProvider deviceId_;
  const Clock* clock_;
};

}  // namespace kestro
