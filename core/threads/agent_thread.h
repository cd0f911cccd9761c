#pragma once
// One long task that runs away from the conversation (a background agent run, a coding run or a
// screen watch) as the rest of the program sees it: a plain value record, copied and never
// shared, that only the thread manager writes. Its status words are shown to the user and the
// model as they are; the run policy travels with the thread and decides which tool calls may run
// without the user.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// unattended: only what the execution gate would run without asking. assist: also the drafting
// calls (connected-app content, the project workspace) that reach nobody else.
enum class AgentRunPolicy { unattended, assist };

struct AgentThread {
  enum class Status { queued, running, paused, finished, failed, cancelled, stopped };
  using Time = std::chrono::system_clock::time_point;

  std::string id;  // "bg-" and 8 upper-case hexadecimal digits
  std::string title;
  Status status = Status::queued;
  std::string result;  // empty until the thread ends
  Time createdAt;
  Time updatedAt;
  std::optional<std::string> artifactURL;
  std::optional<std::string> progress;
  double costUSD = 0;
  std::int64_t stepCount = 0;
  bool isSilent = false;
  bool isPausable = true;

  // running or paused: the thread holds a running slot (unless it is a screen watch).
  bool isActive() const { return status == Status::running || status == Status::paused; }
  // finished, failed, cancelled or stopped.
  bool hasEnded() const;

  friend bool operator==(const AgentThread&, const AgentThread&) = default;
};

// "queued", "running", "paused", "finished", "failed", "cancelled", "stopped".
std::string_view rawValue(AgentThread::Status status);
// Exactly one of the seven words; anything else is none.
std::optional<AgentThread::Status> agentThreadStatus(std::string_view raw);

namespace AgentThreads {

inline constexpr const char* noThreadsText = "No background tasks.";
inline constexpr std::size_t summaryResultLimit = 600;

// "bg-" and the first 8 characters of a random UUID's text form, upper-cased.
std::string makeID(std::string_view uuidText);

// The overview of every thread, newest first (ties keep the list's order): "[status] title (id)",
// then "artifact: " and the address, then the result of an ended thread (600 characters at most,
// then "…"); entries separated by a blank line. "No background tasks." when there are none.
std::string summaryList(const std::vector<AgentThread>& threads);

}  // namespace AgentThreads

}  // namespace kestro
