#pragma once
// The text forms in which the screen tools show a snapshot to a model, and the small memory of
// the hint that escape may leave a full-screen state.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/automation/ax_snapshot.h"

namespace kestro {

// "Snapshot <id> of <app> — <n> elements:", one line per element (index, role, 'label',
// = "value"), the visible text, a note when the read was cut short, and how to act. Not clipped.
std::string describeSnapshot(const AXSnapshot& snap);

// An action's sentence followed by what the screen shows now: the short unchanged form when
// the hashes before and after are both present and equal, else the whole snapshot (clipped to
// the agent-history limit).
std::string foldedScreenText(std::string_view message, std::string_view afterWhat, const AXSnapshot& snap,
                             std::optional<std::uint64_t> preActionHash);

// Offers the escape hint at most once per 120 seconds for the same turn words. Safe from any
// thread.
class EscapeHintMemory {
 public:
  using Time = std::chrono::system_clock::time_point;
  // True when the hint may be given now; records the offer when it answers true.
  bool shouldOffer(std::string_view turnKey, Time now);

 private:
  std::mutex mutex_;
  std::optional<std::pair<std::string, Time>> offered_;
};

// The report of a scroll sweep: steps, why it stopped, the new lines it revealed and the
// current snapshot.
struct ScrollSweepReport {
  std::string directionWord;
  int completedSteps = 0;
  std::string stopLine;
  std::vector<std::string> newLines;
  std::optional<int> lastSnapshotID;
  // The lines joined by line feeds, clipped to the agent-history limit.
  std::string text() const;
};

namespace ScrollSweepLines {
inline constexpr std::string_view reachedEnd = "Reached the end of the content — the last scroll changed nothing.";
inline constexpr std::string_view mayBeMore =
    "There may be more below — call screen_scroll again (with 'times') to continue.";
std::string stoppedEarly(std::string_view engineSentence);
}  // namespace ScrollSweepLines

}  // namespace kestro
