#include "core/memory/memory_extraction_prompt.h"

#include <gtest/gtest.h>

#include "core/fs/atomic_file.h"
#include "core/memory/memory_test_support.h"
#include "core/text/text.h"
#include "core/testing/source_folders.h"

namespace kestro {
namespace {

using namespace memory_testing;
namespace Prompt = MemoryExtractionPrompt;
using Role = SessionTranscript::Turn::Role;

std::string golden(const char* name) {
  return fs::readFile(testing::sourceFolders().module / "testdata" / name).value_or("");
}

TEST(MemoryExtractionPrompt, MatchesTheGoldenText) {
  MemoryEntity habit = observed("H1", MemoryEntityKind::Habit, "short_replies", 0.7, kBase);
  SessionTranscript transcript;
  transcript.append("Book a table for Ann and me \xE2\x80\x94 my key is sk-ant-api03-abcDEF_123-xyz",
                    "Done: Friday 8pm at Rosa\xE2\x80\x99s.");
  const std::string prompt = Prompt::build(
      transcript, {entity("P1", MemoryEntityKind::Person, "Ann Lee", kBase, R"({"role":"sister"})"), habit});
  EXPECT_EQ(prompt, golden("extraction_prompt.golden.txt"));
  EXPECT_EQ(Prompt::kSystemPrompt,
            "You are a precise data-extraction engine, not a conversational assistant. Follow the instructions in "
            "the user message exactly and reply with raw JSON only \xE2\x80\x94 never prose, apologies, greetings, "
            "or code fences.");

  // No stored fact: no memory block at all.
  EXPECT_EQ(Prompt::build(transcript, {}),
            std::string(Prompt::kInstructions) + "\n\nSESSION TRANSCRIPT:\n" + Prompt::transcriptText(transcript));
}

TEST(MemoryExtractionPrompt, ReaskEndsWithTheComplaint) {
  EXPECT_EQ(Prompt::reask("P", "emptyName"),
            "P\n\nYOUR PREVIOUS PATCH WAS REJECTED BY THE VALIDATOR: emptyName.\nCorrect the problem and resend the "
            "FULL corrected JSON patch \xE2\x80\x94 same shape, all ops.");
}

TEST(MemoryExtractionPrompt, ListsTheFirstFiftyFactsAndTheLast24000Characters) {
  std::vector<MemoryEntity> facts;
  for (int i = 0; i < 60; ++i)
    facts.push_back(entity("E" + std::to_string(i), MemoryEntityKind::Other, "fact", kBase + std::chrono::seconds(i)));
  SessionTranscript transcript;
  // 30,000 characters of "é" written as a letter and a combining accent: 60,000 code points.
  std::string longTurn;
  for (int i = 0; i < 29'994; ++i) longTurn += "e\xCC\x81";
  transcript.append(Role::user, longTurn);
  const std::string prompt = Prompt::build(transcript, facts);
  EXPECT_NE(prompt.find("- id=E49 "), std::string::npos);
  EXPECT_EQ(prompt.find("- id=E50 "), std::string::npos);

  const std::string text = Prompt::transcriptText(transcript);
  EXPECT_EQ(text::characterCount(text), 24'000u);
  EXPECT_TRUE(text::endsWith(prompt, text));
  EXPECT_FALSE(text::startsWith(text, "USER: "));  // cut mid-turn

  SessionTranscript shortOne;
  shortOne.append("hi", "hello");
  EXPECT_EQ(Prompt::transcriptText(shortOne), "USER: hi\nASSISTANT: hello");
}

TEST(MemoryExtractionPrompt, StripsCodeFences) {
  const std::pair<const char*, const char*> cases[] = {
      {"```json\n{\"ops\":[]}\n```", "{\"ops\":[]}"},
      {"  \n```\n{\"ops\":[]}\n```  \n", "{\"ops\":[]}"},
      {"{\"ops\":[]}", "{\"ops\":[]}"},
      {"```json\n{\"ops\":[]}", "{\"ops\":[]}"},
      {"```{\"ops\":[]}```", "```{\"ops\":[]}"},  // one line: only the closing fence goes
  };
  for (const auto& [reply, stripped] : cases) EXPECT_EQ(Prompt::stripCodeFences(reply), stripped) << reply;
}

TEST(MemoryExtractionPrompt, DiagnosticOpLabelsKeepWholeNamesAndIds) {
  PatchEntity ann;
  ann.kind = MemoryEntityKind::Person;
  ann.name = "Ann Lee-Marlowe of the very long name indeed";
  EXPECT_EQ(Prompt::opLabel(ann), "add_entity(person:Ann Lee-Marlowe of the very long name indeed)");
  EXPECT_EQ(Prompt::opLabel(PatchEntityUpdate{"0123456789ABCDEF", {}, {}, {}}), "update_entity(0123456789ABCDEF)");
  EXPECT_EQ(Prompt::opLabel(PatchSupersede{"X"}), "supersede_entity(X)");
  EXPECT_EQ(Prompt::opLabel(PatchRelation{"a", "works_on", "b", MemoryProvenance::Stated, 1.0, {}}),
            "add_relation(works_on)");
  EXPECT_EQ(Prompt::opLabel(PatchEpisode{}), "add_episode");
}

}  // namespace
}  // namespace kestro
