#include "app/account/kestro_auth_client.h"

#include <nlohmann/json.hpp>

#include "app/account/account_service_endpoint.h"
#include "app/account/device_identity.h"
#include "app/account/request_cancellation.h"
#include "app/base/clock.h"
#include "core/account/account_envelope.h"
#include "core/text/text.h"

namespace kestro {

namespace {

bool isAcknowledgementPath(std::string_view path) {
  for (std::string_view ending : KestroAuthClient::acknowledgementPaths)
    if (text::endsWith(path, ending)) return true;
  return false;
}

KestroAuthError transportError(const HttpError& error) {
  switch (error.kind) {
    case HttpErrorKind::invalidUrl:
    case HttpErrorKind::invalidRequest:
    case HttpErrorKind::insecureCredentials: return KestroAuthError::of(KestroAuthError::Kind::invalidRequest);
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
  request.headers.emplace_back("Content-Type", "application/json");
  if (call.bearer && !call.bearer->empty()) request.headers.emplace_back("Authorization", "Bearer " + *call.bearer);
  if (call.withDeviceId) {
    if (std::optional<std::string> device = self.deviceId_()) request.headers.emplace_back("X-Kestro-Device", *device);
  }
  request.body = std::move(body);
  request.bodyHasCredentials = call.bodyHasCredentials;

  const HttpResponse response =
      co_await RequestCancellation::send(*self.http_, std::move(request), std::move(call.cancellation));
  if (!response.ok()) co_return transportError(response.error);

  const std::optional<std::int64_t> retryAfter = KestroAuthError::retryAfterFromHeader(response.header("Retry-After"));
  if (response.status >= 200 && response.status <= 299) {
    if (response.body.empty()) co_return std::string(AccountEnvelope::kEmptySuccessBody);
    if (!isAcknowledgementPath(call.path)) co_return response.body;
    std::optional<AccountEnvelope> envelope = AccountEnvelope::parse(response.body);
    // A page from a captive portal or a proxy is not the service saying yes.
    if (!envelope) co_return KestroAuthError::of(KestroAuthError::Kind::decode);
    if (envelope->success) co_return response.body;
    co_return KestroAuthError::mapErrorCode(envelope->error, retryAfter, response.status, call.path);
  }
  std::optional<AccountEnvelope> envelope = AccountEnvelope::parse(response.body);
  co_return KestroAuthError::mapErrorCode(envelope ? envelope->error : std::nullopt, retryAfter, response.status,
                                          call.path);
}

AuthResult<ManagedSession> KestroAuthClient::parseSessionPayload(std::string_view body) const {
  const auto decode = KestroAuthError::of(KestroAuthError::Kind::decode);
  std::optional<AccountEnvelope> envelope = AccountEnvelope::parse(body);
  if (!envelope) return decode;
  std::optional<ManagedSession> session;
  if (envelope->data) {
    const nlohmann::json& data = *envelope->data;
    const nlohmann::json* access = accountWireMember(data, "accessToken");
    const nlohmann::json* refresh = accountWireMember(data, "refreshToken");
    const nlohmann::json* userId = accountWireMember(data, "userId");
    const nlohmann::json* email = accountWireMember(data, "email");
    const nlohmann::json* expiresIn = accountWireMember(data, "expiresIn");
    if (!access || !access->is_string() || !refresh || !refresh->is_string() || !userId || !userId->is_string() ||
        (email && !email->is_string()))
      return decode;
    std::optional<std::int64_t> lifetime;
    if (expiresIn) {
      lifetime = accountWireInteger(*expiresIn);
      if (!lifetime) return decode;
    }
    session = ManagedSession{access->get<std::string>(), refresh->get<std::string>(), userId->get<std::string>(),
                             email ? std::optional(email->get<std::string>()) : std::nullopt, std::nullopt};
    if (lifetime && *lifetime >= 1) {
      session->expiresAt = sessionInstantFromSeconds(secondsSince1970(clock_->now()) + static_cast<double>(*lifetime));
    }
  }
  if (!envelope->success || !session)
    return KestroAuthError::mapErrorCode(envelope->error, std::nullopt, std::nullopt, "");
  return *std::move(session);
}

QCoro::Task<AuthResult<ManagedSession>> KestroAuthClient::sessionCall(KestroAuthClient self, Call call,
                                                                      std::string baseURL) {
  AuthResult<std::string> body = co_await post(self, std::move(call), std::move(baseURL));
  if (!body) co_return body.error();
  co_return self.parseSessionPayload(body.value());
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
