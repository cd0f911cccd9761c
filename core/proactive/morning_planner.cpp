/*
 * Prepares both prompts for a planning request and turns the model's reply into draft items. The
 * reply is treated as loose text: `extractJSONArray` finds the array in it, and `parse` then
 * trims, shortens and filters element by element, skipping an unusable one without giving up the
 * rest. Repeats are caught twice, by the normalised title from `dedupeKey` and by the word overlap
 * from `topicTokens` and `topicOverlap`. The offer log uses the last two functions as well, so a
 * change to them also affects which topics it bans. The only state kept between calls is the
 * authored prompt text.
 */
#include "core/proactive/morning_planner.h"

#include <nlohmann/json.hpp>

#include <unicode/uchar.h>

#include <fstream>
#include <sstream>

#include "core/json/json.h"
#include "core/memory/memory_context_builder.h"
#include "core/memory/memory_id.h"
#include "core/shell/resources_folder.h"
#include "core/text/text.h"

namespace kestro::MorningPlanner {

namespace {

using Json = nlohmann::json;
using Tier = MorningDraftItem::Tier;

// Upper bounds on the stored text, measured in characters rather than bytes. For texts cut by
// `softTrimmed` the added ellipsis is included.
constexpr std::size_t kTitleLimit = 60;
constexpr std::size_t kBlurbLimit = 160;
constexpr std::size_t kBecauseLimit = 200;
constexpr std::size_t kChorePromptLimit = 600;
constexpr std::size_t kPromptLimit = 2000;
constexpr std::size_t kEvidenceLimit = 300;
constexpr std::size_t kPlanSteps = 6, kPlanStepLength = 160;
constexpr std::size_t kApps = 4, kAppLength = 40;

// Read once, at the first call, and kept for the life of the process, so later edits to the file
// need a restart. A file that cannot be opened gives an empty text.
const std::string& authoredSystemPrompt() {
  static const std::string text = [] {
    std::ifstream in(systemPromptFile(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    std::string s = content.str();
    // The file ends with a line feed; the prompt does not.
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }();
  return text;
}

// Combining marks count too, so a letter written with a separate accent is not split in two by
// `dedupeKey`.
bool isAlphanumeric(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

bool hasDecimalDigit(std::string_view s) {
  for (char32_t c : text::toUtf32(s))
    if (text::isDigit(c)) return true;
  return false;
}

// An empty list adds nothing, so no heading stands without lines under it.
void appendListed(std::vector<std::string>& sections, std::string_view heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::string section(heading);
  for (const std::string& line : lines) section += "\n- " + line;
  sections.push_back(std::move(section));
}

// Points into `object`, so the result must not outlive it. A member holding JSON null gives a
// non-null pointer, which is why callers still test the type.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<Json> arrayIn(std::string_view text) {
  auto value = json::parse(text);
  if (value && value->is_array()) return value;
  return std::nullopt;
}

}  // namespace

std::filesystem::path systemPromptFile() { return resourcesFolder() / "proactive" / "planner_system_prompt.txt"; }

std::string systemPrompt(std::string_view authored, int maxItems) {
  return text::replaceAll(authored, "{maxItems}", std::to_string(maxItems));
}

std::string systemPrompt(int maxItems) { return systemPrompt(authoredSystemPrompt(), maxItems); }

// Sections appear in a fixed order, separated by blank lines, and empty ones are left out.
// Connected apps are the exception: an empty list is spelled out as a restriction, so that the
// model does not assume apps it cannot use.
std::string userPrompt(const Snapshot& s) {
  std::vector<std::string> sections;
  if (!s.dateLine.empty()) sections.push_back(s.dateLine);
  appendListed(sections, "What Kestro remembers about the user:", s.factLines);
  if (!s.projectNames.empty()) sections.push_back("Active projects: " + text::join(s.projectNames, ", "));
  appendListed(sections, "Recent context:", s.episodeLines);
  appendListed(sections, "Already offered on recent mornings (do NOT offer these again, even reworded):", s.recentOfferLines);
  appendListed(sections,
               "Fresh evidence from the last 48 hours (real numbers \u2014 ground insight items in these, never invent):",
               s.evidenceLines);
  if (!s.connectedApps.empty())
    sections.push_back("Connected apps Kestro can work in: " + text::join(s.connectedApps, ", "));
  else
    sections.push_back(
        "Connected apps: none beyond local documents. Only propose work whose steps run on local files, calendar "
        "events, or notes, and leave \"apps\" empty.");
  appendListed(sections, "Capability notes (be honest about these in what you propose):", s.capabilityLines);
  appendListed(sections, "What great proactive work looks like per app (a menu of moves, not a script):", s.playbookLines);
  sections.push_back("Propose what to offer them this morning, with the steps for each.");
  return text::join(sections, "\n\n");
}

// Tries the whole reply first, then the span from the first '[' to the last ']'. `Here you go:
// [{"title":"x"}] Enjoy` gives the inner array, but `[1] and [2]` gives nothing, as the span
// between the outer brackets is not valid JSON.
std::optional<Json> extractJSONArray(std::string_view reply) {
  if (auto whole = arrayIn(reply)) return whole;
  const std::size_t first = reply.find('[');
  const std::size_t last = reply.rfind(']');
  if (first == std::string_view::npos || last == std::string_view::npos || first >= last) return std::nullopt;
  return arrayIn(reply.substr(first, last - first + 1));
}

bool replyParsesAsArray(std::string_view reply) { return extractJSONArray(reply).has_value(); }

// Nothing for a missing, non-string or blank value. `max` must be at least 1, because `max - 1` is
// unsigned.
std::optional<std::string> softTrimmed(const Json* value, std::size_t max) {
  if (!value || !value->is_string()) return std::nullopt;
  std::string s = text::trimmed(value->get_ref<const std::string&>());
  if (s.empty()) return std::nullopt;
  if (text::characterCount(s) <= max) return s;
  // One character is left for the ellipsis. With a limit of 60 the piece has 59 characters; a last
  // space after 52 shortens it to those 52, but one after 20 is ignored, as 20 is not above 30,
  // and the word is cut instead.
  std::string piece = text::prefix(s, max - 1);
  if (const std::size_t space = piece.rfind(' '); space != std::string::npos) {
    if (text::characterCount(std::string_view(piece).substr(0, space)) > max / 2) piece.resize(space);
  }
  return piece + "\u2026";
}

std::vector<std::string> trimmedStrings(const Json* value, std::size_t maxCount, std::size_t maxLength) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const Json& element : *value) {
    // Counts accepted strings only, so blank or non-string elements do not use up places. Unlike
    // `softTrimmed`, a long string is cut without an ellipsis.
    if (out.size() >= maxCount) break;
    if (!element.is_string()) continue;
    std::string s = text::trimmed(element.get_ref<const std::string&>());
    if (s.empty()) continue;
    out.push_back(text::prefix(s, maxLength));
  }
  return out;
}

// Case and punctuation do not distinguish titles: "Pantry-brief" and "pantry brief" give the same
// key.
std::string dedupeKey(std::string_view title) {
  std::u32string chars = text::toUtf32(text::lowercased(title));
  for (char32_t& c : chars)
    if (!isAlphanumeric(c)) c = U' ';
  return text::join(text::split(text::fromUtf32(chars), ' '), " ");
}

std::set<std::string> topicTokens(std::string_view title, std::string_view taskPrompt) {
  std::string joined(title);
  // Keeps the last word of the title from running into the first word of the prompt.
  joined += ' ';
  joined += taskPrompt;
  return MemoryContextBuilder::meaningfulTokens(joined);
}

// Shared tokens divided by distinct tokens in both sets. With sets of 3 and 5 that share 3, this
// is 3 / (3 + 5 - 3) = 0.6. Empty sets give 0, which also avoids dividing zero by zero.
double topicOverlap(const std::set<std::string>& a, const std::set<std::string>& b) {
  if (a.empty() || b.empty()) return 0;
  const std::set<std::string>& small = a.size() <= b.size() ? a : b;
  const std::set<std::string>& large = a.size() <= b.size() ? b : a;
  std::size_t shared = 0;
  for (const std::string& token : small) shared += large.count(token);
  return static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
}

// Earlier elements win: the reply's order decides which of two similar proposals is kept. Skipped
// elements do not count towards `maxItems`, so later ones can still fill the list.
std::vector<MorningDraftItem> parse(std::string_view reply, std::chrono::system_clock::time_point now, int maxItems,
                                    const std::set<std::string>& excludedKeys,
                                    const std::vector<std::set<std::string>>& recentTopicSets) {
  std::vector<MorningDraftItem> items;
  const auto array = extractJSONArray(reply);
  // The sign is tested here because the loop converts `maxItems` to `std::size_t`, where -1 would
  // become a huge limit.
  if (!array || maxItems <= 0) return items;
  // Starting from the caller's keys and topics lets one test cover both recent offers and items
  // accepted earlier in this reply.
  std::set<std::string> seen = excludedKeys;
  std::vector<std::set<std::string>> topics = recentTopicSets;

  for (const Json& element : *array) {
    if (items.size() >= static_cast<std::size_t>(maxItems)) break;
    if (!element.is_object()) continue;

    // A missing or unknown tier becomes a chore, which needs no evidence but gets the shorter
    // prompt limit. It has to be settled first, since both rules below depend on it.
    Tier tier = Tier::chore;
    if (const Json* raw = member(element, "tier"); raw && raw->is_string())
      tier = tierFromRaw(raw->get_ref<const std::string&>()).value_or(Tier::chore);

    const auto title = softTrimmed(member(element, "title"), kTitleLimit);
    if (!title) continue;
    const auto blurb = softTrimmed(member(element, "blurb"), kBlurbLimit);
    if (!blurb) continue;
    const Json* rawPrompt = member(element, "taskPrompt");
    if (!rawPrompt || !rawPrompt->is_string()) continue;
    std::string taskPrompt = text::trimmed(rawPrompt->get_ref<const std::string&>());
    if (taskPrompt.empty()) continue;
    taskPrompt = text::prefix(taskPrompt, tier == Tier::chore ? kChorePromptLimit : kPromptLimit);

    std::optional<std::string> evidence;
    if (const Json* raw = member(element, "evidence"); raw && raw->is_string()) {
      // Cut before the digit test, so a number beyond the 300th character does not count as
      // evidence.
      std::string cut = text::prefix(text::trimmed(raw->get_ref<const std::string&>()), kEvidenceLimit);
      if (!cut.empty()) evidence = std::move(cut);
    }
    // An insight must show a number; for other tiers missing evidence is accepted.
    if (tier == Tier::insight && (!evidence || !hasDecimalDigit(*evidence))) continue;

    std::string key = dedupeKey(*title);
    // Comes after the required fields, so an unusable element does not reserve its title. A
    // proposal dropped below for its topic, however, has already reserved its key.
    if (!seen.insert(key).second) continue;

    // Uses the shortened title and prompt, the same texts stored in the item, so the log derives
    // the same tokens when it records it.
    std::set<std::string> tokens = topicTokens(*title, taskPrompt);
    bool repeat = false;
    for (const auto& earlier : topics)
      if (!tokens.empty() && topicOverlap(earlier, tokens) >= sameTopicOverlap) {
        repeat = true;
        break;
      }
    if (repeat) continue;
    // Added only for items that are kept; a rejected repeat does not widen what later elements are
    // compared with.
    topics.push_back(std::move(tokens));

    MorningDraftItem item;
    item.id = newMemoryID();
    item.createdAt = now;
    item.title = *title;
    item.blurb = *blurb;
    item.taskPrompt = std::move(taskPrompt);
    item.plan = trimmedStrings(member(element, "plan"), kPlanSteps, kPlanStepLength);
    item.apps = trimmedStrings(member(element, "apps"), kApps, kAppLength);
    for (std::string& app : item.apps) app = text::lowercased(app);
    item.kind = MorningDraftItem::Kind::suggestion;
    item.status = MorningDraftItem::Status::suggestion;
    item.tier = tier;
    // Optional: without a usable value the item is still kept.
    item.because = softTrimmed(member(element, "because"), kBecauseLimit);
    item.evidence = std::move(evidence);
    item.dedupeKey = std::move(key);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace kestro::MorningPlanner
