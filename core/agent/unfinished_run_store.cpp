/*
 * Keeps one unfinished run as three separate entries in the storage, and treats them as a record
 * only when they are read together. pending() does the expiry while reading, so a read can delete,
 * and noteUnfinished() relies on that before it writes. No copy is held in memory, so each call
 * sees what the storage holds.
 */
#include "core/agent/unfinished_run_store.h"

#include "core/agent/agent_text_rules.h"
#include "core/text/text.h"

namespace kestro {

UnfinishedRunStore::UnfinishedRunStore(Storage& storage, NowFunction now) : storage_(storage), now_(std::move(now)) {}

double UnfinishedRunStore::nowSeconds() const {
  // An empty clock function falls back to the system clock.
  const auto now = now_ ? now_() : std::chrono::system_clock::now();
  return std::chrono::duration<double>(now.time_since_epoch()).count();
}

std::optional<UnfinishedRunStore::Record> UnfinishedRunStore::pending() {
  auto task = storage_.string(taskKey);
  if (!task || task->empty()) return std::nullopt;
  auto notes = storage_.string(notesKey);
  if (!notes || notes->empty()) return std::nullopt;
  const double date = storage_.number(dateKey).value_or(0);
  // An age of exactly 1800 seconds still counts; anything older falls through to clear().
  if (date > 0 && nowSeconds() - date <= lifetimeSeconds) return Record{std::move(*task), std::move(*notes)};
  clear();
  return std::nullopt;
}

void UnfinishedRunStore::noteUnfinished(std::string_view task, std::string_view notes) {
  const std::string trimmedTask = text::trimmed(task);
  const std::string trimmedNotes = text::trimmed(notes);
  if (trimmedTask.empty() || trimmedNotes.empty()) return;
  // pending() must run before the writes below: a new date would make an expired record look
  // fresh. If the old record has expired, it is cleared here and even a bare "continue" is stored
  // as the task.
  const bool keepTask = pending().has_value() && AgentTextRules::isContinuationPhrase(trimmedTask);
  if (!keepTask) storage_.setString(taskKey, trimmedTask);
  storage_.setString(notesKey, trimmedNotes);
  storage_.setNumber(dateKey, nowSeconds());
}

void UnfinishedRunStore::clear() {
  for (const char* key : {taskKey, notesKey, dateKey}) storage_.remove(key);
}

}  // namespace kestro
