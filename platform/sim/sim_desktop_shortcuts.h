/*
 * Holds a state, two trigger texts and a reason in memory, and turns a test's calls into the
 * signals a listener waits for. The setters store their values before they emit, so a directly
 * connected slot that reads back sees the new state.
 */
#pragma once
// The desktop's shortcuts as a test says: their state and triggers, and presses and releases.

#include "platform/desktop_shortcuts.h"

namespace kestro::platform {

class SimDesktopShortcuts final : public DesktopShortcuts {
 public:
  void start() override { ++starts; }
  State state() const override { return state_; }
  std::string trigger(DesktopShortcut shortcut) const override {
    return shortcut == DesktopShortcut::talk ? talkTrigger_ : typeTrigger_;
  }
  // The reason shows only while unavailable; setBound leaves the stored text in place but hidden.
  std::string unavailableReason() const override { return state_ == State::unavailable ? reason_ : std::string(); }

  void setBound(std::string talk, std::string type) {
    state_ = State::bound;
    talkTrigger_ = std::move(talk);
    typeTrigger_ = std::move(type);
    emit changed();
  }
  void setUnavailable(std::string reason) {
    state_ = State::unavailable;
    reason_ = std::move(reason);
    emit changed();
  }
  // Emits in every state, so a test need not call setBound first.
  void press(DesktopShortcut shortcut) { emit activated(shortcut); }
  void release(DesktopShortcut shortcut) { emit deactivated(shortcut); }

  int starts = 0;

 private:
  State state_ = State::asking;
  std::string talkTrigger_;
  std::string typeTrigger_;
  std::string reason_;
};

}  // namespace kestro::platform
