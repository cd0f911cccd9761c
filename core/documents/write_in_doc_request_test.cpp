#include <gtest/gtest.h>

#include "core/documents/write_in_doc_request.h"

namespace kestro {
namespace {

using Args = std::map<std::string, std::string>;
using Target = WriteInDocRequest::Target;

std::optional<WriteInDocRequest> parse(Args args, std::optional<std::string_view> user = {}) {
  return WriteInDocRequest::parse(args, user);
}

TEST(WriteInDocRequest, TheFirstPresentBriefKeyDecides) {
  EXPECT_FALSE(parse({}));
  EXPECT_FALSE(parse({{"brief", " \n "}}));
  EXPECT_FALSE(parse({{"brief", ""}, {"text", "an essay"}}));
  auto fromTopic = parse({{"topic", "  tides\n"}});
  ASSERT_TRUE(fromTopic);
  EXPECT_EQ(fromTopic->brief, "tides");
  EXPECT_EQ(*parse({{"brief", "tides"}}),
            (WriteInDocRequest{"tides", Target::newDocument, {}, {}, {}, false, false}));
}

TEST(WriteInDocRequest, TargetFromTheArgumentThenTheUsersWords) {
  struct Case {
    Args args;
    std::optional<std::string_view> user;
    Target expected;
  } cases[] = {
      {{{"brief", "x"}, {"target", "current"}}, {}, Target::current},
      {{{"brief", "x"}, {"target", "the open one"}}, {}, Target::current},
      {{{"brief", "x"}, {"target", "THIS doc"}}, {}, Target::current},
      {{{"brief", "x"}, {"target", "existing tab"}}, {}, Target::current},
      {{{"brief", "x"}, {"target", "new or current"}}, {}, Target::current},
      {{{"brief", "x"}, {"target", "a brand new doc"}}, {}, Target::newDocument},
      {{{"brief", "write in this doc"}, {"target", "new"}}, {}, Target::newDocument},
      {{{"brief", "write my intro in this doc"}}, {}, Target::current},
      {{{"brief", "write an essay on tides"}}, "put it in here", Target::current},
      {{{"brief", "write an essay on tides"}}, {}, Target::newDocument},
      {{{"brief", "write an essay on tides"}, {"target", "somewhere"}}, {}, Target::newDocument},
  };
  for (const auto& c : cases) {
    auto request = parse(c.args, c.user);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target, c.expected) << c.args.at("brief") << " / " << c.args.count("target");
  }
}

TEST(WriteInDocRequest, MinutesFromTheArgumentElseTheSpokenDuration) {
  struct Case {
    std::optional<std::string> minutes;
    std::string brief;
    std::optional<std::string_view> user;
    std::optional<double> expected;
  } cases[] = {
      {"45", "x", {}, 45},
      {"45 min", "x", {}, 45},
      {"1.5 hours", "x", {}, 90},
      {"3 hours", "x", {}, 180},
      {"0.5", "x", {}, 1},
      {"0", "x", {}, std::nullopt},
      {"-5", "x", {}, std::nullopt},
      {"soon", "x", {}, std::nullopt},
      {"about 30", "write for half an hour", {}, 30},
      {"about 30", "an essay", "for 2 hours", 120},
      {std::nullopt, "an essay", "for half an hour", 30},
      {"1e400", "x", {}, 180},
  };
  for (const auto& c : cases) {
    Args args{{"brief", c.brief}};
    if (c.minutes) args["minutes"] = *c.minutes;
    auto request = parse(args, c.user);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->minutes, c.expected) << c.minutes.value_or("(none)") << " / " << c.brief;
  }
}

TEST(WriteInDocRequest, WordsTruncateAndClamp) {
  struct Case {
    std::string words;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"800", 800},   {"800 words", 800}, {"800.9", 800},         {"20", 50},
      {"10000", 6000}, {"1e3", 1000},     {"about 800", std::nullopt}, {"1e30", 6000},
      {"1e400", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x20", std::nullopt},
  };
  for (const auto& c : cases) {
    auto request = parse({{"brief", "x"}, {"words", c.words}});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->words, c.expected) << c.words;
  }
  // Length is never read from the user's words.
  EXPECT_FALSE(parse({{"brief", "write 800 words"}}, "about 800 words")->words);
}

TEST(WriteInDocRequest, YesNoArgumentsAndTheTitle) {
  for (const char* yes : {"1", "Yes", " on ", "TRUE"}) {
    EXPECT_TRUE(parse({{"brief", "x"}, {"figures", yes}})->figures) << yes;
  }
  for (const char* no : {"0", "no", "y", "", "false"}) {
    EXPECT_FALSE(parse({{"brief", "x"}, {"figures", no}})->figures) << no;
  }
  EXPECT_TRUE(parse({{"brief", "x"}, {"images", "true"}})->figures);
  EXPECT_TRUE(parse({{"brief", "x"}, {"figures", "no"}, {"diagrams", "yes"}})->figures);
  EXPECT_TRUE(parse({{"brief", "x"}, {"sources", "true"}})->citations);
  EXPECT_FALSE(parse({{"brief", "x"}, {"sources", "true"}})->figures);
  EXPECT_TRUE(parse({{"brief", "x"}, {"references", "yes"}})->citations);

  EXPECT_FALSE(parse({{"brief", "x"}, {"title", "   "}})->title);
  EXPECT_EQ(parse({{"brief", "x"}, {"title", " Tides \n"}})->title, "Tides");

  EXPECT_EQ(writeTargetFromRaw("new"), Target::newDocument);
  EXPECT_EQ(writeTargetFromRaw("current"), Target::current);
  EXPECT_FALSE(writeTargetFromRaw("New"));
  EXPECT_EQ(rawValue(Target::current), "current");
}

}  // namespace
}  // namespace kestro
