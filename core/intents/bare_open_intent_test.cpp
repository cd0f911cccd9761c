#include "core/intents/bare_open_intent.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using BareOpenIntent::AppTarget;
using BareOpenIntent::Target;
using BareOpenIntent::UrlTarget;

TEST(BareOpenIntent, ReadsSitesAndApplications) {
  const std::pair<const char*, std::optional<Target>> cases[] = {
      {"Open Gmail.", Target{UrlTarget{"https://mail.google.com/", "Gmail"}}},
      {"Open Notion. If found, open the roadmap.", Target{UrlTarget{"https://www.notion.so/", "Notion"}}},
      {"Open Gmail. The user did not specify which account.",
       Target{UrlTarget{"https://mail.google.com/", "Gmail"}}},
      {"Open Notion. Then summarise it.", std::nullopt},
      {"open visual studio code", Target{AppTarget{"Visual Studio Code"}}},
      {"launch spotify please", Target{AppTarget{"Spotify"}}},
      {"Hey Kestro, can you open up the calendar app for me real quick?",
       Target{UrlTarget{"https://calendar.google.com/", "Google Calendar"}}},
      {"The user wants to open a new Google Doc", Target{UrlTarget{"https://docs.new/", "a new Google Doc"}}},
      {"go to x \u2014 now", Target{UrlTarget{"https://x.com/", "X"}}},
      {"open mail and notes", std::nullopt},  // clause veto
      {"open", std::nullopt},                 // nothing after the verb
      {"open the big red shiny thing", std::nullopt},  // four words left
      {"find my keys", std::nullopt},                  // no open verb
      {"", std::nullopt},
  };
  for (const auto& [task, expected] : cases) {
    SCOPED_TRACE(task);
    EXPECT_EQ(BareOpenIntent::target(task), expected);
  }
}

TEST(BareOpenIntent, RefusesLongRequests) {
  // Lead-ins would come off, but the words are counted first.
  std::string fourteen = "open notes";
  for (int i = 0; i < 12; ++i) fourteen = "please " + fourteen;
  EXPECT_EQ(BareOpenIntent::bareTarget(fourteen), Target{AppTarget{"Notes"}});
  EXPECT_EQ(BareOpenIntent::bareTarget("please " + fourteen), std::nullopt);
}

}  // namespace
}  // namespace kestro
