#pragma once
// What an own-key Messages request needs of the provider's document skills (Word, Excel,
// PowerPoint, PDF built in the model's code container): the skill list, the request's
// "container" object, the content-block types that report the container's output, and the
// files those blocks name. Downloading the files and the note about them belong to the
// documents side, which the model service reaches through a hook.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::CloudDocumentSkills {

inline constexpr std::array<std::string_view, 4> skillIDs{"docx", "xlsx", "pptx", "pdf"};
inline constexpr std::array<std::string_view, 2> resultBlockTypes{"bash_code_execution_tool_result",
                                                                  "code_execution_tool_result"};
bool isResultBlockType(std::string_view type);

// The tool declaration appended to the request's tools when the skills are on.
nlohmann::json codeExecutionTool();

// {"skills":[{"type":"anthropic","skill_id":id,"version":"latest"}, ...]} in order.
nlohmann::json containerPayload();

struct ProducedFile {
  std::string id;                   // trimmed, never empty
  std::optional<std::string> name;  // absent when the block gave none or an empty one
  friend bool operator==(const ProducedFile&, const ProducedFile&) = default;
};

// The files named in the result blocks of a reply's content list, in order of first sight,
// each id once. Inside a result block, objects with a "file_id" string give a file (name from
// "name", else "filename"), and their "content" member is walked; lists are walked in order.
std::vector<ProducedFile> producedFiles(const nlohmann::json& content);

}  // namespace kestro::CloudDocumentSkills
