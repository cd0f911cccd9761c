#pragma once
// The one task parked while the user connects an app account: when a delegated task stalls
// because an app is not connected, the user gets a sign-in link and the task waits here (its
// words, when it stalled, the toolkit it needs, notes on the work done) for 30 minutes, across a
// relaunch. The store also tells a bare go-ahead ("done", "continue", "signed in"), which resumes
// the parked task, from a new ask.
//
// The agent's run and the background connection watcher use it from different tasks: every
// operation holds the store's mutex for its whole read-and-write.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class PendingConnectionTaskStore {
 public:
  // The key-value store the record lives in (the user defaults in the app).
  class Storage {
   public:
    virtual ~Storage() = default;
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual std::optional<double> number(const std::string& key) const = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setNumber(const std::string& key, double value) = 0;
    virtual void remove(const std::string& key) = 0;
  };
  using NowFunction = std::function<std::chrono::system_clock::time_point()>;

  // The record: the trimmed task, when it was noted (seconds since 1970, a double), the
  // toolkit slug (trimmed, lower-cased) and the notes (trimmed, at most 1200 characters).
  static constexpr const char* taskKey = "Kestro.pendingConnectionTask";
  static constexpr const char* dateKey = "Kestro.pendingConnectionTaskDate";
  static constexpr const char* toolkitKey = "Kestro.pendingConnectionToolkit";
  static constexpr const char* notesKey = "Kestro.pendingConnectionNotes";
  static constexpr double lifetimeSeconds = 1800;
  static constexpr std::size_t maxNotesCharacters = 1200;

  // `storage` must outlive the store.
  PendingConnectionTaskStore(Storage& storage, NowFunction now);
  PendingConnectionTaskStore(const PendingConnectionTaskStore&) = delete;
  PendingConnectionTaskStore& operator=(const PendingConnectionTaskStore&) = delete;

  // The parked task; absent when none is parked, and then also when it was parked more than 1800
  // seconds ago or has no valid date (the record is removed then). A date later than now (a
  // clock set back) counts as fresh.
  std::optional<std::string> pendingTask();
  // Absent while no task is pending; otherwise the stored value when not empty.
  std::optional<std::string> pendingToolkit();
  std::optional<std::string> pendingNotes();

  // Parks (or replaces) the task. A blank task changes nothing; a bare go-ahead never replaces a
  // parked task. A blank or missing toolkit or notes removes the stored one.
  void noteStalled(std::string_view task, const std::optional<std::string>& toolkit,
                   const std::optional<std::string>& notes);
  void clear();
  // After a task finished well: whether the parked task is done with it. True for the same
  // words, for a bare go-ahead, and for another ask of the parked toolkit.
  bool shouldClearAfterSuccess(std::string_view task, const std::optional<std::string>& taskToolkit);

  // The go-ahead phrases, in order: "done", "connected", "connect", "signed in", "sign in",
  // "logged in", "approved", "authorized", "finish", "finished", "continue", "resume",
  // "go ahead", "do it", "try again", "try it again", "retry", "now do".
  static const std::vector<std::string>& resumePhrases();
  // One to eight words (runs of letters and digits, lower-cased) holding a go-ahead phrase as
  // whole words: "ok, I'm signed in now", "please go ahead and send it".
  static bool isBareResumePhrase(std::string_view text);
  // As above, and the text names no service (ComposioIntent::matchedServiceTokens) other than
  // the parked toolkit: "connect my Slack" or "now do the same for Notion" is a new ask, not a
  // go-ahead for a parked task of another app.
  static bool isBareResumePhrase(std::string_view text, const std::optional<std::string>& parkedToolkit);

 private:
  std::optional<std::string> pendingTaskLocked();
  std::optional<std::string> storedLocked(const char* key);
  void clearLocked();
  double nowSeconds() const;

  Storage& storage_;
  NowFunction now_;
  std::mutex mutex_;
};

}  // namespace kestro
