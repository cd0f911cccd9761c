#include "app/account/kestro_auth_client.h"

#include <nlohmann/json.hpp>

#include "app/account/account_service_endpoint.h"
#include "app/account/device_identity.h"
#include "app/account/request_cancellation.h"
#include "app/net/answer_reading.h"
#include "app/base/clock.h"
#include "core/account/account_envelope.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// How long one call of the account service may take in all: a small JSON answer.
constexpr std::chrono::seconds kAccountCallDeadline{60};

bool isAcknowledgementPath(std::string_view path) {
  for (std::string_view ending : KestroAuthClient::acknowledgementPaths)
    if (text::endsWith(path, ending)) return true;
  return false;
}

// What `post` needs of an answer: whether it reads as an envelope and says "success", and its
// error code, which counts only when the whole envelope reads as the auth endpoints' (otherwise
// the status decides).
struct EnvelopeReading {
  bool readable = false;
  bool success = false;
  std::optional<std::string> authError;
};

EnvelopeReading readEnvelope(const std::string& body) {
  if (std::optional<AccountEnvelope> auth = AccountEnvelope::parseAuth(body)) return {true, auth->success, auth->error};
  if (std::optional<AccountEnvelope> envelope = AccountEnvelope::parse(body)) return {true, envelope->success, std::nullopt};
  return {};
}

KestroAuthError transportError(const HttpError& error) {
  switch (error.kind) {
    case HttpErrorKind::invalidUrl:
    case HttpErrorKind::invalidRequest:
    case HttpErrorKind::insecureCredentials: return KestroAuthError::of(KestroAuthError::Kind::invalidRequest);
    // An answer far beyond any the service gives is one the client cannot read.
    case HttpErrorKind::bodyTooLarge: return KestroAuthError::of(KestroAuthError::Kind::decode);
    default: return KestroAuthError::network(error.message);
  }
}

}  // namespace

KestroAuthClient::KestroAuthClient(HttpClient& http, std::chrono::milliseconds timeout, DeviceIdProvider deviceId,
                                   const Clock* clock)
    : http_(&http),
      timeout_(timeout),
      deviceId_(deviceId ? std::move(deviceId) : DeviceIdProvider(&DeviceIdentity::hashedIdentifier)),
      clock_(clock ? clock : &Clock::system()) {}

HttpClient& KestroAuthClient::sharedHttpClient() {
  static HttpClient* http = new HttpClient();  // lives for the whole process
  return *http;
}

KestroAuthClient KestroAuthClient::defaultClient() { return KestroAuthClient(sharedHttpClient()); }

QCoro::Task<AuthResult<std::string>> KestroAuthClient::post(KestroAuthClient self, Call call, std::string baseURL) {
  std::optional<QUrl> url = accountServiceEndpoint(baseURL, call.path);
  if (!url) co_return KestroAuthError::of(KestroAuthError::Kind::invalidRequest);

  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : call.body) object[key] = value;
  std::string body;
  try {
    body = object.dump();
  } catch (const nlohmann::json::exception&) {
    // A text that is not valid UTF-8 cannot be written as JSON; nothing is sent.
    co_return KestroAuthError::of(KestroAuthError::Kind::invalidRequest);
  }

  HttpRequest request;
  request.url = *url;
  request.method = "POST";
  request.timeout = self.timeout_;
  request.deadline = std::max<std::chrono::milliseconds>(kAccountCallDeadline, self.timeout_ * 3);
  request.maxBodyBytes = kJsonAnswerMaxBytes;
  request.headers.emplace_back("Content-Type", "application/json");
  if (call.bearer && !call.bearer->empty()) request.headers.emplace_back("Authorization", "Bearer " + *call.bearer);
  if (call.withDeviceId) {
    if (std::optional<std::string> device = self.deviceId_()) request.headers.emplace_back("X-Kestro-Device", *device);
  }
  // The device id is for Kestro's own service: a redirect elsewhere goes without it.
  request.ownOriginHeaders = {"X-Kestro-Device"};
  request.body = std::move(body);
  request.bodyHasCredentials = call.bodyHasCredentials;
  for (const char* secret : {"password", "refreshToken"}) {
    if (const auto it = call.body.find(secret); it != call.body.end()) request.bodySecrets.push_back(it->second);
  }

  const HttpResponse response =
      co_await RequestCancellation::send(*self.http_, std::move(request), std::move(call.cancellation));
  if (!response.ok()) co_return transportError(response.error);

  const std::optional<std::int64_t> retryAfter = KestroAuthError::retryAfterFromHeader(response.header("Retry-After"));
  const bool success = response.status >= 200 && response.status <= 299;
  if (success) {
    if (response.body.empty()) co_return std::string(AccountEnvelope::kEmptySuccessBody);
    if (!isAcknowledgementPath(call.path)) co_return response.body;
  }
  QCoro::Task<EnvelopeReading> reading = readAnswer(response.body, &readEnvelope);
  const EnvelopeReading envelope = co_await std::move(reading);
  if (success) {
    // A page from a captive portal or a proxy is not the service saying yes, and neither is a
    // 2xx whose envelope says "success": false.
    if (!envelope.readable) co_return KestroAuthError::of(KestroAuthError::Kind::decode);
    if (envelope.success) co_return response.body;
  }
  co_return KestroAuthError::mapErrorCode(envelope.authError, retryAfter, response.status, call.path);
}

AuthResult<ManagedSession> KestroAuthClient::parseSessionPayload(std::string_view body) const {
  std::optional<AccountEnvelope> envelope = AccountEnvelope::parseAuth(body);
  if (!envelope) return KestroAuthError::of(KestroAuthError::Kind::decode);
  if (!envelope->success || !envelope->data)
    return KestroAuthError::mapErrorCode(envelope->error, std::nullopt, std::nullopt, "");
  std::optional<AccountSessionData> data = readAccountSessionData(*envelope->data);
  ManagedSession session{std::move(data->accessToken), std::move(data->refreshToken), std::move(data->userId),
                         std::move(data->email), std::nullopt};
  if (data->expiresIn && *data->expiresIn >= 1)
    session.expiresAt = sessionInstantFromSeconds(secondsSince1970(clock_->now()) + static_cast<double>(*data->expiresIn));
  return session;
}

QCoro::Task<AuthResult<ManagedSession>> KestroAuthClient::sessionCall(KestroAuthClient self, Call call,
                                                                      std::string baseURL) {
  AuthResult<std::string> body = co_await post(self, std::move(call), std::move(baseURL));
  if (!body) co_return body.error();
  QCoro::Task<AuthResult<ManagedSession>> reading =
      readAnswer(body.value(), [self](const std::string& answer) { return self.parseSessionPayload(answer); });
  co_return co_await std::move(reading);
}

QCoro::Task<std::optional<KestroAuthError>> KestroAuthClient::acknowledgedCall(KestroAuthClient self, Call call,
                                                                               std::string baseURL) {
  AuthResult<std::string> body = co_await post(self, std::move(call), std::move(baseURL));
  if (!body) co_return body.error();
  co_return std::nullopt;
}

QCoro::Task<AuthResult<ManagedSession>> KestroAuthClient::signIn(std::string email, std::string password,
                                                                 std::string baseURL) const {
  return sessionCall(*this,
                     Call{"/api/auth/sign-in",
                          {{"email", std::move(email)}, {"password", std::move(password)}},
                          std::nullopt,
                          true,
                          true,
                          nullptr},
                     std::move(baseURL));
}

QCoro::Task<std::optional<KestroAuthError>> KestroAuthClient::createAccount(std::string email, std::string password,
                                                                            std::string baseURL) const {
  return acknowledgedCall(*this,
                          Call{"/api/auth/sign-up",
                               {{"email", std::move(email)}, {"password", std::move(password)}},
                               std::nullopt,
                               true,
                               true,
                               nullptr},
                          std::move(baseURL));
}

QCoro::Task<AuthResult<ManagedSession>> KestroAuthClient::refresh(
    std::string refreshToken, std::string baseURL, std::shared_ptr<RequestCancellation> cancellation) const {
  return sessionCall(*this,
                     Call{"/api/auth/refresh",
                          {{"refreshToken", std::move(refreshToken)}},
                          std::nullopt,
                          false,
                          true,
                          std::move(cancellation)},
                     std::move(baseURL));
}

QCoro::Task<std::optional<KestroAuthError>> KestroAuthClient::signOut(std::string accessToken, std::string baseURL,
                                                                      std::string scope) const {
  return acknowledgedCall(
      *this, Call{"/api/auth/signout", {{"scope", std::move(scope)}}, std::move(accessToken), false, false, nullptr},
      std::move(baseURL));
}

QCoro::Task<std::optional<KestroAuthError>> KestroAuthClient::resendVerification(std::string email,
                                                                                 std::string baseURL) const {
  return acknowledgedCall(
      *this, Call{"/api/auth/resend-verification", {{"email", std::move(email)}}, std::nullopt, false, false, nullptr},
      std::move(baseURL));
}

QCoro::Task<std::optional<KestroAuthError>> KestroAuthClient::requestPasswordReset(std::string email,
                                                                                   std::string baseURL) const {
  return acknowledgedCall(
      *this, Call{"/api/auth/password-reset", {{"email", std::move(email)}}, std::nullopt, false, false, nullptr},
      std::move(baseURL));
}

}  // namespace kestro
