/*
 * Keeps at most one current utterance and turns speaking, stopping, finishing and failing into
 * events for the handler. State changes under the mutex and events go out after it is released, so
 * a handler may call back into the voice. Whichever call takes the current utterance reports its
 * end, and a later one finds nothing and stays silent.
 */
#include "platform/sim/sim_system_voice.h"

namespace kestro::platform {

void SimSystemVoice::setEventHandler(EventHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void SimSystemVoice::speak(SystemUtterance utterance) {
  std::optional<SystemUtterance> cut;
  {
    std::lock_guard lock(mutex_);
    cut = std::move(current_);
    current_ = utterance;
    utterances_.push_back(utterance);
  }
  // With utterance 1 playing, speaking 2 delivers cancelled for 1, then started for 2, then
  // finished for 2 if instant_ is set.
  if (cut) deliver({SystemVoiceEvent::Kind::cancelled, cut->id, {}});
  deliver({SystemVoiceEvent::Kind::started, utterance.id, {}});
  bool instant = false;
  {
    std::lock_guard lock(mutex_);
    instant = instant_;
  }
  if (instant) finish();
}

void SimSystemVoice::setFinishesInstantly(bool instantly) {
  std::lock_guard lock(mutex_);
  instant_ = instantly;
}

void SimSystemVoice::stopSpeaking() {
  std::optional<SystemUtterance> cut;
  {
    std::lock_guard lock(mutex_);
    ++stops_;
    cut = std::move(current_);
    // Moving from an optional leaves it engaged, so without the reset the utterance would still
    // count as current and could end twice.
    current_.reset();
  }
  if (cut) deliver({SystemVoiceEvent::Kind::cancelled, cut->id, {}});
}

std::vector<SystemUtterance> SimSystemVoice::utterances() const {
  std::lock_guard lock(mutex_);
  return utterances_;
}

std::optional<SystemUtterance> SimSystemVoice::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

int SimSystemVoice::stopCount() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

void SimSystemVoice::finish() {
  std::optional<SystemUtterance> done;
  {
    std::lock_guard lock(mutex_);
    done = std::move(current_);
    current_.reset();
  }
  if (done) deliver({SystemVoiceEvent::Kind::finished, done->id, {}});
}

void SimSystemVoice::fail(std::string message) {
  std::optional<SystemUtterance> done;
  {
    std::lock_guard lock(mutex_);
    done = std::move(current_);
    current_.reset();
  }
  if (done) deliver({SystemVoiceEvent::Kind::failed, done->id, std::move(message)});
}

void SimSystemVoice::deliver(SystemVoiceEvent event) {
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The copy lets the handler run unlocked, even if it replaces itself through setEventHandler.
    handler = handler_;
  }
  if (handler) handler(event);
}

}  // namespace kestro::platform
