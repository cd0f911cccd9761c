/*
 * Turns screen snapshots and scroll-sweep results into text, gathering lines and joining them with
 * line feeds. foldedScreenText puts an action's sentence before the listing from describeSnapshot,
 * or leaves the listing out when the content hash did not move. The folded listing and the sweep
 * report are clipped to the same limit. EscapeHintMemory stands apart and holds the only state
 * here, guarded by its mutex.
 */
#include "core/automation/screen_text.h"


#include "core/text/text.h"
#include "core/tools/tool_output_budget.h"

namespace kestro {

std::string describeSnapshot(const AXSnapshot& snap) {
  std::vector<std::string> lines;
  // The extra 4 covers the fixed lines: the header, the visible-text heading, the truncation note
  // and the closing instruction.
  lines.reserve(snap.elements.size() + snap.visibleText.size() + 4);
  const std::string id = std::to_string(snap.id);
  lines.push_back("Snapshot " + id + " of " + snap.appName + " — " + std::to_string(snap.elements.size()) +
                  " elements:");
  for (const auto& e : snap.elements) {
    std::string line = std::to_string(e.index) + ": " + e.role;
    const std::string label = sanitizeLabel(e.label, 80);
    if (!label.empty()) line += " '" + label + "'";
    // A value that is present but empty still prints as = "", while an empty label is left out
    // above.
    if (e.value) line += " = \"" + sanitizeLabel(*e.value, 60) + "\"";
    lines.push_back(std::move(line));
  }
  if (!snap.visibleText.empty()) {
    lines.emplace_back("Visible text:");
    lines.insert(lines.end(), snap.visibleText.begin(), snap.visibleText.end());
  }
  if (snap.truncated)
    lines.emplace_back(
        "Note: the screen read hit its time budget — this is a PARTIAL view; an element not listed may still "
        "exist. Re-run screen_snapshot, or use view_screen to look.");
  lines.push_back("Use screen_act with snapshot_id " + id + " and an index to act.");
  return text::join(lines, "\n");
}

std::string foldedScreenText(std::string_view message, std::string_view afterWhat, const AXSnapshot& snap,
                             std::optional<std::uint64_t> preActionHash) {
  const std::string head =
      std::string(message) + " Screen after " + std::string(afterWhat) + " (snapshot " + std::to_string(snap.id) + "):";
  // A missing hash on either side proves nothing about change, so that case falls through to the
  // full listing.
  if (preActionHash && snap.contentHash && *preActionHash == *snap.contentHash)
    return head + " " + std::string(unchangedFoldMarker) +
           " — do not repeat this action; if you expected a visual-only change (slide advance, video), verify with "
           "view_screen.";
  return ToolOutputBudget::clip(head + "\n" + describeSnapshot(snap), ToolOutputBudget::agentHistoryLimit);
}

bool EscapeHintMemory::shouldOffer(std::string_view turnKey, Time now) {
  std::lock_guard lock(mutex_);
  // Only the latest offer is remembered: another key passes at once and replaces it. The
  // comparison is strict, so at exactly 120 seconds the same key is offered again.
  if (offered_ && offered_->first == turnKey && now < offered_->second + std::chrono::seconds(120)) return false;
  offered_ = std::make_pair(std::string(turnKey), now);
  return true;
}

std::string ScrollSweepReport::text() const {
  std::vector<std::string> lines;
  // Only a count of exactly 1 takes the singular, so 0 gives "0 steps".
  lines.push_back("Swept " + directionWord + " " + std::to_string(completedSteps) + " step" +
                  (completedSteps == 1 ? "" : "s") + ".");
  lines.push_back(stopLine);
  if (newLines.empty()) {
    lines.emplace_back(
        "No new text was readable through accessibility during the sweep — the content may be a canvas, image, "
        "or PDF viewer. Use view_screen to read it visually.");
  } else {
    lines.emplace_back("New text revealed across the sweep (deduplicated, in reading order):");
    lines.insert(lines.end(), newLines.begin(), newLines.end());
  }
  if (lastSnapshotID)
    lines.push_back("Snapshot " + std::to_string(*lastSnapshotID) +
                    " is current; to press something, take a fresh screen_snapshot for the element list.");
  return ToolOutputBudget::clip(text::join(lines, "\n"), ToolOutputBudget::agentHistoryLimit);
}

namespace ScrollSweepLines {
std::string stoppedEarly(std::string_view engineSentence) { return "Stopped early: " + std::string(engineSentence); }
}  // namespace ScrollSweepLines

}  // namespace kestro
