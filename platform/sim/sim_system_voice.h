#pragma once
// A system voice that speaks nothing: it records each utterance and reports its end only when
// the test says so (finish, fail), or emits any event the test scripts, late ones included.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/system_voice.h"

namespace kestro::platform {

class SimSystemVoice final : public SystemVoice {
 public:
  void setEventHandler(EventHandler handler) override;
  void speak(SystemUtterance utterance) override;
  // From now on each utterance finishes as soon as it is spoken.
  void setFinishesInstantly(bool instantly);
  void stopSpeaking() override;

  std::vector<SystemUtterance> utterances() const;
  std::optional<SystemUtterance> current() const;
  int stopCount() const;
  // Ends the current utterance as finished / failed.
  void finish();
  void fail(std::string message);
  // Delivers any event now, as the engine might deliver one late.
  void deliver(SystemVoiceEvent event);

 private:
  mutable std::mutex mutex_;
  EventHandler handler_;
  std::vector<SystemUtterance> utterances_;
  std::optional<SystemUtterance> current_;
  int stops_ = 0;
  bool instant_ = false;
};

}  // namespace kestro::platform
