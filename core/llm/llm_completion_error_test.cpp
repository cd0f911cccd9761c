#include "core/llm/llm_completion_error.h"

#include "core/llm/brain_model.h"
#include "core/llm/error_snippet.h"
#include "core/text/settings_place.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace {

using E = LLMCompletionError;

TEST(LLMCompletionError, ManagedCodesReadAsTheirSentences) {
  struct Row {
    const char* code;
    const char* message;
    std::string expected;
  };
  const Row rows[] = {
      {"quota_exceeded", "",
       "You've used this month's included Kestro AI. It resets at the start of next month \u2014 not tomorrow."},
      {"quota_exceeded", "Out of credit.", "Out of credit."},
      {"provider_unavailable", "ignored", "Kestro is temporarily unavailable. Try again in a few minutes."},
      {"unauthenticated", "ignored", "Kestro session expired or invalid. Open Settings (Kestro\u2019s tray icon) and sign in again."},
      {"rate_limited", "", "Too many requests in a short window. Nothing is wrong with your plan \u2014 try again shortly."},
      {"invalid_request", "x",
       "Kestro couldn't send that to the model, so nothing ran. Try again, and if it keeps happening, quit and "
       "reopen Kestro."},
      {"session_refresh_failed", "", "Couldn\u2019t refresh your Kestro session. Try again in a moment."},
      // Codes compare exactly; an unknown code shows the server's message, tested without trimming.
      {"Unauthenticated", "", "Kestro could not reach the model."},
      {"something_new", " ", " "},
  };
  for (const Row& row : rows)
    EXPECT_EQ(E::managedAPI(row.code, row.message).errorDescription(), row.expected) << row.code;
}

TEST(LLMCompletionError, EveryCaseHasASentence) {
  const std::string body500(500, 'b');
  // The server's answer stays in the log form; the sentence names the status only.
  EXPECT_EQ(E::http(502, "  " + body500 + "\n").logDescription(),
            "HTTP 502 \u2014 server replied: " + std::string(117, 'b') + "\u2026");
  struct Refusal {
    int status;
    const char* sentence;
  };
  for (const Refusal& r : {
           Refusal{401, "The model service didn\u2019t accept Kestro\u2019s credentials (HTTP 401). Check the key or the "
                        "sign-in in Settings (Kestro\u2019s tray icon)."},
           Refusal{404, "The model service refused the request (HTTP 404)."},
           Refusal{429, "The model service is getting too many requests (HTTP 429). Try again shortly."},
           Refusal{529, "The model service is having trouble (HTTP 529). Try again in a moment."},
       }) {
    const std::string json = R"({"type":"error","error":{"type":"x","message":"raw"}})";
    EXPECT_EQ(E::http(r.status, json).errorDescription(), r.sentence);
    EXPECT_EQ(E::http(r.status, json).errorDescription().find("raw"), std::string::npos);
  }
  EXPECT_EQ(E::noAPIKey().logDescription(), E::noAPIKey().errorDescription());
  EXPECT_EQ(E::invalidURL("ftp://x").errorDescription(), "Invalid URL: ftp://x");
  EXPECT_EQ(E::decode("Message is empty.").errorDescription(), "Could not read response: Message is empty.");
  EXPECT_EQ(E::streamDropped("gone").errorDescription(), "The connection dropped mid-reply: gone");
  EXPECT_EQ(E::noAPIKey().errorDescription(),
            "Kestro needs a Brain API key to reply. Open Settings (Kestro\u2019s tray icon) \u2192 Bring your own key \u2192 paste "
            "your key \u2192 Save.");
  for (const E& e : {E::noQwenKey(), E::noKestroSession(), E::imageTooLarge(2000004),
                     E::transport(E::Transport::timedOut, "")})
    EXPECT_FALSE(e.errorDescription().empty());
  EXPECT_EQ(E::transport(E::Transport::other, "The request to h failed.").errorDescription(), "The request to h failed.");
}

// On a desktop with no tray (stock GNOME) no sentence sends the user to a tray icon: each says
// the command that opens Settings, with the program's own path where that is what starts it.
TEST(LLMCompletionError, WithoutATrayTheSentencesSayWhatOpensSettings) {
  const SettingsPlace before = settingsPlace();
  setSettingsPlace({false, "/opt/kestro/bin/kestro --settings"});
  for (const E& e : {E::managedAPI("unauthenticated", ""), E::http(401, ""), E::http(403, ""), E::noAPIKey(),
                     E::noQwenKey(), E::noKestroSession()}) {
    const std::string sentence = e.errorDescription();
    SCOPED_TRACE(sentence);
    EXPECT_EQ(sentence.find("tray"), std::string::npos);
    EXPECT_NE(sentence.find("Settings (run /opt/kestro/bin/kestro --settings)"), std::string::npos);
  }
  setSettingsPlace(before);
  EXPECT_NE(E::noKestroSession().errorDescription().find("(Kestro\u2019s tray icon)"), std::string::npos);
}

// A voice reads no address and no figure of a time-out (the panel shows them); every other
// sentence is said as it is shown.
TEST(LLMCompletionError, ATimeOutIsSaidWithoutItsAddressOrItsSeconds) {
  using E = LLMCompletionError;
  const E timedOut =
      E::transport(E::Transport::timedOut, "The request to 127.0.0.1 timed out after 120 seconds without progress.");
  EXPECT_EQ(timedOut.errorDescription(), "The request to 127.0.0.1 timed out after 120 seconds without progress.");
  EXPECT_EQ(timedOut.spokenDescription(), "The model took too long to answer.");
  EXPECT_EQ(E::transport(E::Transport::timedOut, "The answer from api.example.com took too long.").spokenDescription(),
            "The model took too long to answer.");
  for (const E& e : {E::http(404, "{}"), E::transport(E::Transport::connectionFailed, "Could not connect to h."),
                     E::managedAPI("rate_limited", ""), E::noAPIKey()})
    EXPECT_EQ(e.spokenDescription(), e.errorDescription());
}

TEST(ErrorSnippet, TrimsAndCutsAtOneHundredTwentyCharacters) {
  EXPECT_EQ(ErrorSnippet::cap(" \n\t "), "");
  const std::string exactly(120, 'x');
  EXPECT_EQ(ErrorSnippet::cap("  " + exactly + "  "), exactly);
  EXPECT_EQ(ErrorSnippet::cap(exactly + "y"), std::string(117, 'x') + "\u2026");
  // Characters are grapheme clusters: 121 flags are cut to 117 flags, never half a flag.
  std::string flags;
  for (int i = 0; i < 121; ++i) flags += "\U0001F1EB\U0001F1F7";
  std::string expected;
  for (int i = 0; i < 117; ++i) expected += "\U0001F1EB\U0001F1F7";
  EXPECT_EQ(ErrorSnippet::cap(flags), expected + "\u2026");
}

TEST(LLMCompletionError, AServersTextInAnErrorSentenceHasItsCredentialsMasked) {
  const std::string body = R"({"error":{"message":"invalid x-api-key sk-ant-api03-AbCdEf0123456789"}})";
  EXPECT_EQ(LLMCompletionError::http(401, body).logDescription(),
            R"(HTTP 401 — server replied: {"error":{"message":"invalid x-api-key [redacted]"}})");
  EXPECT_EQ(LLMCompletionError::managedAPI("rate_limited", "token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc expired")
                .errorDescription(),
            "token [redacted] expired");
  // Half a key is never left at the cut.
  const std::string longBody = std::string(110, 'x') + " sk-ant-api03-AbCdEf0123456789";
  EXPECT_EQ(ErrorSnippet::cap(longBody).find("sk-ant"), std::string::npos);
}

TEST(LLMAccessModeBlurb, NamesTheOnlyKeyThatServesAndNoDefault) {
  const std::string_view blurbText = blurb(LLMAccessMode::bringYourOwnKey);
  EXPECT_EQ(blurbText.find("OpenAI"), std::string_view::npos);
  EXPECT_EQ(blurbText.find("Default"), std::string_view::npos);
  EXPECT_NE(blurbText.find("Anthropic API key"), std::string_view::npos);
}

}  // namespace
}  // namespace kestro
