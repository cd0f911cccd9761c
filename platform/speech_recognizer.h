#pragma once
// Speech to text on the machine itself, for spoken commands and yes or no. A task takes mono
// float audio as it comes and reports hypotheses while the user speaks (partials), then one
// final result when its audio ends. It ends with an error instead when nothing was heard ("No
// speech detected", domain "kAFAssistantErrorDomain", code 1110) and when cancelled ("Recognition
// request was canceled"). Results and errors arrive on the recogniser's own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_input.h"

namespace kestro::platform {

// Raw values as the platforms number them: 3 is authorised.
enum class SpeechAuthorization : int { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };

struct SpeechRecognitionResult {
  std::string text;
  bool isFinal = false;
};

struct SpeechRecognitionError {
  std::string domain;
  int code = 0;
  std::string message;  // the localized description
};

namespace SpeechRecognitionErrors {
inline constexpr const char* noSpeechDomain = "kAFAssistantErrorDomain";
inline constexpr int noSpeechCode = 1110;
inline constexpr const char* noSpeechMessage = "No speech detected";
inline constexpr const char* canceledDomain = "kLSRErrorDomain";
inline constexpr int canceledCode = 301;
inline constexpr const char* canceledMessage = "Recognition request was canceled";
}  // namespace SpeechRecognitionErrors

// One recognition: audio in, results out. Dropping the last reference stops it without a word.
class SpeechRecognitionTask {
 public:
  virtual ~SpeechRecognitionTask() = default;
  // Mono audio (planar or interleaved with one channel); any thread.
  virtual void append(const AudioInputBuffer& buffer) = 0;
  // No more audio: the final result (or the no-speech error) follows on what was heard.
  virtual void endAudio() = 0;
  // Stops at once; only the cancellation error follows.
  virtual void cancel() = 0;
};

class SpeechRecognizer {
 public:
  using ResultHandler =
      std::function<void(std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error)>;

  virtual ~SpeechRecognizer() = default;
  // The answer known now, without asking.
  virtual SpeechAuthorization authorizationStatus() const = 0;
  // Asks (here: loads the speech model) and answers on any thread.
  virtual void requestAuthorization(std::function<void(SpeechAuthorization)> answer) = 0;
  virtual bool isAvailable() const = 0;
  virtual bool supportsOnDeviceRecognition() const = 0;
  // A task with partial results on, or none when the recogniser is unavailable.
  virtual std::shared_ptr<SpeechRecognitionTask> startTask(ResultHandler handler) = 0;
  // A command may follow soon (a session has started to listen): whatever the first task needs
  // gets ready now rather than when it starts. Nothing where all is ready.
  virtual void prepare() {}
  // Nobody has spoken for a while: what prepare() or a task loaded may be let go, and is loaded
  // again by the next prepare() or task. Tasks running keep what they use. Nothing where nothing
  // was loaded.
  virtual void release() {}
  // The program is quitting: a load under way finishes, what was loaded is let go, and nothing
  // loads again. The recogniser's own threads are over when this returns.
  virtual void endAtQuit() {}
};

// PocketSphinx with the en-us model of the system's package, or `modelFolder` when given.
std::unique_ptr<SpeechRecognizer> makeSystemSpeechRecognizer(std::string modelFolder = {});

}  // namespace kestro::platform
