/*
 * Checks the planner from both ends: the prompts built from a snapshot, and the cards made from a
 * model reply. Prompts are compared with complete texts, in testdata or written out here, so a
 * changed word on either side fails. For replies, item() builds a well-formed JSON item, the local
 * parse() dumps the reply to text and runs the real parser at a fixed time, and titles() reduces
 * the cards to which ones survived and in what order. The cases then vary fields, limits and
 * excluded sets around that item.
 */
#include "core/proactive/morning_planner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/fs/atomic_file.h"
#include "core/proactive/proactive_test_support.h"
#include "core/testing/source_folders.h"
#include "core/text/text.h"

namespace kestro {
namespace {

using namespace std::chrono;
using Tier = MorningDraftItem::Tier;
using testing::at;

const auto kNow = at("2026-03-09T03:00:00Z");

// A file that can't be read yields a marker holding its name, so the comparison fails and shows
// which golden text was wanted.
std::string golden(const std::string& name) {
  return fs::readFile(testing::sourceFolders().module / "testdata" / name).value_or("<missing " + name + ">");
}

// Fills every field of the snapshot, so the golden user prompt covers each section. Changing a
// string here means changing user_prompt_full.txt with it.
MorningPlanner::Snapshot fullSnapshot() {
  MorningPlanner::Snapshot s;
  s.dateLine = "Today is Monday, March 9, 2026.";
  s.factLines = {"Project Hollowbrook Pantry: value=funding drive [last updated 2026-03-01]", "Person Greta"};
  s.episodeLines = {"2026-03-08: Planned the venue with Greta."};
  s.projectNames = {"Hollowbrook Pantry", "Pixel fix"};
  s.connectedApps = {"gmail", "googledocs"};
  s.recentOfferLines = {"2026-03-08: Reply to Greta [dismissed] \u2014 Draft a reply"};
  s.capabilityLines = {"the connected-app list is remembered"};
  s.evidenceLines = {"the open_url tool failed 2x in the last 48h"};
  s.playbookLines = {"gmail: threads waiting"};
  return s;
}

// The prompts are the planner's contract with the model: kept byte for byte.
TEST(MorningPlanner, PromptsMatchTheirGoldenTexts) {
  EXPECT_EQ(MorningPlanner::systemPrompt(2), golden("system_prompt_max2.txt"));
  // A second limit shows that the number is filled in from the argument and is not part of the
  // fixed text.
  EXPECT_NE(MorningPlanner::systemPrompt(3).find("propose at most 3 genuinely useful things"), std::string::npos);
  EXPECT_EQ(MorningPlanner::userPrompt(fullSnapshot()), golden("user_prompt_full.txt"));
  // With an empty snapshot the date and the list sections vanish without leaving blank headings.
  // The apps paragraph stays, because it is what limits the plan to local work.
  EXPECT_EQ(MorningPlanner::userPrompt({}),
            "Connected apps: none beyond local documents. Only propose work whose steps run on local files, calendar "
            "events, or notes, and leave \"apps\" empty.\n\nPropose what to offer them this morning, with the steps "
            "for each.");
  // Only a truly empty date line is left out: one made of spaces is kept as it is, followed by its
  // blank line.
  MorningPlanner::Snapshot spaces;
  spaces.dateLine = "  ";
  EXPECT_EQ(MorningPlanner::userPrompt(spaces).substr(0, 4), "  \n\n");
}

TEST(MorningPlanner, SnapshotIsEmptyWithoutFactsEpisodesAndProjects) {
  MorningPlanner::Snapshot s;
  // Evidence and past offers alone give nothing to plan from, so filling them must leave the
  // snapshot empty; a single episode is enough to change that.
  s.evidenceLines = {"x"};
  s.recentOfferLines = {"y"};
  EXPECT_TRUE(s.isEmpty());
  s.episodeLines = {"e"};
  EXPECT_FALSE(s.isEmpty());
}

// Items that keep the default prompt share its words and may count as one topic. A case that
// expects several cards from one reply should pass distinct prompts.
nlohmann::json item(std::string title, std::string prompt = "Draft the quarterly brief for the board.",
                    std::string tier = "substantive") {
  return {{"title", title}, {"tier", tier}, {"blurb", "I can draft it."}, {"taskPrompt", prompt}};
}
std::vector<std::string> titles(const std::vector<MorningDraftItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.title);
  return out;
}
// Goes through dump() so that the cards come from reply text, as they would from the model, and
// not from a ready-made JSON value.
std::vector<MorningDraftItem> parse(const nlohmann::json& reply, int max = 3, std::set<std::string> excluded = {},
                                    std::vector<std::set<std::string>> topics = {}) {
  return MorningPlanner::parse(reply.dump(), kNow, max, excluded, topics);
}

TEST(MorningPlanner, ExtractsTheArray) {
  const std::string array = nlohmann::json::array({item("Pantry brief")}).dump();
  struct Row {
    std::string reply;
    bool isArray;
    std::size_t items;
  };
  // The object row parses as a whole but is no array, so the bracketed part inside it is used. "]
  // then [" has its last closing bracket before its first opening one, and "[1] and [2]" is cut
  // from the first "[" to the last "]", which is not valid JSON. An empty array still counts as a
  // plan, with no cards.
  for (const Row& row : {Row{array, true, 1}, Row{"```json\n" + array + "\n```", true, 1},
                         Row{"Here is the plan: " + array + " Enjoy.", true, 1}, Row{"{\"items\":" + array + "}", true, 1},
                         Row{"[]", true, 0}, Row{" [ ] ", true, 0}, Row{"No plan tonight.", false, 0},
                         Row{"] then [", false, 0}, Row{"[1] and [2]", false, 0}}) {
    SCOPED_TRACE(row.reply);
    EXPECT_EQ(MorningPlanner::replyParsesAsArray(row.reply), row.isArray);
    EXPECT_EQ(MorningPlanner::parse(row.reply, kNow, 3, {}, {}).size(), row.items);
  }
}

TEST(MorningPlanner, ACardFromAnItem) {
  nlohmann::json full = item("  Pantry brief!  ");
  // The empty string and the number 3 are skipped, the outer spaces go, and the 170 characters are
  // cut to 160 with no ellipsis. Six steps remain.
  full["plan"] = {" Open the tracker ", "", 3, std::string(170, 'p'), "4", "5", "6", "7"};
  // Five of the seven entries are usable strings. They are lower-cased and the first four kept, so
  // "z" falls off; the skipped 7 and "" don't use up places.
  full["apps"] = {"Gmail", 7, "", "GoogleDocs", "x", "y", "z"};
  full["because"] = "   ";
  const auto items = parse(nlohmann::json::array({full}));
  ASSERT_EQ(items.size(), 1u);
  const MorningDraftItem& c = items[0];
  EXPECT_EQ(c.title, "Pantry brief!");
  EXPECT_EQ(c.dedupeKey, "pantry brief");
  EXPECT_EQ(c.plan, (std::vector<std::string>{"Open the tracker", std::string(160, 'p'), "4", "5", "6", "7"}));
  EXPECT_EQ(c.apps, (std::vector<std::string>{"gmail", "googledocs", "x", "y"}));
  EXPECT_EQ(c.because, std::nullopt);
  EXPECT_EQ(c.tier, Tier::substantive);
  EXPECT_EQ(c.kind, MorningDraftItem::Kind::suggestion);
  EXPECT_EQ(c.status, MorningDraftItem::Status::suggestion);
  EXPECT_EQ(c.createdAt, kNow);
  EXPECT_EQ(c.id.size(), 36u);
  EXPECT_EQ(c.id, text::uppercased(c.id));
  // Each parse makes fresh ids, so the same reply read twice gives cards that differ in id even
  // though their dedupe keys match.
  EXPECT_NE(c.id, parse(nlohmann::json::array({full}))[0].id);
  // An item without a "plan" field is still a card, with an empty list of steps.
  EXPECT_EQ(nlohmann::json(parse(nlohmann::json::array({item("x", "y", "chore")}))[0].plan), nlohmann::json::array());
}

TEST(MorningPlanner, TiersEvidenceAndCuts) {
  // A capitalised or unknown tier is a chore, whose prompt is cut to 600 characters.
  for (const char* tier : {"Insight", "epic"}) {
    const auto items = parse(nlohmann::json::array({item("T", std::string(700, 'q'), tier)}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].tier, Tier::chore);
    EXPECT_EQ(items[0].taskPrompt.size(), 600u);
  }
  // A substantive item has the longer limit: 2100 characters become 2000.
  EXPECT_EQ(parse(nlohmann::json::array({item("T", std::string(2100, 'q'))}))[0].taskPrompt.size(), 2000u);
  // An insight needs a digit in its evidence; a chore does not.
  nlohmann::json words = item("Replies slipping", "Draft the replies.", "insight");
  words["evidence"] = "three threads idle";
  nlohmann::json digits = words;
  digits["title"] = "Replies slipping again";
  digits["evidence"] = "3 threads idle";
  nlohmann::json chore = words;
  chore["tier"] = "chore";
  chore["title"] = "Chore with words";
  // "three threads idle" has no digit, so the first insight is dropped. The second has nearly the
  // same words and is still kept, which shows that an item dropped for its evidence doesn't claim
  // its topic.
  EXPECT_EQ(titles(parse(nlohmann::json::array({words, digits, chore}))),
            (std::vector<std::string>{"Replies slipping again", "Chore with words"}));
  // Soft trims: a space past the middle, else a hard cut; 60 characters stay.
  const std::string spaced = std::string(40, 'a') + " " + std::string(20, 'b');  // 61
  const std::string solid(61, 'c');
  const std::string sixty(60, 'd');
  // The first title has its space at 40, past the middle of the 60 allowed, so it is cut there.
  // The second has no space and keeps 59 characters, which leaves room for the ellipsis. The
  // prompts differ so that the topic check doesn't drop any of the three.
  EXPECT_EQ(titles(parse(nlohmann::json::array({item(spaced, "Alpha task"), item(solid, "Beta task"),
                                                  item(sixty, "Gamma task")}))),
            (std::vector<std::string>{std::string(40, 'a') + "\u2026", std::string(59, 'c') + "\u2026", sixty}));
}

TEST(MorningPlanner, CapsRepeatsAndTopics) {
  const auto a = item("Pantry brief", "Draft the pantry funding brief.");
  const auto b = item("Venue reply", "Reply to Greta about the venue.");
  const auto c = item("Pixel fix summary", "Summarise the pixel fix branch.");
  nlohmann::json noBlurb = a;
  noBlurb.erase("blurb");
  EXPECT_EQ(titles(parse(nlohmann::json::array({a, b, c}), 1)), std::vector<std::string>{"Pantry brief"});
  // The item without a blurb is malformed and doesn't count towards the limit, so the one place
  // goes to the next item.
  EXPECT_EQ(titles(parse(nlohmann::json::array({noBlurb, b}), 1)), std::vector<std::string>{"Venue reply"});
  EXPECT_TRUE(parse(nlohmann::json::array({a}), 0).empty());
  // Excluded keys match whatever the case and punctuation; a repeated key keeps the first.
  EXPECT_EQ(titles(parse(nlohmann::json::array({item("PANTRY brief!!", "Other words entirely."), b, b}), 3,
                         {"pantry brief"})),
            std::vector<std::string>{"Venue reply"});
  // Topics: 2 of 5 tokens shared is the same topic (0.4); 1 of 4 is not (0.25).
  const std::set<std::string> recent{"alpha", "beta", "gamma"};
  const auto two = item("alpha beta", "delta epsilon");  // {alpha beta delta epsilon} vs recent: 2 of 5
  const auto quarter = item("alpha kappa", "lambda");  // {alpha kappa lambda} vs recent: 1 of 5
  EXPECT_DOUBLE_EQ(MorningPlanner::topicOverlap(MorningPlanner::topicTokens("alpha beta", "delta epsilon"), recent), 0.4);
  EXPECT_DOUBLE_EQ(MorningPlanner::topicOverlap({"alpha", "beta", "gamma"}, {"alpha", "delta"}), 0.25);
  // The limit itself is a repeat: "alpha beta" at exactly 0.4 is dropped, while "alpha kappa" at
  // 0.2 stays.
  EXPECT_EQ(titles(parse(nlohmann::json::array({two, quarter}), 3, {}, {recent})), std::vector<std::string>{"alpha kappa"});
  // Within one reply the first of a topic wins, and a dropped item's key still blocks its title.
  const auto same = item("Pantry brief again", "Draft the pantry funding brief.");
  // "Pantry brief again" has a key of its own, so it is the shared topic that drops it.
  EXPECT_EQ(titles(parse(nlohmann::json::array({a, same, b}))), (std::vector<std::string>{"Pantry brief", "Venue reply"}));
  const std::set<std::string> banned = MorningPlanner::topicTokens("Pantry brief", "Draft the pantry funding brief.");
  // The first item falls to the banned topic. The second has other prompt words but the same
  // title, so the key must be remembered even for an item that the topic check drops.
  EXPECT_EQ(titles(parse(nlohmann::json::array({a, item("Pantry brief", "Something else altogether."), b}), 3, {},
                         {banned})),
            std::vector<std::string>{"Venue reply"});
}

}  // namespace
}  // namespace kestro
