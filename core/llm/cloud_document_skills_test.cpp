/*
 * Runs producedFiles on one reply that mixes the accepted, skipped and repeated cases, and on
 * content that is not a list.
 */
#include "core/llm/cloud_document_skills.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

TEST(CloudDocumentSkills, ProducedFilesInResultBlocksOnlyInOrderOnce) {
  const auto content = nlohmann::json::parse(R"([
    {"type":"text","text":"done","file_id":"ignored"},
    {"type":"bash_code_execution_tool_result","content":{"type":"bash_code_execution_result",
      "content":[{"type":"bash_code_execution_output","file_id":" f1 ","name":"Report.docx"},
                 {"file_id":"f2","filename":"deck.pptx"},{"file_id":"  "},{"file_id":"f3","name":""}]}},
    {"type":"code_execution_tool_result","content":[{"file_id":"f1","name":"again"}],"other":{"file_id":"skipped"}}
  ])");
  using F = CloudDocumentSkills::ProducedFile;
  // The text block is ignored for its type, " f1 " is trimmed, the blank id is dropped and f3's
  // empty name becomes no name. The second result block repeats f1, so "again" does not replace
  // "Report.docx", and "skipped" sits under a member that is not walked.
  EXPECT_EQ(CloudDocumentSkills::producedFiles(content),
            (std::vector<F>{{"f1", "Report.docx"}, {"f2", "deck.pptx"}, {"f3", std::nullopt}}));
  EXPECT_TRUE(CloudDocumentSkills::producedFiles(nlohmann::json::object()).empty());
}

}  // namespace
}  // namespace kestro
