#pragma once
// Picks the skills whose keywords the ask (and the frontmost application's name) mention, best
// first, and writes them as plain text blocks for the turn's context.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/skills/skill.h"

namespace kestro::SkillRouter {

// A body longer than this many characters is cut at a word and ends with "…".
inline constexpr std::size_t maxInjectedBodyLength = 3600;

// At most `limit` skills, by number of keywords found (each counted once), ties in catalog order.
std::vector<Skill> select(std::string_view userText, const std::optional<std::string>& frontmostApp,
                          const std::vector<Skill>& catalog, int limit);

// "[Relevant skill: <name>]" and the body, per selected skill, blocks separated by a blank line;
// the empty text when no skill matches.
std::string injection(std::string_view userText, const std::optional<std::string>& frontmostApp,
                      const std::vector<Skill>& catalog, int limit);
// The same over the skills in force (the shared catalog).
std::string injection(std::string_view userText, const std::optional<std::string>& frontmostApp, int limit);

}  // namespace kestro::SkillRouter
