/*
 * Keeps a single parked task in key-value storage and decides when it is replaced, expired or
 * finished. Public operations take the mutex, then work through the Locked helpers, which assume
 * it is held. Reads pass through pendingTaskLocked(), which also removes an expired or undated
 * record, so even a getter can write to storage. The phrase checks touch no members and need no
 * lock.
 */
#include "core/mcp/pending_connection_task_store.h"

#include "core/intents/composio_intent.h"
#include "core/text/text.h"

#include <algorithm>

namespace kestro {

namespace {

constexpr std::size_t kMaxBareWords = 8;

// Maximal runs of letters and digits of the lower-cased text; everything else separates.
std::vector<std::string> letterDigitRuns(std::string_view text) {
  std::vector<std::string> words;
  std::u32string current;
  // Works on code points, not bytes, so a letter outside ASCII isn't split in the middle.
  for (char32_t c : text::toUtf32(text::lowercased(text))) {
    if (text::isLetter(c) || text::isDigit(c)) {
      current += c;
    } else if (!current.empty()) {
      words.push_back(text::fromUtf32(current));
      current.clear();
    }
  }
  // The last word has no separator after it to trigger the push in the loop.
  if (!current.empty()) words.push_back(text::fromUtf32(current));
  return words;
}

// Lets callers treat a stored empty string just like a missing key.
std::optional<std::string> nonEmpty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

PendingConnectionTaskStore::PendingConnectionTaskStore(Storage& storage, NowFunction now)
    : storage_(storage), now_(std::move(now)) {}

double PendingConnectionTaskStore::nowSeconds() const {
  // An empty clock function falls back to the system clock; calling it would throw.
  const auto now = now_ ? now_() : std::chrono::system_clock::now();
  return std::chrono::duration<double>(now.time_since_epoch()).count();
}

std::optional<std::string> PendingConnectionTaskStore::pendingTask() {
  std::lock_guard<std::mutex> guard(mutex_);
  return pendingTaskLocked();
}

// The caller must hold the mutex. It isn't recursive, so code under the lock has to use this and
// not pendingTask().
std::optional<std::string> PendingConnectionTaskStore::pendingTaskLocked() {
  auto task = nonEmpty(storage_.string(taskKey));
  if (!task) return std::nullopt;
  const auto date = storage_.number(dateKey);
  // Written as a negated comparison so that NaN is rejected along with zero and negative dates.
  if (!date || !(*date > 0)) {
    clearLocked();
    return std::nullopt;
  }
  // The limit is inclusive: a task noted 1800 seconds ago is still returned, one noted 1801
  // seconds ago is removed. A date in the future gives a negative age and passes.
  if (nowSeconds() - *date <= lifetimeSeconds) return task;
  clearLocked();
  return std::nullopt;
}

std::optional<std::string> PendingConnectionTaskStore::storedLocked(const char* key) {
  // Checking the task first keeps the toolkit or notes of an expired record from being returned.
  if (!pendingTaskLocked()) return std::nullopt;
  return nonEmpty(storage_.string(key));
}

std::optional<std::string> PendingConnectionTaskStore::pendingToolkit() {
  std::lock_guard<std::mutex> guard(mutex_);
  return storedLocked(toolkitKey);
}

std::optional<std::string> PendingConnectionTaskStore::pendingNotes() {
  std::lock_guard<std::mutex> guard(mutex_);
  return storedLocked(notesKey);
}

void PendingConnectionTaskStore::noteStalled(std::string_view task, const std::optional<std::string>& toolkit,
                                             const std::optional<std::string>& notes) {
  const std::string trimmedTask = text::trimmed(task);
  if (trimmedTask.empty()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  // Returning here leaves the date alone too, so "done" doesn't extend the 30 minutes. With
  // nothing pending, or only an expired record, the same phrase is parked like any other task.
  if (pendingTaskLocked() && isBareResumePhrase(trimmedTask, nonEmpty(storage_.string(toolkitKey)))) return;

  storage_.setString(taskKey, trimmedTask);
  storage_.setNumber(dateKey, nowSeconds());
  const std::string slug = toolkit ? text::lowercased(text::trimmed(*toolkit)) : std::string();
  if (slug.empty()) {
    // Removal matters when a task is replaced: otherwise the previous task's toolkit would stay
    // attached to the new one.
    storage_.remove(toolkitKey);
  } else {
    storage_.setString(toolkitKey, slug);
  }
  // Trimming before the cut keeps leading blanks from using up the 1200 characters.
  const std::string kept = notes ? text::prefix(text::trimmed(*notes), maxNotesCharacters) : std::string();
  if (kept.empty()) {
    storage_.remove(notesKey);
  } else {
    storage_.setString(notesKey, kept);
  }
}

void PendingConnectionTaskStore::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  clearLocked();
}

void PendingConnectionTaskStore::clearLocked() {
  for (const char* key : {taskKey, dateKey, toolkitKey, notesKey}) storage_.remove(key);
}

bool PendingConnectionTaskStore::shouldClearAfterSuccess(std::string_view task,
                                                         const std::optional<std::string>& taskToolkit) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto pending = pendingTaskLocked();
  if (!pending) return false;
  // The parked words were trimmed when stored, so the new ones must be as well; case still counts.
  if (text::trimmed(task) == *pending) return true;
  const auto parkedToolkit = nonEmpty(storage_.string(toolkitKey));
  if (isBareResumePhrase(task, parkedToolkit)) return true;
  // The stored slug is already lower-case, so only the argument is folded. Without a toolkit on
  // both sides there is nothing to compare and the task stays parked.
  if (parkedToolkit && taskToolkit) return *parkedToolkit == text::lowercased(*taskToolkit);
  return false;
}

const std::vector<std::string>& PendingConnectionTaskStore::resumePhrases() {
  // Entries must be lower-case words with single spaces, the form the matcher builds, or they can
  // never match.
  static const std::vector<std::string> phrases{
      "done",   "connected", "connect", "signed in", "sign in",  "logged in",    "approved", "authorized", "finish",
      "finished", "continue", "resume", "go ahead", "do it",   "try again", "try it again", "retry",    "now do"};
  return phrases;
}

bool PendingConnectionTaskStore::isBareResumePhrase(std::string_view text) {
  const auto words = letterDigitRuns(text);
  if (words.empty() || words.size() > kMaxBareWords) return false;
  // The spaces at both ends make the search match whole words even at the edges: "done" is found
  // in " all done " but not in " abandoned ".
  std::string padded = " ";
  padded.append(text::join(words, " ")).append(" ");
  return std::any_of(resumePhrases().begin(), resumePhrases().end(), [&](const std::string& phrase) {
    return padded.find(" " + phrase + " ") != std::string::npos;
  });
}

bool PendingConnectionTaskStore::isBareResumePhrase(std::string_view text,
                                                    const std::optional<std::string>& parkedToolkit) {
  if (!isBareResumePhrase(text)) return false;
  const auto named = ComposioIntent::matchedServiceTokens(text);
  // With no service named, all_of is true and the phrase stands. With one named and no parked
  // toolkit, the test fails, so the text counts as a new ask.
  return std::all_of(named.begin(), named.end(),
                     [&](const std::string& token) { return parkedToolkit && token == *parkedToolkit; });
}

}  // namespace kestro
