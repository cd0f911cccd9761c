#pragma once
// The system voice as a Speaker: the voice the routing speaker falls back to. Each line gets an
// utterance id, and the caller waiting for it is keyed by that id, so an event of an earlier
// line (a late "cancelled" after a new line began) can never release the new line's caller.
//
// Speed and volume follow the settings; the speed maps to the synthesizer's rate 0.40…0.55 and
// on to words per minute. The object lives on the main thread; speed and volume may be set from
// any thread.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "app/voice/completion.h"
#include "app/voice/speaker.h"
#include "platform/system_voice.h"

namespace kestro {

class SystemSpeechFallback final : public QObject, public Speaker {
  Q_OBJECT
 public:
  // `preferredLanguage` answers the user's first preferred language ("en-GB"), or "".
  explicit SystemSpeechFallback(std::unique_ptr<platform::SystemVoice> voice,
                                std::function<std::string()> preferredLanguage = {}, QObject* parent = nullptr);
  ~SystemSpeechFallback() override;

  // Kept within 0.8…1.3; 1.0 at first.
  void setSpeed(double speed);
  // Kept within 0…1; 1.0 at first.
  void setVolume(double volume);
  double speed() const;
  double volume() const;

  // Cuts off a line still playing (its caller gets `cancelled`), then speaks this one.
  QCoro::Task<SpeakOutcome> speak(std::string text) override;
  // Stops at once; a waiting caller gets `cancelled`. Nothing playing: nothing happens.
  void stop() override;

  // The first of the system's preferred UI languages.
  static std::string systemPreferredLanguage();

 private:
  void onEvent(const platform::SystemVoiceEvent& event);

  std::unique_ptr<platform::SystemVoice> voice_;
  std::function<std::string()> preferredLanguage_;
  mutable std::mutex stateLock_;  // guards speed_ and volume_
  double speed_ = 1.0;
  double volume_ = 1.0;
  std::uint64_t nextUtterance_ = 0;
  std::map<std::uint64_t, Completion<SpeakOutcome>> waiters_;
};

}  // namespace kestro
