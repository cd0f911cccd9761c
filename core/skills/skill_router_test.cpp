/*
 * Tests selection and injection on small catalogs built in memory, so no skill file is read.
 * Selection is checked by the ids and their order, injection by the exact text, headers and
 * separators included.
 */
#include "core/skills/skill_router.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

// Name and id differ on purpose of the checks: a header reading "Name a" shows that the name was
// used and not the id.
Skill skill(const std::string& id, std::vector<std::string> keywords, const std::string& body = "Body.") {
  return Skill{id, "Name " + id, std::move(keywords), {}, {}, body};
}

std::vector<std::string> ids(const std::vector<Skill>& skills) {
  std::vector<std::string> out;
  for (const auto& s : skills) out.push_back(s.id);
  return out;
}

TEST(SkillRouter, SelectsByKeywordCount) {
  const std::vector<Skill> catalog{
      skill("one", {"deck"}),
      skill("art", {"art"}),
      skill("three", {"pitch", "deck", "investor", "", "deck"}),  // empty keywords never count
      skill("numbers", {"numbers"}),
      skill("tie", {"pitch"}),
  };
  // "three" matches with every non-empty keyword and leads. "one" and "tie" have one match each
  // and keep their catalog order.
  EXPECT_EQ(ids(SkillRouter::select("an investor pitch deck", std::nullopt, catalog, 5)),
            (std::vector<std::string>{"three", "one", "tie"}));
  // A keyword matches inside a longer word.
  EXPECT_EQ(ids(SkillRouter::select("start", std::nullopt, catalog, 5)), (std::vector<std::string>{"art"}));
  // The frontmost application's name takes part.
  EXPECT_EQ(ids(SkillRouter::select("hello", std::string("Numbers"), catalog, 5)),
            (std::vector<std::string>{"numbers"}));
  EXPECT_TRUE(SkillRouter::select(" \t ", std::nullopt, catalog, 5).empty());
  EXPECT_EQ(ids(SkillRouter::select("pitch deck", std::nullopt, catalog, 1)), (std::vector<std::string>{"three"}));
  EXPECT_TRUE(SkillRouter::select("pitch deck", std::nullopt, catalog, 0).empty());
  EXPECT_TRUE(SkillRouter::select("pitch deck", std::nullopt, catalog, -3).empty());
}

TEST(SkillRouter, InjectsBlocksSeparatedByABlankLine) {
  // "b" stands second in the catalog but matches two keywords against one for "a", so its block
  // comes first.
  const std::vector<Skill> catalog{skill("a", {"deck"}, "Deck body."), skill("b", {"deck", "pitch"}, "Pitch body.")};
  EXPECT_EQ(SkillRouter::injection("pitch deck", std::nullopt, catalog, 2),
            "[Relevant skill: Name b]\nPitch body.\n\n[Relevant skill: Name a]\nDeck body.");
  EXPECT_EQ(SkillRouter::injection("pitch deck", std::nullopt, catalog, 0), "");
  EXPECT_EQ(SkillRouter::injection("weather", std::nullopt, catalog, 2), "");
}

TEST(SkillRouter, CutsLongBodiesAtAWord) {
  const std::string header = "[Relevant skill: Name a]\n";
  // 3595 letters, a space and four letters make exactly the limit, so the body passes uncut.
  const std::string exact = std::string(3595, 'x') + " yyyy";  // 3600 characters
  EXPECT_EQ(SkillRouter::injection("deck", std::nullopt, {skill("a", {"deck"}, exact)}, 1), header + exact);

  const std::string over = exact + "z";  // 3601: cut back to the last space in the first 3600
  EXPECT_EQ(SkillRouter::injection("deck", std::nullopt, {skill("a", {"deck"}, over)}, 1),
            header + std::string(3595, 'x') + "\u2026");

  // 3601 characters without a space: the cut falls after the first "é", and as there is no word
  // boundary to go back to, all 3600 characters stay. Counting bytes would cut elsewhere, since
  // "é" takes two in UTF-8.
  const std::string noSpace = std::string(3599, 'x') + "\u00e9\u00e9";  // counted in characters
  EXPECT_EQ(SkillRouter::injection("deck", std::nullopt, {skill("a", {"deck"}, noSpace)}, 1),
            header + std::string(3599, 'x') + "\u00e9\u2026");
}

}  // namespace
}  // namespace kestro
