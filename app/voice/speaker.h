#pragma once
// The speech-output contract: speak one text and learn how it went, or stop at once. Every
// sentence of the classic session is spoken through one Speaker (the routing speaker, which may
// hand a line to the system voice). Speaking never throws: the outcome says what happened.

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "core/voice/speech_error.h"

namespace kestro {

struct SpeakOutcome {
  enum class Kind { spoken, cancelled, failed };
  Kind kind = Kind::spoken;
  std::optional<SpeechError> error;  // failed only

  static SpeakOutcome spoken() { return {Kind::spoken, std::nullopt}; }
  static SpeakOutcome cancelled() { return {Kind::cancelled, std::nullopt}; }
  static SpeakOutcome failed(SpeechError error) { return {Kind::failed, std::move(error)}; }
  friend bool operator==(const SpeakOutcome&, const SpeakOutcome&) = default;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Speaks the text; finishes when it has been heard, was stopped (cancelled) or failed.
  virtual QCoro::Task<SpeakOutcome> speak(std::string text) = 0;
  // Stops any speech in progress at once.
  virtual void stop() = 0;
};

}  // namespace kestro
