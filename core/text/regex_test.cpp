/*
 * Exercises Regex through its public calls: flags, whole and partial matches, groups, replacement,
 * copying and sharing between threads. Offsets are checked on subjects that mix one-, two- and
 * four-byte characters with broken bytes, where counting characters or UTF-16 units would give
 * other numbers. Invalid patterns are queried without a check of isValid() first, since they must
 * answer "no match" by themselves.
 */
#include "core/text/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kestro::text {
namespace {

TEST(Regex, FlagsChangeWhatMatches) {
  struct Case {
    std::string pattern;
    unsigned flags;
    std::string subject;
    bool found;
  };
  // The hello, ^b$ and a.b rows run once without and once with a flag, so the flag alone explains
  // the change.
  const Case cases[] = {
      {"hello", Regex::None, "Say HELLO", false},
      {"hello", Regex::CaseInsensitive, "Say HELLO", true},
      {"stra\xC3\x9F" "e", Regex::CaseInsensitive, "STRASSE", true},  // full case folding
      {"^b$", Regex::None, "a\nb\nc", false},
      {"^b$", Regex::Multiline, "a\nb\nc", true},
      {"a.b", Regex::None, "a\nb", false},
      {"a.b", Regex::DotAll, "a\nb", true},
      {"a b # spaces and this comment are ignored", Regex::Comments, "ab", true},
      {"\\p{Lu}\\d", Regex::None, "x\xC3\x89" "7", true},  // É7: Unicode properties
  };
  for (const Case& c : cases) {
    const Regex re(c.pattern, c.flags);
    // An invalid pattern also answers false to search, so without this check the rows that expect
    // false could pass for the wrong reason.
    ASSERT_TRUE(re.isValid()) << c.pattern << ": " << re.error();
    EXPECT_EQ(re.search(c.subject), c.found) << c.pattern;
  }
}

TEST(Regex, FullMatchNeedsTheWholeSubject) {
  const Regex re("[a-z]+\\d*");
  EXPECT_TRUE(re.fullMatch("abc123"));
  EXPECT_FALSE(re.fullMatch("abc123!"));
  EXPECT_TRUE(re.search("!abc123!"));
}

TEST(Regex, GroupsAndUtf8ByteOffsets) {
  const Regex re("(\\p{L}+)(?:-(\\d+))?");
  // "é" is two bytes, "😀" four (two UTF-16 units): offsets must still be in bytes.
  const std::string subject = "\xF0\x9F\x98\x80 caf\xC3\xA9-42 \xC3\xA9t\xC3\xA9";
  const std::vector<RegexMatch> matches = re.allMatches(subject);
  // An assertion that ends the test, because the lines below index into the vector.
  ASSERT_EQ(matches.size(), 2u);

  EXPECT_EQ(matches[0].text, "caf\xC3\xA9-42");
  // The emoji fills bytes 0 to 3 and the space byte 4. The match then takes 3 + 2 + 3 bytes, so it
  // ends at 13.
  EXPECT_EQ(matches[0].byteStart, 5u);
  EXPECT_EQ(matches[0].byteEnd, 13u);
  ASSERT_EQ(matches[0].groups.size(), 2u);
  EXPECT_EQ(matches[0].groups[0], "caf\xC3\xA9");
  EXPECT_EQ(matches[0].groups[1], "42");

  EXPECT_EQ(matches[1].text, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(matches[1].byteStart, 14u);
  EXPECT_EQ(matches[1].byteEnd, subject.size());
  ASSERT_EQ(matches[1].groups.size(), 2u);
  EXPECT_FALSE(matches[1].groups[1].has_value());  // a group not taken is absent, not ""

  // Cutting the subject at the offsets must give back the text; this holds because the subject is
  // valid UTF-8.
  for (const RegexMatch& m : matches) {
    EXPECT_EQ(subject.substr(m.byteStart, m.byteEnd - m.byteStart), m.text);
  }
}

TEST(Regex, ForEachMatchStopsWhenTold) {
  const Regex re("\\d+");
  const std::string subject = "a1 b22 \xC3\xA9" "333 4444";
  std::vector<std::pair<std::string, std::size_t>> seen;
  re.forEachMatch(subject, [&](RegexMatch& m) {
    seen.emplace_back(m.text, m.byteStart);
    // The third match is still recorded before the answer turns false, so 4444 is never visited.
    return seen.size() < 3;
  });
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::size_t>>{{"1", 1}, {"22", 4}, {"333", 9}}));
  std::size_t all = 0;
  // The condition is true on each call, so the scan runs to the end and counts all four numbers.
  re.forEachMatch(subject, [&](RegexMatch&) { return ++all > 0; });
  EXPECT_EQ(all, re.allMatches(subject).size());
  Regex("(").forEachMatch(subject, [&](RegexMatch&) { ADD_FAILURE(); return true; });
}

TEST(Regex, OffsetsStayExactAroundInvalidBytes) {
  const Regex re("b+");
  // FF is one bad sequence and the cut-off E2 82 another, so bb starts at byte 4. The emoji takes
  // bytes 6 to 9 and the last b is byte 10. The literal is split because b is a hex digit and
  // would be read into the \x escape before it.
  const std::string subject = "a\xFF\xE2\x82" "bb\xF0\x9F\x98\x80" "b";
  const std::vector<RegexMatch> matches = re.allMatches(subject);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].byteStart, 4u);
  EXPECT_EQ(matches[0].byteEnd, 6u);
  EXPECT_EQ(matches[1].byteStart, 10u);
  EXPECT_EQ(matches[1].text, "b");
}

TEST(Regex, GroupsCapturedAheadOfTheMatch) {
  // The look-ahead captures text past the match; the next match starts before that capture.
  const Regex re("\\p{L}(?=(\\p{L}*))");
  const std::string subject = "\xC3\xA9t\xC3\xA9 ok";
  const std::vector<RegexMatch> matches = re.allMatches(subject);
  ASSERT_EQ(matches.size(), 5u);
  EXPECT_EQ(matches[0].text, "\xC3\xA9");
  // This group covers bytes 2 to 5 although the match itself ends at 2, so the second match starts
  // behind an offset already converted.
  EXPECT_EQ(matches[0].groups[0], "t\xC3\xA9");
  EXPECT_EQ(matches[1].byteStart, 2u);
  EXPECT_EQ(matches[1].groups[0], "\xC3\xA9");
  EXPECT_EQ(matches[2].byteStart, 3u);
  EXPECT_EQ(matches[2].byteEnd, 5u);
  // The group took part and captured nothing, so it is present and empty, not absent.
  EXPECT_EQ(matches[2].groups[0], "");
  EXPECT_EQ(matches[3].byteStart, 6u);
  EXPECT_EQ(matches[3].groups[0], "k");
}

// On "ab", x* matches the empty text at offsets 0, 1 and 2, hence three matches.
TEST(Regex, FirstMatchAndEmptyMatches) {
  EXPECT_FALSE(Regex("z").firstMatch("abc").has_value());
  const auto m = Regex("\\d+").firstMatch("a12b345");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->text, "12");
  // Empty matches advance instead of looping forever.
  EXPECT_EQ(Regex("x*").allMatches("ab").size(), 3u);
}

TEST(Regex, InvalidPatternsReportAndNeverMatch) {
  for (const char* pattern : {"(", "[a-", "a{2,1}", "\\", "(?<name", "*"}) {
    const Regex re(pattern);
    EXPECT_FALSE(re.isValid()) << pattern;
    EXPECT_FALSE(re.error().empty()) << pattern;
    // The subjects hold pattern characters such as ( and \, so falling back to a literal search
    // would show up here.
    EXPECT_FALSE(re.search("anything ( [ \\"));
    EXPECT_FALSE(re.fullMatch(""));
    EXPECT_FALSE(re.firstMatch("(").has_value());
    EXPECT_TRUE(re.allMatches("(((").empty());
    EXPECT_EQ(re.replaceAll("keep (me)", "x"), "keep (me)");
  }
}

TEST(Regex, ReplaceAll) {
  struct Case {
    std::string pattern;
    std::string subject;
    std::string replacement;
    std::string expected;
  };
  const Case cases[] = {
      {"(\\w+)@(\\w+)", "me@host you@there", "$2 at $1", "host at me there at you"},
      {"\\s+", "a  b\t\tc", " ", "a b c"},
      {"\xC3\xA9", "\xC3\xA9t\xC3\xA9", "e", "ete"},
      {"x", "abc", "y", "abc"},
      {"(a)", "a", "$5", "a"},       // no such group: unchanged
      {"a", "a", "\\$1", "$1"},      // escaped dollar
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex(c.pattern).replaceAll(c.subject, c.replacement), c.expected) << c.pattern;
  }
  // Here $1 and the backslash are plain text, put in once for each o.
  EXPECT_EQ(Regex("(o)").replaceAllLiteral("foo", "$1\\"), "f$1\\$1\\");
}

TEST(Regex, CopiesAndMovesKeepWorking) {
  Regex original("k(\\d)");
  // Copied before the move, so the copy must not depend on what the original still holds.
  Regex copy = original;
  Regex moved = std::move(original);
  EXPECT_EQ(copy.replaceAll("k1 k2", "$1"), "1 2");
  EXPECT_TRUE(moved.search("k9"));
  // A moved-from regex answers like an invalid one instead of crashing.
  EXPECT_FALSE(original.isValid());  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(original.search("k1"));
  EXPECT_EQ(original.error(), "");
  // Assignment gives a moved-from object a working pattern again.
  original = copy;
  EXPECT_TRUE(original.search("k1"));
}

TEST(Regex, OnePatternSharedByThreads) {
  const Regex re("(\\d+)-(\\d+)");
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector is read after the joins, so no lock is
  // needed.
  std::vector<int> hits(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const auto m = re.firstMatch("x " + std::to_string(i) + "-" + std::to_string(t));
        if (m && m->groups[1] == std::to_string(t)) ++hits[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(hits, (std::vector<int>{200, 200, 200, 200}));
}

}  // namespace
}  // namespace kestro::text
