#include "core/agent/agent_guidance.h"

#include <fstream>
#include <sstream>

#include "core/shell/resources_folder.h"
#include "core/text/text.h"

namespace kestro::AgentGuidance {

std::string paragraph(std::string_view authored) {
  std::vector<std::string> kept;
  for (const std::string& line : text::split(authored, '\n')) {
    std::string trimmed = text::trimmedWhitespace(line);
    // A file saved with Windows line ends keeps a carriage return at each line's end.
    if (!trimmed.empty() && trimmed.back() == '\r') trimmed = text::trimmedWhitespace(trimmed.substr(0, trimmed.size() - 1));
    if (!trimmed.empty()) kept.push_back(std::move(trimmed));
  }
  return text::join(kept, " ");
}

std::string load(std::string_view fileName) {
  std::ifstream in(resourcesFolder() / "agent" / std::string(fileName), std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return paragraph(content.str());
}

const std::string& attendedGuidance() {
  static const std::string text = load("attended_guidance.txt");
  return text;
}

const std::string& delegateToolRules() {
  static const std::string text = load("delegate_tool_rules.txt");
  return text;
}

const std::string& delegateSystemPromptBase() {
  static const std::string text = attendedGuidance() + " " + delegateToolRules();
  return text;
}

const std::string& screenTourGuidance() {
  static const std::string text = load("screen_tour_guidance.txt");
  return text;
}

const std::string& wholeDocumentTourGuidance() {
  static const std::string text = load("whole_document_tour_guidance.txt");
  return text;
}

const std::string& missionGuidance() {
  static const std::string text = load("mission_guidance.txt");
  return text;
}

}  // namespace kestro::AgentGuidance
