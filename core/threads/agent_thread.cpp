/*
 * Converts thread records to text and back. One table pairs each status with its word and serves
 * both directions, so the two conversions can't drift apart. summaryList sorts pointers to the
 * records by creation time and builds one string, asking hasEnded whether a result may be shown.
 * Nothing here changes a record or keeps state between calls.
 */
#include "core/threads/agent_thread.h"

#include <algorithm>
#include <array>

#include "core/text/text.h"

namespace kestro {

namespace {

constexpr std::array<std::pair<AgentThread::Status, std::string_view>, 7> kStatusWords{{
    {AgentThread::Status::queued, "queued"},
    {AgentThread::Status::running, "running"},
    {AgentThread::Status::paused, "paused"},
    {AgentThread::Status::finished, "finished"},
    {AgentThread::Status::failed, "failed"},
    {AgentThread::Status::cancelled, "cancelled"},
    {AgentThread::Status::stopped, "stopped"},
}};

}  // namespace

bool AgentThread::hasEnded() const {
  return status == Status::finished || status == Status::failed || status == Status::cancelled ||
         status == Status::stopped;
}

// A status with no row in kStatusWords reads as "queued", so an enumerator added without its row
// would be shown under the wrong word.
std::string_view rawValue(AgentThread::Status status) {
  for (const auto& [value, word] : kStatusWords)
    if (value == status) return word;
  return "queued";
}

std::optional<AgentThread::Status> agentThreadStatus(std::string_view raw) {
  for (const auto& [value, word] : kStatusWords)
    if (word == raw) return value;
  return std::nullopt;
}

namespace AgentThreads {

std::string makeID(std::string_view uuidText) {
  return "bg-" + text::uppercased(text::prefix(uuidText, 8));
}

std::string summaryList(const std::vector<AgentThread>& threads) {
  if (threads.empty()) return noThreadsText;
  // Sorting pointers leaves the caller's vector in its own order and copies no records. They stay
  // valid because threads isn't modified before the function returns.
  std::vector<const AgentThread*> sorted;
  sorted.reserve(threads.size());
  for (const AgentThread& thread : threads) sorted.push_back(&thread);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const AgentThread* a, const AgentThread* b) { return a->createdAt > b->createdAt; });
  std::string out;
  for (const AgentThread* thread : sorted) {
    // An entry always begins with "[", so out is empty only before the first one and no blank line
    // leads or trails the list.
    if (!out.empty()) out += "\n\n";
    out += "[";
    out += rawValue(thread->status);
    out += "] ";
    out += thread->title;
    out += " (";
    out += thread->id;
    out += ")";
    if (thread->artifactURL) {
      out += "\nartifact: ";
      out += *thread->artifactURL;
    }
    if (thread->hasEnded() && !thread->result.empty()) {
      out += "\n";
      // Only a text longer in bytes than the limit can be longer in characters.
      if (thread->result.size() > summaryResultLimit && text::characterCount(thread->result) > summaryResultLimit) {
        out += text::prefix(thread->result, summaryResultLimit);
        out += "\u2026";
      } else {
        out += thread->result;
      }
    }
  }
  return out;
}

}  // namespace AgentThreads

}  // namespace kestro
