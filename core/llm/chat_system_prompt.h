#pragma once
// The chat system prompt of the floating-panel assistant, the answer-style paragraphs, and the
// own-key request's system blocks with their one-hour prompt-cache marks. Pure text work.

#include "core/settings/settings_enums.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace kestro::ChatSystemPrompt {

// The base prompt: built once (thread-safe) from a multi-line literal whose lines are trimmed
// of spaces and tabs, emptied lines dropped and the rest joined with single spaces, so the
// prompt is one line with no line break.
const std::string& base();

// The paragraph an answer style appends.
std::string_view styleParagraph(AnswerStyle style);

// Base, one space, the style paragraph; then a blank line and the trimmed cacheable context
// when it is not blank.
std::string compose(AnswerStyle style, std::string_view cacheableContext);

// The two paragraphs (separated by a blank line) that tell the model its container has the
// document skills this turn.
std::string_view documentSkillsParagraph();

// The one-hour cache mark {"type":"ephemeral","ttl":"1h"} and the default mark
// {"type":"ephemeral"}.
nlohmann::json oneHourCacheMark();
nlohmann::json defaultCacheMark();

// The system blocks of an own-key request: the stable text (with a blank line and the
// document-skills paragraph appended when asked), untrimmed, always; then the trimmed volatile
// text when it is not blank. Both carry the one-hour mark.
nlohmann::json anthropicSystemBlocks(std::string_view stable, std::string_view volatileText,
                                     bool cloudDocumentSkills);

}  // namespace kestro::ChatSystemPrompt
