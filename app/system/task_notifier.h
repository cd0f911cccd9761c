#pragma once
// Telling the user about something that finished while they looked elsewhere: one desktop
// notification with a title and the first 180 characters of a body. The first post of the
// process asks for permission and shows its notification only once permission is granted; every
// later post is handed over at once, whatever the answer was. Every notification is new (none
// replaces another). Failures are logged and otherwise ignored. Main thread.

#include <functional>
#include <string>

namespace kestro {

namespace platform {
class Notifier;
}

class TaskNotifier {
 public:
  static constexpr std::size_t kBodyLimit = 180;
  using Log = std::function<void(const std::string& line)>;

  // `notifier` must outlive this. The log defaults to standard error.
  explicit TaskNotifier(platform::Notifier& notifier, Log log = {});

  void post(const std::string& title, const std::string& body);
  bool authorizationRequested() const { return authorizationRequested_; }

 private:
  void deliver(const std::string& title, const std::string& body);

  platform::Notifier& notifier_;
  Log log_;
  bool authorizationRequested_ = false;
};

}  // namespace kestro
