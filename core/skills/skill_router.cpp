/*
 * Scores skills by plain substring search and formats the winners as text. Selection joins the ask
 * and the application's name into one lower-case string, counts the keywords found in it and sorts
 * by that count; injection runs the selection and writes a headed block per skill, shortening long
 * bodies.
 */
#include "core/skills/skill_router.h"

#include <algorithm>

#include "core/skills/skill_catalog.h"
#include "core/text/text.h"

namespace kestro::SkillRouter {

namespace {

std::string injectedBody(const std::string& body) {
  if (text::characterCount(body) <= maxInjectedBodyLength) return body;
  std::string head = text::prefix(body, maxInjectedBodyLength);
  // Drops the last, perhaps partial, word together with the space before it. A head without a
  // space is kept whole. The ellipsis comes on top of the limit.
  if (const auto space = head.rfind(' '); space != std::string::npos) head.resize(space);
  return head + "\u2026";
}

}  // namespace

std::vector<Skill> select(std::string_view userText, const std::optional<std::string>& frontmostApp,
                          const std::vector<Skill>& catalog, int limit) {
  if (limit <= 0) return {};
  std::string searched(userText);
  // The space keeps the last word of the ask from running into the application's name.
  searched += ' ';
  if (frontmostApp) searched += *frontmostApp;
  searched = text::lowercased(searched);
  if (searched.find_first_not_of(" \t") == std::string::npos) return {};

  struct Scored {
    const Skill* skill;
    int score;
  };
  // Holds pointers into `catalog`, so skills are copied only once chosen.
  std::vector<Scored> scored;
  for (const auto& skill : catalog) {
    int score = 0;
    for (const auto& keyword : skill.keywords) {
      if (!keyword.empty() && searched.find(keyword) != std::string::npos) ++score;
    }
    if (score > 0) scored.push_back({&skill, score});
  }
  // The sort must be stable to keep ties in catalog order.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
  std::vector<Skill> out;
  for (const auto& entry : scored) {
    if (static_cast<int>(out.size()) >= limit) break;
    out.push_back(*entry.skill);
  }
  return out;
}

std::string injection(std::string_view userText, const std::optional<std::string>& frontmostApp,
                      const std::vector<Skill>& catalog, int limit) {
  std::string out;
  for (const auto& skill : select(userText, frontmostApp, catalog, limit)) {
    if (!out.empty()) out += "\n\n";
    out += "[Relevant skill: " + skill.name + "]\n" + injectedBody(skill.body);
  }
  return out;
}

std::string injection(std::string_view userText, const std::optional<std::string>& frontmostApp, int limit) {
  // The temporary list lives until the call returns, and the result holds its own text.
  return injection(userText, frontmostApp, SkillCatalog::shared().all(), limit);
}

}  // namespace kestro::SkillRouter
