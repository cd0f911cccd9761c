#pragma once
// A fake of the managed account service on 127.0.0.1 (plain http, which the clients accept for
// this machine only), built on FakeHttpServer. It speaks the service's wire format: the auth
// endpoints, the realtime client secret, the usage meters and the voice spend report, each
// answering in the envelope {"success","data","error"} with the documented codes and statuses.
//
//   FakeAccountService service;
//   service.addAccount({.email = "ann@example.com", .password = "pw", .userId = "u1"});
//   auto tokens = service.issueSession("u1");              // start a test signed in
//   service.setDelay("/api/auth/refresh", 300ms);          // keep a refresh on the wire
//   service.scriptNext("POST", "/api/auth/refresh", FakeResponse::json(..., 401));
//   client.signIn("ann@example.com", "pw", service.baseURL());
//   service.requestsTo("/api/auth/sign-in").at(0).header("X-Kestro-Device");
//
// Built-in behaviour (after any scripted answer for the route):
// - sign-in: a known, verified, invited account with its password gets a new session (access
//   token, refresh token, "expiresIn" when set, "userId", "email"); a wrong password or unknown
//   e-mail 401 "invalid_credentials"; unverified 403 "email_not_verified"; not invited 403
//   "not_invited".
// - sign-up: creates an unverified account when the e-mail is new (verify() opens its link);
//   always 200 success.
// - refresh: a live refresh token gets a new session; with rotation (the default) the used
//   refresh token is spent. An unknown or spent token: 401 "session_expired".
// - signout: a live bearer token is revoked with its refresh token; 200 success. Otherwise 401
//   "session_expired".
// - resend-verification, password-reset: 200 success.
// - realtime secret, usage, voice usage: a live bearer token gets the configured answer; 401
//   "unauthenticated" otherwise. Voice usage reports are recorded.
// - connected apps: GET /api/composio/toolkits answers {"toolkits": rows}; POST
//   /api/composio/session answers {"mcpUrl": the minter's next URL}; both need a live bearer
//   token (401 "unauthenticated" otherwise).
// - reader (no bearer token, bare records, no envelope): POST /api/reader/fetch-article answers
//   the article set for the body's "url" (404 {"error":"Couldn't fetch that page."} for any other
//   address); POST /api/reader/analyze answers the analysis set with setReaderAnalysis (by
//   default no phrases and the summary "No analysis configured.").
//
// Every request is recorded. Main thread, like FakeHttpServer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/fake_http_server.h"

namespace kestro::testing {

class FakeAccountService {
 public:
  struct Account {
    std::string email;
    std::string password;
    std::string userId;
    bool verified = true;
    bool invited = true;
  };
  struct Tokens {
    std::string accessToken;
    std::string refreshToken;
  };

  FakeAccountService();
  FakeAccountService(const FakeAccountService&) = delete;
  FakeAccountService& operator=(const FakeAccountService&) = delete;

  // "http://127.0.0.1:<port>" (no trailing slash).
  std::string baseURL() const;
  FakeHttpServer& server() { return server_; }
  // A loopback address nobody listens on: the service is down.
  static std::string unreachableBaseURL();

  // ---- Accounts and sessions
  void addAccount(Account account);
  // The e-mailed verification link, opened: the account may sign in from now on. False when no
  // account has that address.
  bool verify(const std::string& email);
  // A new session for the account's user, as a sign-in would make it.
  Tokens issueSession(const std::string& userId);
  bool isAccessTokenLive(std::string_view token) const;
  bool isRefreshTokenLive(std::string_view token) const;
  // "expiresIn" of new sessions; absent leaves the key out. Default 3600.
  void setExpiresIn(std::optional<std::int64_t> seconds) { expiresIn_ = seconds; }
  // Default true: a refresh spends the refresh token it used.
  void setRotatesRefreshTokens(bool rotates) { rotates_ = rotates; }

  // ---- Scripting
  // Waits this long before answering every request for `path`.
  void setDelay(const std::string& path, std::chrono::milliseconds delay) { delays_[path] = delay; }
  // Answers the next request for the route with `response` instead of the built-in behaviour.
  void scriptNext(std::string method, std::string path, FakeResponse response);

  // ---- Managed endpoints
  void setRealtimeSecret(std::string value, std::string model, std::int64_t expiresAt);
  // Every realtime secret asked for from now on is refused with this status and code (a month's
  // voice used up, a voice not for this account), until called with none.
  void setRealtimeRefusal(std::optional<std::pair<int, std::string>> refusal) { realtimeRefusal_ = std::move(refusal); }
  // The "data" object of the usage answer, as JSON text.
  void setUsageData(std::string dataJson) { usageData_ = std::move(dataJson); }
  const std::vector<std::int64_t>& reportedUsdMicros() const { return reportedUsdMicros_; }
  // The toolkit rows of /api/composio/toolkits, as a JSON array text.
  void setComposioToolkits(std::string rowsJson) { composioToolkits_ = std::move(rowsJson); }
  // Where /api/composio/session mints its sessions (FakeIntegrationService::mintSessionURL).
  void setComposioSessionMinter(std::function<std::string()> minter) { composioMinter_ = std::move(minter); }

  // ---- Reader
  // The article JSON fetch-article answers for that address.
  void setReaderArticle(std::string url, std::string articleJson) { readerArticles_[std::move(url)] = std::move(articleJson); }
  void setReaderAnalysis(std::string analysisJson) { readerAnalysis_ = std::move(analysisJson); }

  // ---- Records
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> requestsTo(std::string_view path) const;
  std::size_t requestCount(std::string_view path) const { return requestsTo(path).size(); }
  // Every token this service handed out, live or not.
  std::vector<std::string> issuedTokens() const;

  // ---- Wire texts, as the service writes them
  // {"success":<success>,"data":<dataJson>,"error":<"code" or null>}
  static std::string envelope(bool success, const std::string& dataJson = "null",
                              const std::optional<std::string>& error = std::nullopt);
  static FakeResponse refusal(int status, const std::optional<std::string>& code);

 private:
  FakeResponse sessionAnswer(const std::string& userId);
  FakeResponse withDelay(const std::string& path, FakeResponse response) const;
  std::optional<std::string> liveBearer(const RecordedRequest& request) const;
  void route(const std::string& method, const std::string& path, FakeHttpServer::Handler handler);

  FakeHttpServer server_;
  std::map<std::string, Account> accountsByEmail_;
  std::map<std::string, std::string> emailByUser_;
  std::map<std::string, std::string> liveAccess_;   // access token -> user id
  std::map<std::string, std::string> liveRefresh_;  // refresh token -> user id
  std::map<std::string, std::string> refreshOfAccess_;
  std::vector<std::string> issued_;
  std::optional<std::int64_t> expiresIn_ = 3600;
  bool rotates_ = true;
  int counter_ = 0;
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::string realtimeData_ = R"({"value":"ek_test_secret","model":"gpt-realtime","expiresAt":1800000600})";
  std::optional<std::pair<int, std::string>> realtimeRefusal_;
  std::string usageData_ = R"({"allowanceUsedUsd":1.25,"allowanceCapUsd":10,"jobsUsed":3,"jobsCap":50,)"
                           R"("resetsAt":"2026-07-01T00:00:00.000Z"})";
  std::vector<std::int64_t> reportedUsdMicros_;
  std::string composioToolkits_ = "[]";
  std::function<std::string()> composioMinter_;
  int composioSessions_ = 0;
  std::map<std::string, std::string> readerArticles_;
  std::string readerAnalysis_ = R"({"exactMatches":[],"relatedConcepts":[],"searchSummary":"No analysis configured."})";
};

}  // namespace kestro::testing
