/*
 * Builds the progress notes of a failed run and keeps the stored conversation short. storedAnswer
 * decides whether notes are due and has resumeNotes write them; its result is suited to be the
 * answer that appendExchange stores.
 */
#include "core/agent/run_history.h"

#include "core/text/text.h"

namespace kestro::RunHistory {

std::string resumeNotes(const std::vector<ChatTurn>& localHistory,
                        const std::optional<ComposioToolMemory::Artifact>& artifact) {
  std::vector<std::string> notes;
  for (auto turn = localHistory.rbegin(); turn != localHistory.rend(); ++turn) {
    if (turn->role != ChatTurn::Role::assistant) continue;
    // Cut first, trimmed second: white space inside the last 500 characters makes the tail
    // shorter, not reach further back.
    const std::string tail = text::trimmed(text::suffix(turn->text, 500));
    if (!tail.empty()) notes.push_back("last tool result tail: " + tail);
    // Only the newest assistant turn is looked at; when it is blank, an older one is not used
    // instead.
    break;
  }
  if (artifact) notes.push_back("artifact already created/opened: " + artifact->url);
  if (notes.empty()) return {};
  return "(Progress notes for continuation — do not repeat completed work: " + text::join(notes, " | ") + ")";
}

std::string storedAnswer(std::string_view stored, bool success, const std::vector<ChatTurn>& localHistory,
                         std::size_t baseCount, const std::optional<ComposioToolMemory::Artifact>& newArtifact) {
  std::string text(stored);
  // A history no longer than baseCount means the run added no turn, so old results are not passed
  // off as its progress.
  if (success || localHistory.size() <= baseCount) return text;
  const std::string notes = resumeNotes(localHistory, newArtifact);
  if (!notes.empty()) text += "\n" + notes;
  return text;
}

void appendExchange(std::vector<ChatTurn>& history, std::string task, std::string answer) {
  history.push_back({ChatTurn::Role::user, std::move(task)});
  history.push_back({ChatTurn::Role::assistant, std::move(answer)});
  if (history.size() > maxTurns) history.erase(history.begin(), history.end() - maxTurns);
}

}  // namespace kestro::RunHistory
