#pragma once
// The system's speech synthesizer, played through an audio output of its own. One utterance at
// a time: a new one cuts off the one before it. Every event names the utterance it belongs to,
// so a late event of an old utterance can never be taken for the new one's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestro::platform {

class AudioOutput;

struct SystemUtterance {
  std::uint64_t id = 0;
  std::string text;
  int wordsPerMinute = 175;
  double volume = 1.0;   // 0…1
  std::string language;  // BCP 47 ("en-GB"); empty or unknown keeps the default voice
};

struct SystemVoiceEvent {
  enum class Kind { started, finished, cancelled, failed };
  Kind kind = Kind::finished;
  std::uint64_t utteranceId = 0;
  std::string message;  // failed: what went wrong
};

class SystemVoice {
 public:
  using EventHandler = std::function<void(const SystemVoiceEvent&)>;
  virtual ~SystemVoice() = default;
  // Called on any thread; set before the first speak().
  virtual void setEventHandler(EventHandler handler) = 0;
  // Speaks the utterance; one still playing is cancelled first (its `cancelled` event comes
  // before anything of the new one). Ends with exactly one of finished, cancelled or failed.
  virtual void speak(SystemUtterance utterance) = 0;
  // Stops at once; the utterance playing, if any, ends with `cancelled`.
  virtual void stopSpeaking() = 0;
};

// espeak-ng, its samples played through `output` (which it starts when it speaks).
std::unique_ptr<SystemVoice> makeSystemVoice(std::shared_ptr<AudioOutput> output);

}  // namespace kestro::platform
