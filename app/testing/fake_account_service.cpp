/*
 * Answers HTTP requests for the auth, voice, composio and reader paths from state held in memory,
 * which tests fill in beforehand or between requests. The constructor registers a handler per path
 * through `route`, which passes the handler's answer on to `withDelay`. Sign-in and refresh both
 * end in `sessionAnswer`, whose tokens come from `issueSession`; that records them in the maps
 * which refresh, signout and `liveBearer` look in later. A token is live exactly while its map
 * holds it, so revoking one is an erase.
 */
#include "app/testing/fake_account_service.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "core/json/json.h"

namespace kestro::testing {

namespace {

std::optional<nlohmann::json> bodyObject(const RecordedRequest& request) {
  return json::parseObject(request.body);
}

// A missing key and a value that is not a string both read as "", so callers need no error path of
// their own.
std::string stringField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The handlers capture `this` and read the members when a request comes, so a setter called after
// construction still affects later answers.
FakeAccountService::FakeAccountService() {
  route("POST", "/api/auth/sign-in", [this](const RecordedRequest& request) {
    const auto body = bodyObject(request);
    if (!body) return refusal(400, "invalid_request");
    auto it = accountsByEmail_.find(stringField(*body, "email"));
    // The credentials are checked first, then the invitation, then the verification: an account
    // that is neither invited nor verified gets "not_invited".
    if (it == accountsByEmail_.end() || it->second.password != stringField(*body, "password"))
      return refusal(401, "invalid_credentials");
    if (!it->second.invited) return refusal(403, "not_invited");
    if (!it->second.verified) return refusal(403, "email_not_verified");
    return sessionAnswer(it->second.userId);
  });
  route("POST", "/api/auth/sign-up", [this](const RecordedRequest& request) {
    const auto body = bodyObject(request);
    if (!body) return refusal(400, "invalid_request");
    const std::string email = stringField(*body, "email");
    // A known e-mail gets the same success answer, and its stored account keeps its password and
    // flags.
    if (!accountsByEmail_.count(email)) {
      // The number comes from the counter `issueSession` also uses: after one issued session, the
      // first sign-up here becomes "user-2".
      addAccount({email, stringField(*body, "password"), "user-" + std::to_string(++counter_), false, true});
    }
    return FakeResponse::json(envelope(true));
  });
  route("POST", "/api/auth/refresh", [this](const RecordedRequest& request) {
    const auto body = bodyObject(request);
    if (!body) return refusal(400, "invalid_request");
    const std::string token = stringField(*body, "refreshToken");
    auto it = liveRefresh_.find(token);
    if (it == liveRefresh_.end()) return refusal(401, "session_expired");
    // Copied before the erase below, which invalidates `it`. Access tokens issued earlier stay
    // live through a refresh.
    const std::string userId = it->second;
    if (rotates_) liveRefresh_.erase(it);
    return sessionAnswer(userId);
  });
  route("POST", "/api/auth/signout", [this](const RecordedRequest& request) {
    const std::optional<std::string> bearer = liveBearer(request);
    if (!bearer) return refusal(401, "session_expired");
    // A live access token has its entry here, since `issueSession` writes both maps. If a refresh
    // already spent the paired token, this erase removes nothing, and the session that refresh
    // created stays live.
    liveRefresh_.erase(refreshOfAccess_[*bearer]);
    liveAccess_.erase(*bearer);
    return FakeResponse::json(envelope(true));
  });
  for (const char* path : {"/api/auth/resend-verification", "/api/auth/password-reset"}) {
    route("POST", path, [](const RecordedRequest&) { return FakeResponse::json(envelope(true)); });
  }
  route("POST", "/api/voice/realtime", [this](const RecordedRequest& request) {
    if (!liveBearer(request)) return refusal(401, "unauthenticated");
    if (realtimeRefusal_) return refusal(realtimeRefusal_->first, realtimeRefusal_->second);
    return FakeResponse::json(envelope(true, realtimeData_));
  });
  route("GET", "/api/usage", [this](const RecordedRequest& request) {
    if (!liveBearer(request)) return refusal(401, "unauthenticated");
    return FakeResponse::json(envelope(true, usageData_));
  });
  route("POST", "/api/voice/realtime/usage", [this](const RecordedRequest& request) {
    if (!liveBearer(request)) return refusal(401, "unauthenticated");
    const auto body = bodyObject(request);
    // The default iterator only fills the type when there is no body; the check below tests `body`
    // first and so never compares it. A number written as 1.0 is a float to the parser and is
    // refused.
    auto micros = body ? body->find("usdMicros") : nlohmann::json::const_iterator();
    if (!body || micros == body->end() || !micros->is_number_integer()) return refusal(400, "invalid_request");
    reportedUsdMicros_.push_back(micros->get<std::int64_t>());
    return FakeResponse::json(envelope(true));
  });
  route("GET", "/api/composio/toolkits", [this](const RecordedRequest& request) {
    if (!liveBearer(request)) return refusal(401, "unauthenticated");
    // The rows are pasted in as text, so they must already be valid JSON.
    return FakeResponse::json(envelope(true, "{\"toolkits\":" + composioToolkits_ + "}"));
  });
  route("POST", "/api/composio/session", [this](const RecordedRequest& request) {
    if (!liveBearer(request)) return refusal(401, "unauthenticated");
    const auto body = bodyObject(request);
    if (!body || !body->contains("toolkits") || !(*body)["toolkits"].is_array()) return refusal(400, "invalid_request");
    // A minter, once set, supplies each URL and the counter stands still; without one the URLs end
    // in session-1, session-2 and so on.
    const std::string url = composioMinter_ ? composioMinter_()
                                            : "https://mcp.example.invalid/session-" + std::to_string(++composioSessions_);
    return FakeResponse::json(envelope(true, nlohmann::json{{"mcpUrl", url}}.dump()));
  });
  route("POST", "/api/reader/fetch-article", [this](const RecordedRequest& request) {
    const auto body = bodyObject(request);
    // An unreadable body takes the same 404 path as an address with no article.
    const auto it = body ? readerArticles_.find(stringField(*body, "url")) : readerArticles_.end();
    if (it == readerArticles_.end()) return FakeResponse::json(R"({"error":"Couldn't fetch that page."})", 404);
    return FakeResponse::json(it->second);
  });
  route("POST", "/api/reader/analyze", [this](const RecordedRequest& request) {
    const auto body = bodyObject(request);
    // Only the presence of the keys counts; their values may be of any type, null included.
    if (!body || !body->contains("text") || !body->contains("query"))
      return FakeResponse::json(R"({"error":"text and query are required"})", 400);
    return FakeResponse::json(readerAnalysis_);
  });
}

void FakeAccountService::route(const std::string& method, const std::string& path, FakeHttpServer::Handler handler) {
  // The handler runs before the delay is looked up, so its effects, such as a spent refresh token,
  // are in place while the answer is still held back.
  server_.handle(method, path, [this, path, handler = std::move(handler)](const RecordedRequest& request) {
    return withDelay(path, handler(request));
  });
}

std::string FakeAccountService::baseURL() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

std::string FakeAccountService::unreachableBaseURL() {
  // Test servers bind port 0 and get ephemeral ports, never port 1: a connection here is refused
  // at once instead of reaching another test's server.
  return "http://127.0.0.1:1";
}

void FakeAccountService::addAccount(Account account) {
  emailByUser_[account.userId] = account.email;
  // The key is read before the assignment moves the account's contents out. An account with the
  // same e-mail is replaced.
  accountsByEmail_[account.email] = std::move(account);
}

bool FakeAccountService::verify(const std::string& email) {
  auto it = accountsByEmail_.find(email);
  if (it == accountsByEmail_.end()) return false;
  it->second.verified = true;
  return true;
}

// The user id is not checked against the accounts. On a fresh service the first pair starts with
// "kat-1-" and "krt-1-"; the counter keeps later pairs distinct.
FakeAccountService::Tokens FakeAccountService::issueSession(const std::string& userId) {
  const int n = ++counter_;
  Tokens tokens{"kat-" + std::to_string(n) + "-f1c0a9e3b7d5", "krt-" + std::to_string(n) + "-8e2d4b6a0c1f"};
  liveAccess_[tokens.accessToken] = userId;
  liveRefresh_[tokens.refreshToken] = userId;
  refreshOfAccess_[tokens.accessToken] = tokens.refreshToken;
  issued_.push_back(tokens.accessToken);
  issued_.push_back(tokens.refreshToken);
  return tokens;
}

bool FakeAccountService::isAccessTokenLive(std::string_view token) const {
  return liveAccess_.count(std::string(token)) != 0;
}

bool FakeAccountService::isRefreshTokenLive(std::string_view token) const {
  return liveRefresh_.count(std::string(token)) != 0;
}

void FakeAccountService::scriptNext(std::string method, std::string path, FakeResponse response) {
  // The delay is looked up now, so a `setDelay` made later does not reach this answer. `path` is
  // not moved, because the other argument reads it too and their order of evaluation is not fixed.
  server_.once(std::move(method), path, withDelay(path, std::move(response)));
}

void FakeAccountService::setRealtimeSecret(std::string value, std::string model, std::int64_t expiresAt) {
  // Replaces only the data of the success answer; a refusal set with `setRealtimeRefusal` still
  // wins.
  realtimeData_ = nlohmann::json{{"value", value}, {"model", model}, {"expiresAt", expiresAt}}.dump();
}

std::vector<RecordedRequest> FakeAccountService::requestsTo(std::string_view path) const {
  std::vector<RecordedRequest> matching;
  for (RecordedRequest& request : server_.requests())
    if (request.path == path) matching.push_back(std::move(request));
  return matching;
}

std::vector<std::string> FakeAccountService::issuedTokens() const { return issued_; }

std::string FakeAccountService::envelope(bool success, const std::string& dataJson,
                                         const std::optional<std::string>& error) {
  // `dataJson` goes in verbatim, while the error is dumped as a JSON string with quotes and
  // escapes: (false, "null", "not_invited") gives
  // {"success":false,"data":null,"error":"not_invited"}.
  return std::string("{\"success\":") + (success ? "true" : "false") + ",\"data\":" + dataJson +
         ",\"error\":" + (error ? nlohmann::json(*error).dump() : "null") + "}";
}

FakeResponse FakeAccountService::refusal(int status, const std::optional<std::string>& code) {
  return FakeResponse::json(envelope(false, "null", code), status);
}

FakeResponse FakeAccountService::sessionAnswer(const std::string& userId) {
  const Tokens tokens = issueSession(userId);
  nlohmann::json data{{"accessToken", tokens.accessToken}, {"refreshToken", tokens.refreshToken}, {"userId", userId}};
  if (expiresIn_) data["expiresIn"] = *expiresIn_;
  // A session issued for a user id without an account has no "email" key in its answer.
  if (auto it = emailByUser_.find(userId); it != emailByUser_.end()) data["email"] = it->second;
  return FakeResponse::json(envelope(true, data.dump()));
}

FakeResponse FakeAccountService::withDelay(const std::string& path, FakeResponse response) const {
  // A response's own delay wins over the path's, zero counting as none: with 300 ms set for the
  // path, a response of 0 ms waits 300 and one of 50 ms keeps 50.
  if (auto it = delays_.find(path); it != delays_.end() && response.delay.count() == 0) response.delay = it->second;
  return response;
}

std::optional<std::string> FakeAccountService::liveBearer(const RecordedRequest& request) const {
  const std::optional<std::string> header = request.header("Authorization");
  static constexpr std::string_view kPrefix = "Bearer ";
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test. It is case-sensitive: "bearer " does not pass.
  if (!header || header->rfind(kPrefix, 0) != 0) return std::nullopt;
  std::string token = header->substr(kPrefix.size());
  if (!isAccessTokenLive(token)) return std::nullopt;
  return token;
}

}  // namespace kestro::testing
