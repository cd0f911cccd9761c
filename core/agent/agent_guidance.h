#pragma once
// The fixed guidance of the delegated agent, read from resources/agent/ on first use. Each text is
// authored as several lines and stored as one paragraph: every line trimmed of spaces and tabs,
// empty lines dropped, the rest joined with one space. Built once, from any thread; a file that
// cannot be read gives the empty text.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestro::AgentGuidance {

// The joining rule on one authored text.
std::string paragraph(std::string_view authored);
// paragraph() of the named file under resourcesFolder()/agent ("" when it cannot be read).
std::string load(std::string_view fileName);

// How to work for a live, listening user (attended_guidance.txt).
const std::string& attendedGuidance();
// How to use tools truthfully (delegate_tool_rules.txt).
const std::string& delegateToolRules();
// attendedGuidance, one space, delegateToolRules: opens the system prompt of every step.
const std::string& delegateSystemPromptBase();
// The guided-tour piece of a screen-tour or cursor-drive ask (screen_tour_guidance.txt).
const std::string& screenTourGuidance();
// The tour of a whole document, scrolled through, in place of the tour piece
// (whole_document_tour_guidance.txt).
const std::string& wholeDocumentTourGuidance();
// The piece of a full-completion run (mission_guidance.txt).
const std::string& missionGuidance();

}  // namespace kestro::AgentGuidance
