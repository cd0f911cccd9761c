/*
 * Builds the JSON that switches on document skills for a request and collects the files a reply
 * reports. producedFiles picks the result blocks out of the content list and hands each to walk,
 * which descends through nested content and appends to one shared list. A single set of seen ids
 * spans all blocks, so a file reported twice is listed once, under the name it had first.
 */
#include "core/llm/cloud_document_skills.h"

#include "core/text/text.h"

#include <nlohmann/json.hpp>

#include <set>

namespace kestro::CloudDocumentSkills {
namespace {

// Depth counts both lists and objects: a block is 0, its content object 1, that object's content
// list 2 and a file entry in it 3. Values that are neither list nor object end the descent.
void walk(const nlohmann::json& value, std::vector<ProducedFile>& files, std::set<std::string>& seen, int depth) {
  if (depth > 64) return;  // a hostile reply cannot exhaust the stack
  if (value.is_array()) {
    for (const auto& element : value) walk(element, files, seen, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  if (auto id = value.find("file_id"); id != value.end() && id->is_string()) {
    std::string trimmed = text::trimmed(id->get_ref<const std::string&>());
    // The id is copied into the set here and moved into the result only afterwards; moving it
    // first would record an empty id.
    if (!trimmed.empty() && seen.insert(trimmed).second) {
      std::optional<std::string> name;
      // A string "name" wins even when it is empty; "filename" is consulted only when "name" is
      // absent or not a string.
      if (auto n = value.find("name"); n != value.end() && n->is_string())
        name = n->get<std::string>();
      else if (auto f = value.find("filename"); f != value.end() && f->is_string())
        name = f->get<std::string>();
      if (name && name->empty()) name.reset();
      files.push_back({std::move(trimmed), std::move(name)});
    }
  }
  // Runs whether or not this object gave a file, so plain wrappers and repeated ids still have
  // their content searched.
  if (auto content = value.find("content"); content != value.end()) walk(*content, files, seen, depth + 1);
}

}  // namespace

bool isResultBlockType(std::string_view type) {
  for (std::string_view t : resultBlockTypes)
    if (t == type) return true;
  return false;
}

nlohmann::json codeExecutionTool() { return {{"type", "code_execution_20260521"}, {"name", "code_execution"}}; }

nlohmann::json containerPayload() {
  // Created explicitly as an array, so the skills value is a JSON list from the start.
  nlohmann::json skills = nlohmann::json::array();
  for (std::string_view id : skillIDs) skills.push_back({{"type", "anthropic"}, {"skill_id", id}, {"version", "latest"}});
  return {{"skills", std::move(skills)}};
}

std::vector<ProducedFile> producedFiles(const nlohmann::json& content) {
  std::vector<ProducedFile> files;
  if (!content.is_array()) return files;
  std::set<std::string> seen;
  for (const auto& block : content) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    // The string check must come before get_ref, which throws on a value of another type.
    if (type == block.end() || !type->is_string() || !isResultBlockType(type->get_ref<const std::string&>())) continue;
    walk(block, files, seen, 0);
  }
  return files;
}

}  // namespace kestro::CloudDocumentSkills
