// No password, access token or refresh token may reach a log line, a diagnostic line or any file
// of the support folder, whatever the account code goes through.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/account/account_test_support.h"
#include "app/account/managed_realtime_voice.h"
#include "app/account/managed_usage_client.h"
#include "app/account/managed_voice_usage.h"
#include "core/shell/support_folder.h"
#include "core/fs/atomic_file.h"

namespace kestro {
namespace {

using testing::AccountRig;
using testing::FakeAccountService;
using testing::FakeResponse;
using testing::runTask;

// Joins the contents of the regular files at any depth below `root` into one string, so a single
// search covers them, and appends their bare names to `names`.
std::string everyFileUnder(const std::filesystem::path& root, std::vector<std::string>& names) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    names.push_back(entry.path().filename().string());
    all += fs::readFile(entry.path()).value_or("");
  }
  return all;
}

// Takes the account code through success, refusal and an unreachable service while output is
// captured, then searches the output and the stored files for each secret.
TEST(AccountSecretHygiene, NoCredentialReachesALogLineOrAFile) {
  AccountRig rig;
  // The final scan reads rig.home, so it covers what the account code stores only if the support
  // folder is that directory.
  ASSERT_EQ(supportFolder(), rig.home.path());
  const std::string password = "hunter2-Pa55word!";
  rig.service.addAccount({"ann@example.com", password, "u1"});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();

  // The small clients print to standard output here, as in the application.
  AccountServiceContext context = rig.context();
  context.diagnostic = {};
  const auto down = FakeAccountService::unreachableBaseURL();

  // The mistyped password contains the real one, so the search for `password` finds a leak of
  // either.
  EXPECT_FALSE(runTask(rig.client.signIn("ann@example.com", password + "x", rig.base())));
  const auto signedIn = runTask(rig.client.signIn("ann@example.com", password, rig.base()));
  ASSERT_TRUE(signedIn);
  ASSERT_FALSE(rig.store.save(*signedIn));
  // This renewal issues the second pair of tokens counted below.
  ASSERT_TRUE(runTask(rig.store.refreshIfNeeded(rig.base(), rig.client, true)).ok());
  // A network failure leaves the session stored, which the bearer read below depends on.
  EXPECT_TRUE(
      runTask(rig.store.refreshIfNeeded(down, rig.client, true)).error().isAuth(KestroAuthError::Kind::network));
  EXPECT_EQ(runTask(ManagedRealtimeVoice(context).mintClientSecret()).kind, MintOutcome::Kind::secret);
  const std::string bearer = *rig.store.bearerAccessToken();
  // The error body repeats the live token, so a client that logged the body along with the status
  // would fail the search.
  rig.service.scriptNext("GET", "/api/usage", FakeResponse::text("echo: Authorization: Bearer " + bearer, 502));
  EXPECT_FALSE(runTask(ManagedUsageClient(context).fetchDecoded()).ok());
  rig.service.scriptNext("POST", "/api/voice/realtime/usage", FakeResponse::json("{}", 500));
  runTask(ManagedVoiceUsage(context).report(0.5));
  // Contexts made from here on lead to the unreachable address, while rig.base() still reaches the
  // service for the last sign-out.
  rig.address = down;
  runTask(ManagedVoiceUsage(rig.context()).report(0.5));
  EXPECT_FALSE(runTask(ManagedUsageClient(rig.context()).fetchDecoded()).ok());
  // signOut returns an error or nothing, so this expects an error. It runs before the sign-out
  // that succeeds, while the session is still live.
  EXPECT_FALSE(runTask(rig.client.signOut(bearer, down, "local")) == std::nullopt);
  EXPECT_EQ(runTask(rig.client.signOut(bearer, rig.base(), "local")), std::nullopt);
  // The revoked session's refresh is rejected and the session removed.
  EXPECT_EQ(runTask(rig.store.refreshIfNeeded(rig.base(), rig.client, true)).error().kind,
            SessionStoreError::Kind::auth);
  // Pending events run before the capture ends, so what they print or store is searched too.
  testing::drainEvents();

  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> files;
  const std::string stored = everyFileUnder(rig.home.path(), files);
  // These expected lines prove that the failures were logged and captured; otherwise empty output
  // would pass the search.
  EXPECT_NE(out.find("Managed usage: HTTP 502"), std::string::npos) << out;
  EXPECT_NE(out.find("VoiceUsage: report returned HTTP 500."), std::string::npos) << out;
  EXPECT_NE(std::find(files.begin(), files.end(), "defaults.json"), files.end());  // the sign-in hint

  std::vector<std::string> secrets = rig.service.issuedTokens();
  secrets.push_back(password);
  secrets.push_back("ek_test_secret");  // the minted realtime secret
  // Guards against a short list that would pass unnoticed: 2 sessions with 2 tokens make 4, plus 2
  // more is 6.
  ASSERT_EQ(secrets.size(), 6u);        // two sessions' tokens, the password, the secret
  for (const std::string& secret : secrets) {
    EXPECT_EQ(out.find(secret), std::string::npos) << "standard output holds " << secret;
    EXPECT_EQ(err.find(secret), std::string::npos) << "standard error holds " << secret;
    EXPECT_EQ(stored.find(secret), std::string::npos) << "the support folder holds " << secret;
  }
}

}  // namespace
}  // namespace kestro
