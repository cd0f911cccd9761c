/*
 * Tests how a tool call's result becomes an address to open. The first test feeds document results
 * through find(), which covers path extraction and escaping together. The second drives the
 * connected-app memory with a hand-moved clock and checks which links count as made during the
 * run.
 */
#include "core/threads/draft_artifact.h"

#include <gtest/gtest.h>

#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

ToolCall named(std::string name, std::map<std::string, std::string> arguments = {}) {
  return ToolCall("c", std::move(name), std::move(arguments), ToolOrigin::builtin(), std::nullopt);
}

TEST(DraftArtifact, ReadsTheSavedPathOfEveryDocumentEnding) {
  struct Case {
    std::string result;
    std::optional<std::string> address;
  };
  // The space in "My Docs" must come out as "%20". The last two rows give none for different
  // reasons: one has no " to " before a path, the other has a relative path.
  const std::vector<Case> cases{
      {"Saved PDF to /home/a/Desktop/Report.pdf and opened it.", "file:///home/a/Desktop/Report.pdf"},
      {"Saved PDF to /home/a/Desktop/Report.pdf (couldn't auto-open it).", "file:///home/a/Desktop/Report.pdf"},
      {"Saved PDF to /home/a/Desktop/Report.pdf. To show it to the user, call open_url with "
       "'file:///home/a/Desktop/Report.pdf'.",
       "file:///home/a/Desktop/Report.pdf"},
      {"Saved PDF to /home/a/My Docs/Report.pdf and opened it.", "file:///home/a/My%20Docs/Report.pdf"},
      {"Built the deck and saved it to /home/a/Deck.pptx.", "file:///home/a/Deck.pptx"},
      {"Saved PDF somewhere.", std::nullopt},
      {"Saved PDF to Desktop/Report.pdf and opened it.", std::nullopt},
  };
  // Shared by all the rows, so the check after the loop covers each of them.
  ComposioToolMemory memory;
  for (const Case& c : cases) {
    EXPECT_EQ(DraftArtifact::find(named("create_document"), c.result, std::nullopt, memory), c.address) << c.result;
  }
  // A document call never touches the connected-app memory.
  EXPECT_FALSE(memory.newestArtifact());
}

TEST(DraftArtifact, OtherCallsAnswerOnlyLinksRecordedDuringTheRun) {
  // The memory's clock reads through this shared pointer, so advancing the value gives later links
  // a later time without waiting.
  auto clock = std::make_shared<ComposioToolMemory::TimePoint>(ComposioToolMemory::TimePoint{} + 1000h);
  const ToolCall execute = named("mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL");
  auto made = [](std::string id) {
    return R"({"results":[{"response":{"data":{"url":"https://docs.google.com/document/d/)" + id + R"(/edit"}}}]})";
  };
  ComposioToolMemory memory([clock] { return *clock; });
  // A link recorded before the run.
  memory.observe(execute.name, std::nullopt, made("old"), true);
  // Taken after the old link is recorded and then left unchanged, as find() compares against the
  // start of the run, not the previous call.
  const auto before = memory.newestArtifact();
  // With no artifact here, find() would accept the old link and the next check would test
  // something else.
  ASSERT_TRUE(before);

  // The newest link is still the old one, equal to `before`, so there is no answer.
  EXPECT_EQ(DraftArtifact::find(named("web_search", {{"query", "x"}}), "results", before, memory), std::nullopt);
  *clock += 1s;
  EXPECT_EQ(DraftArtifact::find(execute, made("first"), before, memory), "https://docs.google.com/document/d/first/edit");
  *clock += 1s;
  EXPECT_EQ(DraftArtifact::find(execute, made("second"), before, memory),
            "https://docs.google.com/document/d/second/edit");
  // A later call that makes nothing still answers the newest link of the run.
  EXPECT_EQ(DraftArtifact::find(named("web_search"), "results", before, memory),
            "https://docs.google.com/document/d/second/edit");
  // Without anything before the run, any newest link counts.
  ComposioToolMemory fresh([clock] { return *clock; });
  // An empty memory has no newest link, so a missing `before` alone yields nothing.
  EXPECT_EQ(DraftArtifact::find(named("web_search"), "results", std::nullopt, fresh), std::nullopt);
  EXPECT_EQ(DraftArtifact::find(execute, made("x"), std::nullopt, fresh), "https://docs.google.com/document/d/x/edit");
}

}  // namespace
}  // namespace kestro
