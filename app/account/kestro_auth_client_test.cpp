/*
 * Runs the auth client against a fake account service and checks both the requests it sends and
 * the errors or sessions it makes of the answers. The table tests script the next answer for a
 * path, run one operation to its end and compare the error, where an empty optional means success.
 * The rig supplies the service, the client, a clock and a device id, so expiries and headers can
 * be compared exactly. The later tests follow redirects across two servers and feed oversized or
 * costly answers while a meter watches memory and the main thread.
 */
#include "app/account/kestro_auth_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "app/account/account_service_endpoint.h"
#include "app/account/account_test_support.h"
#include "app/testing/resource_meter.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::AccountRig;
using testing::FakeAccountService;
using testing::FakeResponse;
using testing::runTask;
using Kind = KestroAuthError::Kind;

enum class Op { signIn, createAccount, refresh, signOut, resendVerification, passwordReset };

// Runs one operation and answers its error, if any.
std::optional<KestroAuthError> run(const KestroAuthClient& client, Op op, const std::string& base) {
  // Reduces a session result to its optional error, so that the two operations that answer a
  // session compare like the four that answer only an error. The session itself is dropped here;
  // ReadsTheNewSession checks its contents.
  auto session = [](AuthResult<ManagedSession> r) { return r ? std::nullopt : std::optional(r.error()); };
  switch (op) {
    case Op::signIn: return session(runTask(client.signIn("ann@example.com", "pa55 word", base)));
    case Op::createAccount: return runTask(client.createAccount("ann@example.com", "pa55 word", base));
    case Op::refresh: return session(runTask(client.refresh("rt-1", base)));
    case Op::signOut: return runTask(client.signOut("at-1", base, "local"));
    case Op::resendVerification: return runTask(client.resendVerification("ann@example.com", base));
    case Op::passwordReset: return runTask(client.requestPasswordReset("ann@example.com", base));
  }
  // Reached only by a value outside the six enumerators, since each case returns. The switch has
  // no default, so a compiler can warn when a new operation is not handled.
  return std::nullopt;
}

// The full path of each operation, spelled out here rather than taken from the client. It serves
// both as the expected path of a request and as the key under which an answer is scripted, so it
// must change together with the client's paths.
const char* pathOf(Op op) {
  switch (op) {
    case Op::signIn: return "/api/auth/sign-in";
    case Op::createAccount: return "/api/auth/sign-up";
    case Op::refresh: return "/api/auth/refresh";
    case Op::signOut: return "/api/auth/signout";
    case Op::resendVerification: return "/api/auth/resend-verification";
    case Op::passwordReset: return "/api/auth/password-reset";
  }
  // As in run(), only a value outside the enumerators gets here.
  return "";
}

TEST(KestroAuthClient, SendsEachOperationWithItsPathBodyAndHeaders) {
  AccountRig rig;
  struct Case {
    Op op;
    nlohmann::json body;
    std::optional<std::string> bearer;
    bool device;
  };
  // An empty bearer means that the Authorization header must be absent, not blank. Only sign-in
  // and sign-up carry the device id, and only sign-out carries an access token.
  const std::vector<Case> cases = {
      {Op::signIn, {{"email", "ann@example.com"}, {"password", "pa55 word"}}, {}, true},
      {Op::createAccount, {{"email", "ann@example.com"}, {"password", "pa55 word"}}, {}, true},
      {Op::refresh, {{"refreshToken", "rt-1"}}, {}, false},
      {Op::signOut, {{"scope", "local"}}, "Bearer at-1", false},
      {Op::resendVerification, {{"email", "ann@example.com"}}, {}, false},
      {Op::passwordReset, {{"email", "ann@example.com"}}, {}, false},
  };
  for (const Case& c : cases) {
    // Forgets the previous operation's request; otherwise the count of one below would fail from
    // the second row on.
    rig.service.server().clearRequests();
    run(rig.client, c.op, rig.base());
    const auto requests = rig.service.requests();
    // An assertion rather than an expectation, because the next line reads element 0.
    ASSERT_EQ(requests.size(), 1u) << pathOf(c.op);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, pathOf(c.op));
    EXPECT_EQ(request.header("Content-Type"), "application/json") << request.path;
    // Compared as parsed JSON, so the order of keys and the spacing of the body do not matter.
    EXPECT_EQ(nlohmann::json::parse(request.body), c.body) << request.path;
    // Both sides are optionals: a missing header equals an empty bearer, while a header that is
    // present but blank would fail.
    EXPECT_EQ(request.header("Authorization"), c.bearer) << request.path;
    EXPECT_EQ(request.header("X-Kestro-Device"), c.device ? std::optional(testing::kDeviceId) : std::nullopt)
        << request.path;
  }

  // Without a device id the request goes out all the same, without the header.
  KestroAuthClient anonymous(rig.http, 20s, [] { return std::optional<std::string>(); });
  rig.service.server().clearRequests();
  run(anonymous, Op::signIn, rig.base());
  ASSERT_EQ(rig.service.requests().size(), 1u);
  EXPECT_FALSE(rig.service.requests()[0].hasHeader("X-Kestro-Device"));

  // An empty bearer adds no Authorization header.
  rig.service.server().clearRequests();
  // Sign-out is the one operation with a bearer, so it is the one that can show this. The request
  // is still sent; at(0) would throw if it were not.
  runTask(rig.client.signOut("", rig.base(), "local"));
  EXPECT_FALSE(rig.service.requests().at(0).hasHeader("Authorization"));
}

TEST(KestroAuthClient, JoinsTheBaseAddressAndThePath) {
  AccountRig rig;
  // The address has spaces in front and a slash, a space and a line break behind. The outer
  // whitespace has to go before the slash can be seen as the last character; the joined path then
  // has a single slash.
  runTask(rig.client.refresh("rt-1", "  " + rig.base() + "/ \n"));
  ASSERT_EQ(rig.service.requests().size(), 1u);
  EXPECT_EQ(rig.service.requests()[0].path, "/api/auth/refresh");
  // Only one trailing slash goes (Qt's transport then collapses the pair on the wire).
  EXPECT_EQ(accountServiceEndpoint("https://kestro.app//", "/api/auth/refresh")->toString(),
            "https://kestro.app//api/auth/refresh");
  // Plain http is accepted for this machine, by name and as an IPv6 address, and the port and the
  // brackets survive the joining.
  EXPECT_EQ(accountServiceEndpoint("http://localhost:3000/", "/api/usage")->toString(),
            "http://localhost:3000/api/usage");
  EXPECT_EQ(accountServiceEndpoint("http://[::1]:3000", "/api/usage")->toString(), "http://[::1]:3000/api/usage");

  // Not an address, or plain http to another machine: refused before anything is sent.
  for (const std::string base : {"not a url", "", "kestro.app", "ftp://kestro.app", "http://kestro.example.com"}) {
    // Sign-in sends a password and password reset only an e-mail address, yet both are refused, so
    // the check of the address does not depend on what the body holds.
    EXPECT_EQ(run(rig.client, Op::signIn, base), KestroAuthError::of(Kind::invalidRequest)) << base;
    EXPECT_EQ(run(rig.client, Op::passwordReset, base), KestroAuthError::of(Kind::invalidRequest)) << base;
  }
  // Still the one request of the refresh above: the ten refused calls, five addresses with two
  // operations each, sent nothing.
  EXPECT_EQ(rig.service.requests().size(), 1u);
}

TEST(KestroAuthClient, MapsEveryKindOfAnswer) {
  AccountRig rig;
  // Builds a JSON answer whose Retry-After is passed on as raw text, so the rows can also send
  // values that are no valid number of seconds.
  const auto json = [](std::string body, int status, std::optional<std::string> retryAfter = {}) {
    FakeResponse response = FakeResponse::json(std::move(body), status);
    if (retryAfter) response.headers.emplace_back("Retry-After", *retryAfter);
    return response;
  };
  // A bare status without a body: there is no envelope to read, so only the status and the
  // operation can decide the error.
  const auto empty = [](int status) {
    FakeResponse response = FakeResponse::text("", status);
    return response;
  };
  struct Case {
    const char* name;
    Op op;
    FakeResponse answer;
    std::optional<KestroAuthError> expected;
  };
  const std::string portal = "<html><body>Sign in to the hotel Wi-Fi</body></html>";
  // Retry-After counts only with status 429: 30 and 120 are kept, 0 and -30 are raised to 1, " 45
  // " is trimmed to 45, and a date gives the default of 60. With status 200 the header's 300 is
  // ignored and the code gives 60. Codes match exactly, so RATE_LIMITED in capitals is unknown and
  // the 403 decides. A 401 without an envelope depends on the operation: wrong credentials on
  // sign-in, an expired session on refresh and sign-out, an unavailable provider on sign-up.
  const std::vector<Case> cases = {
      {"ack, success false, rate_limited, no Retry-After", Op::resendVerification,
       json(R"({"success":false,"error":"rate_limited"})", 200), KestroAuthError::rateLimited(60)},
      {"ack, success false, no code", Op::passwordReset, json(R"({"success":false})", 200),
       KestroAuthError::of(Kind::providerUnavailable)},
      {"429 with Retry-After 30", Op::passwordReset, json("", 429, "30"), KestroAuthError::rateLimited(30)},
      {"429 with Retry-After 120", Op::signIn, json("{}", 429, "120"), KestroAuthError::rateLimited(120)},
      {"429 with Retry-After 0", Op::signIn, json("{}", 429, "0"), KestroAuthError::rateLimited(1)},
      {"429 with Retry-After -30", Op::signIn, json("{}", 429, "-30"), KestroAuthError::rateLimited(1)},
      {"429 with an HTTP date", Op::signIn, json("{}", 429, "Wed, 21 Oct 2026 07:28:00 GMT"),
       KestroAuthError::rateLimited(60)},
      {"429 with spaces around 45", Op::signIn, json("{}", 429, " 45 "), KestroAuthError::rateLimited(45)},
      {"401 without envelope on sign-in", Op::signIn, empty(401), KestroAuthError::of(Kind::invalidCredentials)},
      {"401 without envelope on refresh", Op::refresh, empty(401), KestroAuthError::of(Kind::sessionExpired)},
      {"401 without envelope on signout", Op::signOut, empty(401), KestroAuthError::of(Kind::sessionExpired)},
      {"401 without envelope on sign-up", Op::createAccount, empty(401),
       KestroAuthError::of(Kind::providerUnavailable)},
      {"403 with a known code", Op::signIn, json(R"({"success":false,"error":"email_not_supported"})", 403),
       KestroAuthError::of(Kind::emailNotSupported)},
      {"403 with a code in capitals", Op::signIn, json(R"({"success":false,"error":"RATE_LIMITED"})", 403),
       KestroAuthError::of(Kind::notInvited)},
      {"410", Op::signIn, empty(410), KestroAuthError::of(Kind::passwordRequired)},
      {"500 with HTML", Op::signIn, FakeResponse::text(portal, 500, "text/html"),
       KestroAuthError::of(Kind::providerUnavailable)},
      {"sign-in 200, success false, rate_limited, Retry-After ignored", Op::signIn,
       json(R"({"success":false,"error":"rate_limited"})", 200, "300"), KestroAuthError::rateLimited(60)},
      {"sign-in 200, success false, invalid_credentials", Op::signIn,
       json(R"({"success":false,"error":"invalid_credentials"})", 200), KestroAuthError::of(Kind::invalidCredentials)},
      {"sign-in 200, success false, no code", Op::signIn, json(R"({"success":false})", 200),
       KestroAuthError::of(Kind::providerUnavailable)},
      {"sign-in 200, data null", Op::signIn, json(R"({"success":true,"data":null})", 200),
       KestroAuthError::of(Kind::providerUnavailable)},
      {"sign-in 200, data without refreshToken", Op::signIn,
       json(R"({"success":true,"data":{"accessToken":"a","userId":"u"}})", 200), KestroAuthError::of(Kind::decode)},
      {"refresh 200, data without userId", Op::refresh,
       json(R"({"success":true,"data":{"accessToken":"a","refreshToken":"r"}})", 200),
       KestroAuthError::of(Kind::decode)},
      {"sign-in 200, a page that is not the envelope", Op::signIn, FakeResponse::text(portal, 200, "text/html"),
       KestroAuthError::of(Kind::decode)},
      {"sign-in 200, empty", Op::signIn, empty(200), KestroAuthError::of(Kind::decode)},
      {"refresh 200, empty", Op::refresh, empty(200), KestroAuthError::of(Kind::decode)},
      {"signout 204", Op::signOut, empty(204), std::nullopt},
      {"sign-up 200, empty", Op::createAccount, empty(200), std::nullopt},
      {"resend 200, empty", Op::resendVerification, empty(200), std::nullopt},
      {"password reset 200, empty", Op::passwordReset, empty(200), std::nullopt},
      {"sign-up 200, success true", Op::createAccount, json(R"({"success":true,"data":null,"error":null})", 200),
       std::nullopt},
      // A captive portal's page is not the service saying "account created" or "e-mail sent".
      {"sign-up 200, a portal page", Op::createAccount, FakeResponse::text(portal, 200, "text/html"),
       KestroAuthError::of(Kind::decode)},
      {"password reset 200, plain text", Op::passwordReset, FakeResponse::text("OK"),
       KestroAuthError::of(Kind::decode)},
      // A "data" object that is not a session makes the envelope unreadable: its code does not
      // count, and the status decides.
      {"resend 200, success false with empty data", Op::resendVerification,
       json(R"({"success":false,"data":{},"error":"not_invited"})", 200), KestroAuthError::of(Kind::providerUnavailable)},
  };
  // All rows share one rig, so each run has to use up the answer scripted just before it; one left
  // over could reach a later row with the same path.
  for (const Case& c : cases) {
    rig.service.scriptNext("POST", pathOf(c.op), c.answer);
    EXPECT_EQ(run(rig.client, c.op, rig.base()), c.expected) << c.name;
  }

  // No server answers at this address, so there is no status to map. Only the kind and the
  // presence of a description are checked, because the wording comes from the transport.
  const std::optional<KestroAuthError> down = run(rig.client, Op::signIn, FakeAccountService::unreachableBaseURL());
  ASSERT_TRUE(down);
  EXPECT_EQ(down->kind, Kind::network);
  EXPECT_FALSE(down->networkDescription.empty());
}

// Each body carries the code rate_limited. If the envelope is readable, the result is 60 seconds
// under both statuses; if not, 500 gives providerUnavailable and 403 gives notInvited. Using two
// statuses shows that the fallback really comes from the status.
TEST(KestroAuthClient, AnEnvelopeWhoseDataIsNoSessionIsUnreadableAndTheStatusDecides) {
  AccountRig rig;
  // The three required keys without the surrounding braces, so that a row can append further keys.
  const std::string session = R"("accessToken":"a","refreshToken":"r","userId":"u")";
  struct Row {
    const char* name;
    std::string data;
    bool readable;
  };
  // One wrong type is enough to spoil the envelope, even in a key that may be missing: "3600" as a
  // string is not accepted for expiresIn. Unknown keys and a null e-mail do no harm, and null data
  // counts as no data rather than as a broken session.
  const std::vector<Row> rows = {
      {"missing key", R"({"accessToken":"a","refreshToken":"r"})", false},
      {"wrong type", R"({"accessToken":"a","refreshToken":"r","userId":7})", false},
      {"wrong type of an optional key", "{" + session + R"(,"expiresIn":"3600"})", false},
      {"extra keys", "{" + session + R"(,"plan":"pro","email":null})", true},
      {"null data", "null", true},
  };
  for (const Row& row : rows) {
    for (const auto& [status, byStatus] : {std::pair{500, Kind::providerUnavailable}, std::pair{403, Kind::notInvited}}) {
      // Joined as text because the row's data is raw JSON; the last row gives
      // {"success":false,"error":"rate_limited","data":null}.
      const std::string body = R"({"success":false,"error":"rate_limited","data":)" + row.data + "}";
      rig.service.scriptNext("POST", "/api/auth/sign-in", FakeResponse::json(body, status));
      const auto expected = row.readable ? KestroAuthError::rateLimited(60) : KestroAuthError::of(byStatus);
      EXPECT_EQ(run(rig.client, Op::signIn, rig.base()), expected) << row.name << ", status " << status;
    }
  }
}

TEST(KestroAuthClient, ReadsTheNewSession) {
  AccountRig rig;
  // Wraps the given data in a success envelope, scripts it for the next sign-in and returns the
  // whole result, so that the session's fields can be compared.
  const auto answer = [&](const std::string& data) {
    rig.service.scriptNext("POST", "/api/auth/sign-in", FakeResponse::json(FakeAccountService::envelope(true, data)));
    return runTask(rig.client.signIn("ann@example.com", "pw", rig.base()));
  };
  // Taken before the call, so the exact comparison below holds only while the rig's clock stands
  // still and the client reads that same clock.
  const auto expiry = rig.clock.now() + 3600s;
  // The token keeps its spaces and the e-mail its capitals: the client hands on what the service
  // sent without trimming or folding it.
  EXPECT_EQ(
      answer(R"({"accessToken":" at ","refreshToken":"rt","userId":"u1","email":"Ann@Example.com","expiresIn":3600})")
          .value(),
      (ManagedSession{" at ", "rt", "u1", "Ann@Example.com", expiry}));
  // A lifetime of zero, below zero, null or left out gives a session without an expiry, not one
  // that has already expired.
  for (const char* lifetime : {R"(,"expiresIn":0)", R"(,"expiresIn":-5)", R"(,"expiresIn":null)", ""}) {
    const auto session =
        answer(std::string(R"({"accessToken":"at","refreshToken":"rt","userId":"u1")") + lifetime + "}");
    ASSERT_TRUE(session) << lifetime;
    EXPECT_EQ(session->expiresAt, std::nullopt) << lifetime;
    EXPECT_EQ(session->email, std::nullopt) << lifetime;
  }

  // The fake's own sign-in, end to end.
  rig.service.addAccount({"ann@example.com", "pw", "u1"});
  // Nothing is scripted from here on: the fake checks the password itself and issues the token,
  // which is why it can say whether the token is live.
  const auto signedIn = runTask(rig.client.signIn("ann@example.com", "pw", rig.base()));
  ASSERT_TRUE(signedIn);
  EXPECT_TRUE(rig.service.isAccessTokenLive(signedIn->accessToken));
  EXPECT_EQ(signedIn->email, "ann@example.com");
  EXPECT_EQ(runTask(rig.client.signIn("ann@example.com", "wrong", rig.base())).error(),
            KestroAuthError::of(Kind::invalidCredentials));
}

// The device id goes with sign-in to Kestro's own service only: kept on a redirect within its
// origin, dropped on one to another origin, and not brought back when a later hop returns.
TEST(KestroAuthClient, TheDeviceIdStaysWithKestrosOwnOrigin) {
  // The hops are own /sign-in, own /moved, elsewhere /away and own /back, so the own server sees
  // three requests and the other one. The 307 keeps the method, so /moved is registered for POST;
  // after the 303 the client goes on with GET, so /away and /back are registered for GET.
  AccountRig rig;
  testing::FakeHttpServer elsewhere;
  testing::FakeHttpServer& own = rig.service.server();
  own.once("POST", "/api/auth/sign-in", FakeResponse::redirect(rig.base() + "/api/auth/moved", 307));
  own.on("POST", "/api/auth/moved", FakeResponse::redirect(elsewhere.url("/away").toString().toStdString(), 303));
  elsewhere.on("GET", "/away", FakeResponse::redirect(rig.base() + "/api/auth/back", 302));
  own.on("GET", "/api/auth/back", FakeResponse::json(R"({"success":false,"error":"invalid_credentials"})", 401));
  // The outcome is ignored, because only the headers of the recorded requests matter here.
  run(rig.client, Op::signIn, rig.base());
  const auto requests = own.requests();
  ASSERT_EQ(requests.size(), 3u);
  ASSERT_EQ(elsewhere.requestCount(), 1u);
  EXPECT_EQ(requests[1].header("X-Kestro-Device"), std::optional(testing::kDeviceId)) << "within the origin";
  EXPECT_FALSE(elsewhere.requests()[0].hasHeader("X-Kestro-Device"));
  // The last hop goes to the origin the chain began at, so comparing just the target with the
  // first address would wrongly send the id again; the client has to remember that it left.
  EXPECT_FALSE(requests[2].hasHeader("X-Kestro-Device")) << "back from another origin";
}

// A server that answers sign-in with far more than any session: the client stops reading at the
// limit and reports an unreadable reply; memory stays near where it was and the main thread
// keeps turning.
TEST(KestroAuthClient, AnAnswerFarTooLargeIsUnreadableAndCostsLittle) {
  struct Case {
    const char* name;
    FakeResponse answer;
  };
  const std::string start = R"({"success":true,"data":{"accessToken":")";
  // A declared length can be judged before the body is read, but the chunked and the endless body
  // can only be stopped by counting while reading. Each starts like a genuine session answer, and
  // 100 << 20 is 104,857,600 bytes.
  const std::vector<Case> cases = {
      {"100 MB with its length", FakeResponse::generatedBody(start, std::uint64_t{100} << 20)},
      {"100 MB in chunks", FakeResponse::generatedBody(start, std::uint64_t{100} << 20, false)},
      {"without end", FakeResponse::generatedBody(start, std::nullopt)},
  };
  for (const Case& c : cases) {
    AccountRig rig;
    rig.service.scriptNext("POST", "/api/auth/sign-in", c.answer);
    // Created after the rig and the script, so that their set-up does not count towards the
    // measured memory and stalls.
    testing::ResourceMeter meter;
    const auto session = runTask(rig.client.signIn("ann@example.com", "pw", rig.base()));
    ASSERT_FALSE(session) << c.name;
    EXPECT_EQ(session.error(), KestroAuthError::of(Kind::decode)) << c.name;
    EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound)) << c.name;
    EXPECT_LT(meter.longestStall(), testing::kHostileStallBound) << c.name;
  }
}

// An answer within the limit that is costly to read (a million tiny values, parsed and
// freed several times over) is read away from the main thread, which keeps turning. Its memory
// is what parsing it costs, not bounded here. A sanitized build, which checks every access of
// the parse, reads a quarter of it: still seconds of work, but within the task's wait on a busy
// machine.
TEST(KestroAuthClient, ACostlyAnswerWithinTheLimitIsReadOffTheMainThread) {
  // 2 << 20 is 2,097,152 bytes, and at two bytes for each "1," that makes about 1,048,576 numbers;
  // the sanitized build takes 524,288 bytes and about 262,144 numbers.
  const std::size_t answerBytes = testing::kSanitizerAllocator ? (512u << 10) : (2u << 20);
  std::string numbers = R"({"success":true,"data":{"accessToken":[)";
  while (numbers.size() < answerBytes) numbers += "1,";
  // The last 1 has no comma after it, so the text is valid JSON. It is refused because accessToken
  // is an array and not a string, which is known only once the text has been parsed.
  numbers += "1]}}";
  AccountRig rig;
  rig.service.scriptNext("POST", "/api/auth/sign-in", FakeResponse::json(numbers));
  testing::ResourceMeter meter;
  const auto session = runTask(rig.client.signIn("ann@example.com", "pw", rig.base()));
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), KestroAuthError::of(Kind::decode));
  // A parse on the main thread would show up here as one long stall.
  EXPECT_LT(meter.longestStall(), testing::kHostileStallBound);
}

}  // namespace
}  // namespace kestro
