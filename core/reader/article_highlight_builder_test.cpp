#include "core/reader/article_highlight_builder.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Kind = ArticleHighlightKind;
namespace Builder = ArticleHighlightBuilder;

struct Shown {
  std::string text;
  Kind kind;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// The highlighted runs of the styled text (which must give back the text unchanged).
std::vector<Shown> highlighted(const std::string& content, const std::vector<std::string>& exact,
                               const std::vector<std::string>& related) {
  const HighlightedText styled = Builder::buildStyledText(content, exact, related);
  EXPECT_EQ(styled.plainText(), content);
  std::vector<Shown> out;
  for (const HighlightedRun& run : styled.runs)
    if (run.highlight) out.push_back({run.text, *run.highlight});
  return out;
}

TEST(ArticleHighlightBuilder, ConflictsAreSettledByStartThenKindThenLength) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> exact;
    std::vector<std::string> related;
    std::vector<Shown> shown;
  };
  const std::vector<Case> cases = {
      {"an exact phrase beats an overlapping later one", "solar power plant", {"solar power"}, {"power plant"},
       {{"solar power", Kind::exact}}},
      {"exact wins at one start, however short", "solar power plant", {"solar"}, {"solar power"},
       {{"solar", Kind::exact}}},
      {"the longer exact phrase wins", "solar power plant", {"solar", "solar power"}, {},
       {{"solar power", Kind::exact}}},
      {"an earlier related span beats a later exact one", "big solar power", {"solar power"}, {"big solar"},
       {{"big solar", Kind::related}}},
      {"touching spans both stay", "solar power", {"solar"}, {"power"},
       {{"solar", Kind::exact}, {"power", Kind::related}}},
      {"a phrase in both lists is exact", "wind and wind", {"wind"}, {"wind"},
       {{"wind", Kind::exact}, {"wind", Kind::exact}}},
      {"whole words only, case ignored", "Art. the art of party artist", {"art"}, {},
       {{"Art", Kind::exact}, {"art", Kind::exact}}},
      {"a final full stop is found", "Bring pens, pencils, etc.", {"etc."}, {}, {{"etc.", Kind::exact}}},
      {"metacharacters are literal", "x a.b(c)+? y abxc", {"a.b(c)+?"}, {}, {{"a.b(c)+?", Kind::exact}}},
      {"accents must match", "Café and cafe", {"café"}, {}, {{"Café", Kind::exact}}},
      {"whole sentences are found", "One. Solar panels work at night. Two.", {"Solar panels work at night."}, {},
       {{"Solar panels work at night.", Kind::exact}}},
      {"a blank phrase finds nothing", "some text", {"  \n "}, {}, {}},
      {"an empty text", "", {"anything"}, {"else"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(highlighted(c.content, c.exact, c.related), c.shown) << c.name;
}

TEST(ArticleHighlightBuilder, SpansCountUtf16AndKeepThePhraseAsGiven) {
  const std::string content = "😀 solar and Solar";  // the emoji is two UTF-16 units
  EXPECT_EQ(Builder::findPhraseOccurrences(content, "  solar "),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 8}, {13, 18}}));
  const auto spans = Builder::buildSpans(content, {" solar "}, {});
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], (ArticleHighlightSpan{3, 8, Kind::exact, " solar "}));
  EXPECT_EQ(spans[1].start, 13);
  // Listed twice: one span per occurrence still.
  EXPECT_EQ(Builder::buildSpans(content, {"solar", "SOLAR"}, {}).size(), 2u);
  EXPECT_EQ(Builder::background(Kind::exact), (HighlightColor{0.23, 0.51, 0.96, 0.38}));
  EXPECT_EQ(Builder::background(Kind::related), (HighlightColor{0.98, 0.55, 0.24, 0.34}));
}

}  // namespace
}  // namespace kestro
