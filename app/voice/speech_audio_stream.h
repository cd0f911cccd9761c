#pragma once
// The audio of one spoken line as it arrives: chunks of MP3 bytes, then the end, with an error
// when the line could not be fetched. The consumer may stop at any time with cancel(); the
// exchange behind it is then aborted and the stream ends without an error. Main thread only.

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "core/voice/speech_error.h"

namespace kestro {

class SpeechAudioStream {
 public:
  virtual ~SpeechAudioStream() = default;
  // The next chunk; absent at the end (see error()). A call suspended when cancel() comes ends
  // at once.
  virtual QCoro::Task<std::optional<std::string>> next() = 0;
  // Set once the stream has ended with a failure.
  virtual std::optional<SpeechError> error() const = 0;
  virtual void cancel() = 0;
};

}  // namespace kestro
