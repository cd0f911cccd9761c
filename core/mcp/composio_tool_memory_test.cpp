/*
 * Drives a ComposioToolMemory through its public calls, on a clock the test sets and in a fixed
 * time zone, so that ages and day names are the same on each run. Slugs, schema marks, schema
 * texts and links go in through observe or the direct record calls, and come out through the
 * queries, the prompt blocks and the JSON snapshot. Slugs, marks, texts and links are capped, and
 * the tests pin which entry leaves first. Later tests feed snapshots back through restore, refuse
 * damaged ones, and mix the calls across threads.
 */
#include "core/mcp/composio_tool_memory.h"

#include "core/json/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using TimePoint = ComposioToolMemory::TimePoint;
using Artifact = ComposioToolMemory::Artifact;

// 2026-03-05 14:07:00 UTC.
const TimePoint kT0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 14h + 7min;

// A memory on a hand-set clock, in a zone with no daylight saving (UTC-5).
class ToolMemory : public ::testing::Test {
 protected:
  // The memory reads this through its callback, so changing it moves time for later calls. It is
  // declared before `memory` so that it is initialised first, whatever the constructor does with
  // the callback.
  TimePoint now = kT0;
  ComposioToolMemory memory{[this] { return now; }, "America/Bogota"};

  // The comma after the last object leaves the text short of valid JSON. The slug scanners do not
  // mind, since they look for quoted keys in plain text and parse nothing.
  static std::string searchResult(const Strings& slugs) {
    std::string text = R"({"results":[)";
    for (const auto& slug : slugs) text += R"({"tool_slug":")" + slug + R"("},)";
    return text + "]}";
  }
  // Feeds the slugs in as one successful search result; the last one in the list ends up the
  // newest.
  void search(const Strings& slugs) { memory.observe("COMPOSIO_SEARCH_TOOLS", std::nullopt, searchResult(slugs), true); }
};

std::string numbered(const char* prefix, int i) { return std::string(prefix) + std::to_string(i); }

TEST_F(ToolMemory, SlugsAreRecordedOnceMovedToTheNewestEndAndCappedAtForty) {
  search({"GMAIL_SEND_EMAIL", "GMAIL_SEND_EMAIL", "SLACK_POST"});
  // Toolkits are answered by newest slug first, and the repeat inside one result adds nothing.
  EXPECT_EQ(memory.knownToolkits(), (Strings{"slack", "gmail"}));
  search({"GMAIL_SEND_EMAIL"});  // again: now the newest
  EXPECT_EQ(memory.knownToolkits(), (Strings{"gmail", "slack"}));

  memory.removeAll();
  // One slug per call is needed here: a scan takes at most fifteen from a result, so a single
  // result with 41 slugs would never reach the cap of forty.
  for (int i = 1; i <= 41; ++i) search({numbered("NOTION_ACTION", i)});
  const auto slugs = memory.knownSlugs("add a page in notion");
  ASSERT_EQ(slugs.size(), 40u);
  EXPECT_EQ(slugs.front(), "NOTION_ACTION41");
  EXPECT_EQ(slugs.back(), "NOTION_ACTION2");  // the 41st evicted the oldest
}

TEST_F(ToolMemory, MetaToolsAreNeverSlugs) {
  // The tool name is recognised with its server prefix as well as bare.
  memory.observe("mcp__composio__COMPOSIO_SEARCH_TOOLS", std::nullopt,
                 R"({"slug":"COMPOSIO_MULTI_EXECUTE_TOOL","name":"SLACK_POST"})", true);
  EXPECT_EQ(memory.knownSlugs("post it to slack"), Strings{"SLACK_POST"});
}

TEST_F(ToolMemory, NotFoundFailureEvictsOnlyNamedSlugs) {
  // GMAIL_SEND is deliberately the beginning of GMAIL_SEND_EMAIL_V2; the second failure below
  // depends on it.
  search({"GMAIL_SEND", "GMAIL_SEND_EMAIL_V2", "SLACK_POST"});
  memory.markSchemaFetched({"GMAIL_SEND"});
  memory.recordSchemaText({"GMAIL_SEND"}, "schema");
  // "not found" without tool, slug or action: nothing leaves.
  memory.observe("COMPOSIO_MULTI_EXECUTE_TOOL", std::nullopt, "Page GMAIL_SEND not found", false);
  // The task text names gmail only, so SLACK_POST is not among the two.
  EXPECT_EQ(memory.knownSlugs("email it with gmail").size(), 2u);
  // A known slug that is only the start of a named one leaves as well.
  memory.observe("COMPOSIO_MULTI_EXECUTE_TOOL", std::nullopt, "Tool GMAIL_SEND_EMAIL_V2 not found", false);
  EXPECT_TRUE(memory.knownSlugs("email it with gmail").empty());
  EXPECT_EQ(memory.knownSlugs("post to slack"), Strings{"SLACK_POST"});
  // Schema marks and texts stay.
  EXPECT_FALSE(memory.needsSchemaFetch("GMAIL_SEND"));
  memory.recordSchemaText({"SLACK_POST"}, "other");
  // Searching puts the evicted slug back in the list. Its text then shows without being recorded
  // again, so eviction had left it in place.
  search({"GMAIL_SEND"});
  EXPECT_NE(memory.knownSchemaBlock("email it with gmail").find("schema"), std::string::npos);
}

TEST_F(ToolMemory, SchemaBookkeeping) {
  EXPECT_TRUE(memory.needsSchemaFetch("GMAIL_SEND"));
  // Marked in lower case and asked for in two other spellings: schema marks ignore letter case.
  memory.markSchemaFetched({"gmail_send"});
  EXPECT_FALSE(memory.needsSchemaFetch("GMAIL_SEND"));
  EXPECT_FALSE(memory.needsSchemaFetch("Gmail_Send"));

  memory.observe("COMPOSIO_MULTI_EXECUTE_TOOL", std::nullopt,
                 R"({"results":[{"tool_slug":"SLACK_POST","ok":true}]})", true);
  // No schema was fetched for this slug. Having been executed successfully is enough.
  EXPECT_FALSE(memory.needsSchemaFetch("SLACK_POST"));

  // A schema-tool result marks what it names.
  memory.observe("COMPOSIO_GET_TOOL_SCHEMAS", std::nullopt, R"({"tool_slug":"NOTION_CREATE_PAGE"})", true);
  EXPECT_FALSE(memory.needsSchemaFetch("NOTION_CREATE_PAGE"));

  // SLACK_POST was executed and GMAIL_SEND was marked as gmail_send, which leaves only the slug
  // not met before.
  EXPECT_EQ(memory.slugsNeedingSchemas(R"({"slug":"SLACK_POST"},{"slug":"GITHUB_STAR"},{"name":"GMAIL_SEND"})"),
            Strings{"GITHUB_STAR"});

  // The 201st mark evicts the oldest inserted.
  for (int i = 1; i <= 201; ++i) memory.markSchemaFetched({numbered("JIRA_A", i)});
  EXPECT_TRUE(memory.needsSchemaFetch("GMAIL_SEND"));  // inserted first: gone
  EXPECT_FALSE(memory.needsSchemaFetch("JIRA_A201"));
  // The loop alone makes 201 marks for 200 places, so JIRA_A2 to JIRA_A201 fill the set and A2 is
  // the oldest survivor, however many marks came before.
  EXPECT_FALSE(memory.needsSchemaFetch("JIRA_A2"));
  EXPECT_TRUE(memory.needsSchemaFetch("JIRA_A1"));  // second oldest: gone too (NOTION came before)
}

TEST_F(ToolMemory, SchemaTexts) {
  search({"GMAIL_SEND", "GMAIL_LIST", "GMAIL_DRAFT"});
  // An empty slug list and an empty text both record nothing, so the block stays empty although
  // gmail slugs are known.
  memory.recordSchemaText({}, "x");
  memory.recordSchemaText({"GMAIL_SEND"}, "");
  EXPECT_EQ(memory.knownSchemaBlock("send it with gmail"), "");

  // One text is stored for two slugs, the first given in lower case. Both slugs match the task,
  // yet the text must appear once.
  memory.recordSchemaText({"gmail_send", "GMAIL_LIST"}, "shared");
  // The text is longer than the block will show: 3000 characters go in and 2500 come out.
  // GMAIL_DRAFT was searched last, so its text leads.
  memory.recordSchemaText({"GMAIL_DRAFT"}, std::string(3000, 'd'));
  const std::string header =
      "Argument schemas already known for tools this task needs \u2014 build COMPOSIO_MULTI_EXECUTE_TOOL "
      "arguments straight from these and do NOT call COMPOSIO_GET_TOOL_SCHEMAS or COMPOSIO_SEARCH_TOOLS:\n\n";
  // Newest slug first, at most two texts, never the same text twice.
  EXPECT_EQ(memory.knownSchemaBlock("send it with gmail"), header + std::string(2500, 'd') + "\n\nshared");
  // No known toolkit is named in this task; in the next one slack is named, but no slack slug is
  // known.
  EXPECT_EQ(memory.knownSchemaBlock("tell me a joke"), "");
  EXPECT_EQ(memory.knownSchemaBlock("post on slack"), "");

  // The 17th distinct slug evicts the text recorded longest ago; recording again refreshes.
  memory.removeAll();
  // Only these two slugs are in the list, so only their texts can be looked for in the block. The
  // others just fill the sixteen places.
  search({"GMAIL_T1", "GMAIL_T2"});
  for (int i = 1; i <= 16; ++i) memory.recordSchemaText({numbered("GMAIL_T", i)}, numbered("text", i));
  // Recording T1 again takes no new place but makes T2 the oldest, so T17 pushes out text2 and the
  // new text1 stays.
  memory.recordSchemaText({"GMAIL_T1"}, "text1 again");
  memory.recordSchemaText({"GMAIL_T17"}, "text17");
  EXPECT_NE(memory.knownSchemaBlock("gmail please").find("text1 again"), std::string::npos);
  EXPECT_EQ(memory.knownSchemaBlock("gmail please").find("text2"), std::string::npos);
}

TEST_F(ToolMemory, ArtifactsFromExecutionAndOpenUrl) {
  // The scanner stops after three links, before any is checked for credentials. The refused link
  // therefore uses up the third place, and neither e.example link is reached.
  const std::string result =
      R"({"data":{"url":"https://docs.example/d/A?usp=sharing","b":"https://docs.example/d/B",
          "c":"https://files.example/f?access_token=s3cret","d":"https://e.example/4","e":"https://e.example/5"}})";
  memory.observe("mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL", std::nullopt, result, true);
  // Three links taken, the one with a credential not recorded.
  EXPECT_EQ(memory.newestArtifact(),
            (Artifact{"https://docs.example/d/B", "mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL", kT0}));
  // The first argument is an age limit in seconds; this link is of age zero.
  EXPECT_EQ(memory.latestArtifact(3600, now)->url, "https://docs.example/d/B");

  // open_url of a result link (up to query, fragment, slashes and case) is recorded...
  now += 10s;
  memory.observe("open_url", std::string("https://DOCS.example/d/a/#top"), "Opened.", true);
  EXPECT_EQ(memory.newestArtifact(), (Artifact{"https://DOCS.example/d/a/#top", "open_url", kT0 + 10s}));
  // ...and so is the credential link's identity, though it never became an artifact.
  memory.observe("open_url", std::string("https://files.example/f"), "Opened.", true);
  EXPECT_EQ(memory.newestArtifact()->url, "https://files.example/f");
  // Any other link, or another tool name, records nothing.
  memory.observe("open_url", std::string("https://elsewhere.example/"), "Opened.", true);
  // This link would qualify, so it is the tool name in capitals that is turned down: the
  // comparison is exact.
  memory.observe("OPEN_URL", std::string("https://docs.example/d/B"), "Opened.", true);
  EXPECT_EQ(memory.newestArtifact()->url, "https://files.example/f");

  // Two hours later the fast path finds nothing; older artifacts are never answered.
  EXPECT_FALSE(memory.latestArtifact(3600, now + 2h).has_value());
  // The link lies an hour in the future here. A negative age counts as recent.
  EXPECT_TRUE(memory.latestArtifact(3600, now - 1h).has_value());  // recorded "after" now
}

TEST_F(ToolMemory, SixthArtifactEvictsTheOldestAndARepeatReplaces) {
  for (int i = 1; i <= 5; ++i) memory.record({{numbered("https://a.example/", i), "t", kT0}});
  // The old entry is replaced, not kept beside the new one, so there are still five and the next
  // link evicts only one.
  memory.record({{"https://a.example/1", "again", kT0 + 1s}});  // moves to the newest end
  memory.record({{"https://a.example/6", "t", kT0}});            // evicts 2, the oldest now
  // The snapshot is used because it shows the whole list, oldest first, where newestArtifact shows
  // one entry.
  const auto json = nlohmann::json::parse(*memory.snapshotJSON());
  Strings urls;
  for (const auto& a : json["artifacts"]) urls.push_back(a["url"]);
  EXPECT_EQ(urls, (Strings{"https://a.example/3", "https://a.example/4", "https://a.example/5",
                           "https://a.example/1", "https://a.example/6"}));
}

TEST_F(ToolMemory, PromptBlock) {
  // With nothing known there is no heading either.
  EXPECT_EQ(memory.promptBlock(now), "");

  // The newest 25, A6 to A30, are chosen first and then sorted as text, which is why A10 leads and
  // A6 to A9 come last.
  for (int i = 1; i <= 30; ++i) search({numbered("SLACK_A", i)});
  const std::string slugBlock = memory.promptBlock(now);
  const std::string expectedStart =
      "Composio tool slugs already discovered (skip COMPOSIO_SEARCH_TOOLS when one of these fits the task): "
      "SLACK_A10, SLACK_A11, ";
  EXPECT_EQ(slugBlock.substr(0, expectedStart.size()), expectedStart);
  EXPECT_NE(slugBlock.find("SLACK_A29, SLACK_A30, SLACK_A6, SLACK_A7, SLACK_A8, SLACK_A9. These are NAMES only \u2014 "
                           "before the FIRST COMPOSIO_MULTI_EXECUTE_TOOL of any slug you haven't successfully "
                           "executed, call COMPOSIO_GET_TOOL_SCHEMAS for it and build the arguments from that "
                           "schema. Never guess argument names or pass a human-readable name where the schema "
                           "asks for an id."),
            std::string::npos);
  // In text order A5 would stand between A30 and A6, so it would be followed by a comma if it were
  // listed.
  EXPECT_EQ(slugBlock.find("SLACK_A5,"), std::string::npos);  // only the 25 newest

  // Links: 23:50 local, rendered at 00:10 the next day, is "yesterday"; two days back "earlier";
  // more than 48 hours back not shown.
  const TimePoint midnight = std::chrono::sys_days{std::chrono::year{2026} / 3 / 6} + 5h;  // 00:00 in UTC-5
  // At the time of rendering, ten minutes past midnight, this link is 49 h 10 min old and falls
  // outside the 48 hours.
  memory.record({{"https://old.example/x", "COMPOSIO_MULTI_EXECUTE_TOOL", midnight - 49h}});
  // This is 23:00 local time on 4 March, rendered on 6 March. Two calendar days lie between, hence
  // "earlier", although little more than 25 hours have passed.
  memory.record({{"https://two.example/x", "COMPOSIO_MULTI_EXECUTE_TOOL", midnight - 25h}});
  // Only twenty minutes old when rendered, yet "yesterday": the word follows the local calendar
  // day, not the age.
  memory.record({{"https://late.example/x", "open_url", midnight - 10min}});
  memory.record({{"https://now.example/x", "open_url", midnight + 5min}});
  EXPECT_EQ(memory.promptBlock(midnight + 10min),
            slugBlock +
                "\n\nLinks Kestro recently created or opened \u2014 when the user asks to see, open, or pull up a "
                "recent result (\"the doc from yesterday\", \"what I was working on\"), use open_url with the "
                "matching link instead of re-searching for it:\n"
                "- https://now.example/x (from open_url, today)\n"
                "- https://late.example/x (from open_url, yesterday)\n"
                "- https://two.example/x (from COMPOSIO_MULTI_EXECUTE_TOOL, earlier)");

  // Only old links: the slug block alone.
  EXPECT_EQ(memory.promptBlock(midnight + 72h), slugBlock);
  // Without slugs the links block stands alone.
  ComposioToolMemory linksOnly{[this] { return now; }, "America/Bogota"};
  linksOnly.record({{"https://now.example/x", "open_url", midnight + 5min}});
  // The first 40 characters end just before the dash. Matching from position zero also shows that
  // no blank lines are left over from the absent slug block.
  EXPECT_EQ(linksOnly.promptBlock(midnight + 10min).substr(0, 40), "Links Kestro recently created or opened ");
}

TEST_F(ToolMemory, SnapshotRoundTrips) {
  // The empty lists are written out, but "schemaTexts" is left out altogether while there are no
  // texts.
  EXPECT_EQ(nlohmann::json::parse(*memory.snapshotJSON()),
            nlohmann::json::parse(R"({"artifacts":[],"executedSlugs":[],"schemaSlugs":[],"slugs":[]})"));

  search({"SLACK_POST", "GMAIL_SEND"});
  // Given out of alphabetical order on purpose: the snapshot sorts the schema marks, while "slugs"
  // keeps its order from oldest to newest.
  memory.markSchemaFetched({"SLACK_POST", "AIRTABLE_LIST"});
  memory.markExecuted({"GMAIL_SEND"});
  memory.recordSchemaText({"SLACK_POST"}, "{\"channel\":\"string\"}\n\u00e9");
  // The half second is there to be lost, since the snapshot writes whole seconds.
  memory.record({{"https://docs.example/d/1", "open_url", kT0 + 500ms}});
  const std::string snapshot = *memory.snapshotJSON();
  // Compared as text, so key order, indentation and the unescaped é are all pinned. Backslashes
  // inside the raw string are JSON's own escapes; the é needs a C++ escape, so it sits in an
  // ordinary literal between two raw ones.
  EXPECT_EQ(snapshot, R"({
  "artifacts": [
    {
      "label": "open_url",
      "recordedAt": "2026-03-05T14:07:00Z",
      "url": "https://docs.example/d/1"
    }
  ],
  "executedSlugs": [
    "GMAIL_SEND"
  ],
  "schemaSlugs": [
    "AIRTABLE_LIST",
    "SLACK_POST"
  ],
  "schemaTexts": {
    "SLACK_POST": "{\"channel\":\"string\"}\n)" "\u00e9" R"("
  },
  "slugs": [
    "SLACK_POST",
    "GMAIL_SEND"
  ]
})");

  ComposioToolMemory restored{[this] { return now; }, "America/Bogota"};
  restored.restore(snapshot);
  // Writing the restored memory gives the same bytes, so a save and load cycle does not drift.
  EXPECT_EQ(restored.snapshotJSON(), snapshot);
  EXPECT_EQ(restored.newestArtifact(), (Artifact{"https://docs.example/d/1", "open_url", kT0}));  // whole seconds
  EXPECT_FALSE(restored.needsSchemaFetch("AIRTABLE_LIST"));
  // GMAIL_SEND has only an execution mark in the file, and that still makes a schema fetch
  // unnecessary after the restore.
  EXPECT_FALSE(restored.needsSchemaFetch("GMAIL_SEND"));
  // The artifact's identity is a result link again: opening it records it.
  restored.observe("open_url", std::string("https://docs.example/d/1/"), "ok", true);
  EXPECT_EQ(restored.newestArtifact()->url, "https://docs.example/d/1/");
}

TEST_F(ToolMemory, RestoreCapsAndRefusals) {
  // Every list is filled past its cap. The excess goes from different ends: slugs and links keep
  // their last entries, which are the newest, while schema marks and texts keep their first.
  nlohmann::json file = {{"slugs", nlohmann::json::array()}, {"artifacts", nlohmann::json::array()}};
  for (int i = 1; i <= 50; ++i) file["slugs"].push_back(numbered("SLACK_S", i));
  for (int i = 1; i <= 7; ++i) {
    file["artifacts"].push_back({{"url", numbered("https://a.example/", i)}, {"label", "l"},
                                 {"recordedAt", "2026-03-05T14:07:00Z"}});
  }
  // Numbering from 1001 keeps text order and number order the same, so the first 200 end at S1200
  // either way. The keys from K101 serve the same purpose. Both members start out missing; the
  // JSON library creates them on first use.
  for (int i = 1; i <= 250; ++i) file["schemaSlugs"].push_back(numbered("S", 1000 + i));
  for (int i = 1; i <= 20; ++i) file["schemaTexts"][numbered("K", 100 + i)] = numbered("text", i);
  memory.restore(file.dump());
  const auto slugs = memory.knownSlugs("post to slack");
  ASSERT_EQ(slugs.size(), 40u);
  // Newest come first, so the last entry is the oldest one kept: of 50 slugs, 11 to 50 remain.
  EXPECT_EQ(slugs.back(), "SLACK_S11");  // the last 40 kept
  EXPECT_EQ(memory.newestArtifact()->url, "https://a.example/7");
  const auto snapshot = nlohmann::json::parse(*memory.snapshotJSON());
  EXPECT_EQ(snapshot["artifacts"].size(), 5u);
  // Of seven links the last five remain, 3 to 7.
  EXPECT_EQ(snapshot["artifacts"][0]["url"], "https://a.example/3");
  EXPECT_EQ(snapshot["schemaSlugs"].size(), 200u);
  EXPECT_EQ(snapshot["schemaSlugs"].back(), "S1200");  // the first 200 of the list
  ASSERT_EQ(snapshot["schemaTexts"].size(), 16u);
  EXPECT_EQ(snapshot["schemaTexts"].begin().key(), "K101");  // the first 16 by key
  EXPECT_EQ(std::prev(snapshot["schemaTexts"].end()).key(), "K116");

  // Files that do not decode change nothing.
  const std::string before = *memory.snapshotJSON();
  // Both helpers change a copy, so `file` stays valid and each case has a single defect.
  auto without = [&](const char* key) {
    auto copy = file;
    copy.erase(key);
    return copy.dump();
  };
  auto with = [&](const std::function<void(nlohmann::json&)>& change) {
    auto copy = file;
    change(copy);
    return copy.dump();
  };
  const std::string refused[] = {
      "", "not json", "[]", without("slugs"), without("artifacts"),
      with([](auto& f) { f["artifacts"][0].erase("recordedAt"); }),
      with([](auto& f) { f["artifacts"][0]["recordedAt"] = "2026-03-05T14:07:00.250Z"; }),
      with([](auto& f) { f["artifacts"][0]["recordedAt"] = "2026-02-30T14:07:00Z"; }),
      // A date the clock cannot hold reads as absent.
      with([](auto& f) { f["artifacts"][0]["recordedAt"] = "1600-01-01T00:00:00Z"; }),
      with([](auto& f) { f["artifacts"][0]["recordedAt"] = "9999-12-31T23:59:59Z"; }),
      with([](auto& f) { f["slugs"][0] = 5; }),
      with([](auto& f) { f["schemaSlugs"] = "S1"; }),
      with([](auto& f) { f["schemaTexts"]["K1"] = 1; }),
  };
  for (const auto& bytes : refused) {
    EXPECT_FALSE(memory.restore(bytes)) << bytes.substr(0, 200);
    // The whole snapshot is compared, so a restore that applied some members before meeting the
    // bad one would fail here.
    EXPECT_EQ(*memory.snapshotJSON(), before) << bytes.substr(0, 200);
  }
  // A date the clock holds, far from now: its age is taken without overflow and it is no recent link.
  EXPECT_TRUE(memory.restore(R"({"slugs":[],"artifacts":[{"url":"https://a.example/old","label":"l","recordedAt":"1700-01-01T00:00:00Z"}]})"));
  // On a clock with 64-bit nanoseconds, which reaches about 292 years either side of 1970, the
  // year 1700 fits. Its distance from 2026, some 326 years, does not, so a plain subtraction would
  // overflow.
  EXPECT_EQ(memory.promptBlock().find("https://a.example/old"), std::string::npos);
  // Optional members may be missing or null.
  EXPECT_TRUE(memory.restore(R"({"slugs":["GMAIL_X"],"artifacts":[],"schemaSlugs":null,"unknown":1})"));
  // A restore replaces the contents instead of merging: the earlier slugs, links, marks and texts
  // are gone, and the members that were null or missing come back empty.
  EXPECT_EQ(nlohmann::json::parse(*memory.snapshotJSON()),
            nlohmann::json::parse(R"({"artifacts":[],"executedSlugs":[],"schemaSlugs":[],"slugs":["GMAIL_X"]})"));
}

TEST_F(ToolMemory, ConcurrentUseIsSafe) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run; the
    // memory is shared through `this`.
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        // Multiplying by 1000 gives each thread its own slugs, 200 in all, so the cap of forty is
        // passed and eviction runs while other threads read.
        memory.observe("COMPOSIO_MULTI_EXECUTE_TOOL", std::nullopt,
                       R"({"tool_slug":"SLACK_A)" + std::to_string(t * 1000 + i) + R"(","u":"https://x.example/)" +
                           std::to_string(i) + "\"}",
                       true);
        (void)memory.promptBlock(kT0);
        (void)memory.knownSchemaBlock("slack");
        // Another thread may record something between the snapshot and the restore, and the
        // restore then drops it. The final contents cannot be predicted, so the check at the end
        // only sets a bound.
        memory.restore(*memory.snapshotJSON());
      }
    });
  }
  // All threads must be joined before the check reads the result and before the vector is
  // destroyed, since destroying a joinable std::thread ends the program.
  for (auto& thread : threads) thread.join();
  // Every slug written begins with SLACK_, so a second toolkit could only come from damaged data.
  EXPECT_LE(memory.knownToolkits().size(), 1u);
}

}  // namespace
}  // namespace kestro
