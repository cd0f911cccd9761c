#pragma once
// Which application and window the user is in, as the accessibility bus tells it: the window an
// application activates, and the element that takes the keyboard focus (each names its
// application). On Wayland this is what a client can learn of another's windows without the
// compositor's own protocols. Events arrive through GLib's default main context, which Qt's main
// loop runs; the handler runs there. No Qt here (AT-SPI's GLib headers do not mix with it).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::platform {

struct AtspiFront {
  std::int64_t pid = 0;
  std::string appName;      // the application's accessible name (its program's name)
  std::string windowTitle;  // the active window's name; empty when unknown
  friend bool operator==(const AtspiFront&, const AtspiFront&) = default;
};

class AtspiActivity {
 public:
  using Handler = std::function<void(const AtspiFront&)>;
  // Starts listening. `ownPid`'s windows are reported without asking its own adaptor (which
  // answers on the thread that would be waiting for the answer).
  AtspiActivity(std::int64_t ownPid, Handler onChange);
  ~AtspiActivity();
  AtspiActivity(const AtspiActivity&) = delete;
  AtspiActivity& operator=(const AtspiActivity&) = delete;

  // The bus answers.
  bool isListening() const;
  // The latest front the events told; absent before any (see `scan`).
  std::optional<AtspiFront> current() const;
  // Asks the bus now which application has an active window (for the time before the first
  // event), remembering the answer; absent when none has.
  std::optional<AtspiFront> scan();
  // The process of an application whose window has this title; absent when none has.
  std::optional<std::int64_t> pidOfWindowTitled(const std::string& title);
  // Inserts text at the caret of the element that has the keyboard focus in another
  // application's active window (an editable text), and moves the caret past it; false when no
  // such element takes it. For characters a desktop's keyboard service cannot type.
  bool insertAtFocus(std::string_view text);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestro::platform
