#pragma once
// What the live voice conversation needs of its audio: bring microphone capture and playback up
// for a conversation, take them down when it ends, and stop what is playing. The conversation
// calls these on the main thread.

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>

namespace kestro {

class RealtimeAudioPath {
 public:
  struct StartResult {
    bool running = false;              // false: torn down again because the conversation ended
    std::optional<std::string> error;  // the bring-up failed with this description
  };

  virtual ~RealtimeAudioPath() = default;

  // Brings audio up, joining a bring-up already in flight. `conversationStillRuns` is asked when
  // the graph is up: false tears it down again and answers not running.
  virtual QCoro::Task<StartResult> start(std::function<bool()> conversationStillRuns) = 0;
  // The conversation ended: capture tap removed, player and engine stopped, echo cancellation
  // off and the output volume it lowered put back.
  virtual void stop() = 0;
  // Stops what is playing now.
  virtual void interruptPlayback() = 0;
};

}  // namespace kestro
