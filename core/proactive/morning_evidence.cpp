/*
 * Turns receipt log lines into short sentences about recent trouble. The overloads that take raw
 * lines parse and filter them through windowed, then pass the receipts to the overloads that do
 * the counting, which assume the window has already been applied. A caller that needs several
 * windows can parse once and narrow the result with since. Nothing is kept between calls.
 */
#include "core/proactive/morning_evidence.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/json/json.h"
#include "core/text/date_text.h"
#include "core/text/text.h"

namespace kestro::MorningEvidence {

namespace {

// Limit for the error text quoted in a tool line: an error of 95 characters is cut to its first
// 90.
constexpr std::size_t kSampleLimit = 90;

// Drops the fraction for the wording only, so 36.9 reads 36; windowStart uses the full value.
std::string hoursText(double windowHours) {
  return std::to_string(static_cast<long long>(std::trunc(windowHours)));
}

// The pointer leads into the receipt's own map, so it must not outlive the receipt. Null means the
// key was absent or its value was not a string, since parse drops those.
const std::string* detailValue(const Receipt& r, const std::string& key) {
  auto it = r.detail.find(key);
  return it == r.detail.end() ? nullptr : &it->second;
}

// A task stopped for want of a live app sign-in.
bool stalledOnSignIn(const Receipt& r) {
  // The outcome is matched as written, while the error is lowercased first. Neither kind nor
  // success is looked at, so a receipt marked successful can count as stalled.
  if (const std::string* outcome = detailValue(r, "outcome"); outcome && text::contains(*outcome, "pending_connection"))
    return true;
  return r.error && text::contains(text::lowercased(*r.error), "no active connection");
}

// Groups by count, highest first; equal counts by name.
std::vector<std::pair<std::string, int>> byCount(const std::unordered_map<std::string, int>& counts) {
  std::vector<std::pair<std::string, int>> ordered(counts.begin(), counts.end());
  // The map has no fixed order, so the tie-break by name is what makes the output repeatable: zeta
  // 2, mid 3, alpha 2 becomes mid, alpha, zeta.
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return ordered;
}

}  // namespace

std::optional<Receipt> parse(std::string_view line) {
  const auto object = json::parseObject(line);
  if (!object) return std::nullopt;
  auto kind = object->find("kind");
  auto ts = object->find("ts");
  // The types are checked before the strings are read, because get_ref and get throw on a mismatch
  // and an odd line should only be skipped.
  if (kind == object->end() || !kind->is_string() || ts == object->end() || !ts->is_string()) return std::nullopt;
  // The receipts writer stamps "Z"; another offset counts only in its RFC 3339 form, with a colon.
  const auto when = text::parseInternetDateTime(ts->get_ref<const std::string&>(), text::InternetDateTimeForm::strict);
  if (!when) return std::nullopt;
  Receipt r;
  r.ts = *when;
  r.kind = kind->get<std::string>();
  if (auto detail = object->find("detail"); detail != object->end() && detail->is_object())
    for (auto it = detail->begin(); it != detail->end(); ++it)
      if (it->is_string()) r.detail.emplace(it.key(), it->get<std::string>());
  // Only a JSON boolean sets this. A missing value or a text such as "yes" leaves it false, so the
  // receipt can count as a failure below.
  if (auto success = object->find("success"); success != object->end() && success->is_boolean())
    r.success = success->get<bool>();
  if (auto error = object->find("error"); error != object->end() && error->is_string()) r.error = error->get<std::string>();
  return r;
}

TimePoint windowStart(TimePoint now, double windowHours) {
  // The floating-point duration keeps part hours: 36.9 x 3600 = 132,840 seconds. The cast is
  // needed because such a duration does not convert implicitly to the clock's whole ticks.
  return now - std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(windowHours * 3600.0));
}

// This can only narrow: receipts dropped by an earlier window do not come back, so parse with the
// widest window first.
std::vector<Receipt> since(const std::vector<Receipt>& receipts, TimePoint start) {
  std::vector<Receipt> out;
  for (const Receipt& r : receipts)
    if (r.ts >= start) out.push_back(r);
  return out;
}

std::vector<Receipt> windowed(const std::vector<std::string>& receiptLines, TimePoint now, double windowHours) {
  const TimePoint cutoff = windowStart(now, windowHours);
  std::vector<Receipt> out;
  for (const std::string& line : receiptLines) {
    auto r = parse(line);
    // Lines that do not parse are dropped silently. Only the lower end is bounded, so a receipt
    // stamped after now is kept.
    if (r && r->ts >= cutoff) out.push_back(std::move(*r));
  }
  return out;
}

std::vector<std::string> evidenceLines(const std::vector<std::string>& receiptLines, TimePoint now, double windowHours,
                                       std::size_t maxLines) {
  return evidenceLines(windowed(receiptLines, now, windowHours), windowHours, maxLines);
}

// The hours serve only the wording here; no receipt is filtered by time.
std::vector<std::string> evidenceLines(const std::vector<Receipt>& receipts, double windowHours, std::size_t maxLines) {
  std::vector<std::string> lines;
  if (receipts.empty()) return lines;
  const std::string hours = hoursText(windowHours);

  // 1. Tools that failed twice or more.
  std::unordered_map<std::string, int> toolFailures;
  std::unordered_map<std::string, std::string> samples;
  for (const Receipt& r : receipts) {
    // Both kinds share one count per tool, so one failure of each reaches the limit of two.
    if (r.success || (r.kind != "tool_call" && r.kind != "bg_tool_call")) continue;
    const std::string* tool = detailValue(r, "tool");
    if (!tool) continue;
    // A call the user refused is not held against the tool; a receipt with no outcome still
    // counts.
    if (const std::string* outcome = detailValue(r, "outcome"); outcome && *outcome == "user_denied") continue;
    ++toolFailures[*tool];
    std::string& sample = samples[*tool];
    // The first non-empty error is kept. A failure without one is counted but leaves the sample
    // open for a later receipt to fill.
    if (sample.empty() && r.error) sample = text::prefix(*r.error, kSampleLimit);
  }
  for (const auto& [tool, count] : byCount(toolFailures)) {
    if (count < 2) continue;
    std::string line = "the " + tool + " tool failed " + std::to_string(count) + "x in the last " + hours + "h";
    if (const std::string& sample = samples[tool]; !sample.empty()) line += " (" + sample + ")";
    lines.push_back(std::move(line));
  }

  // 2. Agent runs that did not end well.
  std::unordered_map<std::string, int> outcomes;
  for (const Receipt& r : receipts) {
    if (r.kind != "voice_agent_run") continue;
    const std::string* outcome = detailValue(r, "outcome");
    // A run without an outcome is named by its success flag and so joins the group of runs that
    // state the same word.
    ++outcomes[outcome ? *outcome : (r.success ? "finished" : "failed")];
  }
  // Good and cancelled ends go before the sum; every other outcome counts as bad. The limit
  // applies to the sum, so one failed and one timed_out give "1 failed, 1 timed_out".
  outcomes.erase("finished");
  outcomes.erase("cancelled");
  int badRuns = 0;
  for (const auto& [outcome, count] : outcomes) badRuns += count;
  if (badRuns >= 2) {
    std::vector<std::string> parts;
    for (const auto& [outcome, count] : byCount(outcomes)) parts.push_back(std::to_string(count) + " " + outcome);
    lines.push_back("agent runs in the last " + hours + "h: " + text::join(parts, ", "));
  }

  // 3. Morning cards that met a dark or absent screen.
  int dark = 0, presented = 0;
  for (const Receipt& r : receipts) {
    if (r.kind != "morning_drafts_auto") continue;
    const std::string* outcome = detailValue(r, "outcome");
    if (!outcome) continue;
    if (*outcome == "display_dark_or_no_screen") ++dark;
    if (*outcome == "presented") ++presented;
  }
  // The line disappears once presentations catch up: 2 dark against 1 shown is reported, 2 against
  // 2 is not.
  if (dark >= 2 && presented < dark)
    lines.push_back("morning drafts hit a dark/absent screen " + std::to_string(dark) + "x vs " +
                    std::to_string(presented) + " actual presentations");

  // 4. Work stalled on an expired sign-in.
  const auto stalled = std::count_if(receipts.begin(), receipts.end(), stalledOnSignIn);
  // One is enough here, where the other four tests need two. A failed tool call may be counted
  // both here and in the first test.
  if (stalled >= 1)
    lines.push_back(std::to_string(stalled) +
                    " task(s) stalled on an expired app sign-in \u2014 verify connections before relying on them");

  // 5. Memory writes that failed.
  const auto failedWrites = std::count_if(receipts.begin(), receipts.end(),
                                          [](const Receipt& r) { return r.kind == "memory_write" && !r.success; });
  if (failedWrites >= 2)
    lines.push_back("memory extraction failed " + std::to_string(failedWrites) +
                    "x \u2014 recent sessions may be missing from what Kestro remembers");

  // Cutting from the end makes the order of the tests a priority. Tool lines come one per tool, so
  // several failing tools can use up the limit alone.
  if (lines.size() > maxLines) lines.resize(maxLines);
  return lines;
}

std::vector<std::string> capabilityLines(const std::vector<std::string>& receiptLines,
                                         const std::vector<std::string>& knownToolkits, TimePoint now,
                                         double windowHours) {
  return capabilityLines(windowed(receiptLines, now, windowHours), knownToolkits);
}

std::vector<std::string> capabilityLines(const std::vector<Receipt>& receipts, const std::vector<std::string>& knownToolkits) {
  std::vector<std::string> lines;
  // Uses the same sign-in test as evidenceLines, so both report the same number for the same
  // receipts.
  const auto walls = std::count_if(receipts.begin(), receipts.end(), stalledOnSignIn);
  if (walls >= 1)
    lines.push_back("at least one connected app recently hit a sign-in wall (" + std::to_string(walls) +
                    "x) \u2014 prefer items that degrade gracefully to local work if a connection is dead");
  // Depends on the list alone, so the note appears even when there are no receipts.
  if (!knownToolkits.empty())
    lines.push_back("the connected-app list is remembered from past use, not verified live tonight \u2014 an item should "
                    "never DEPEND on an app being signed in to be worth offering");
  return lines;
}

}  // namespace kestro::MorningEvidence
