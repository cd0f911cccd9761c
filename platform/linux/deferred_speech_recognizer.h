#pragma once
// The system's speech recogniser as the program holds it from its start: PocketSphinx, its
// libraries and its model (about 100 MB once loaded) come in only when a session first listens.
// Authorisation is answered from the model's files alone (installed: authorised), so asking at
// launch loads nothing. prepare() (the session starts to listen) or else the first task starts
// the speech module (libkestro_speech.so) and the model loading on a thread of their own. A task
// started before they are in starts at once: its audio is kept meanwhile, then handed to the
// loaded recogniser's task, which decodes several times faster than speech comes and catches up
// within the command. Later tasks go straight to the loaded recogniser. When the module or the model cannot be loaded, a waiting task ends with "The speech
// model could not be used." (a cancelled one with the cancellation) and the recogniser is no
// longer available. release() (a quiet spell) lets the recogniser and its model go, on a thread
// of their own that also hands the freed memory back to the system; the next prepare() or task
// loads them again as the first did (the module stays loaded). endAtQuit() waits for a load or a
// release under way and lets the recogniser go at once: the program that never destroys its
// recogniser still ends no thread of it unjoined, and none calls into a program being torn down.

#include <memory>
#include <string>

#include "platform/speech_recognizer.h"

namespace kestro::platform {

class DeferredSpeechRecognizer final : public SpeechRecognizer {
 public:
  // `modelFolder` empty: the default model.
  explicit DeferredSpeechRecognizer(std::string modelFolder);
  // Waits for a load or a release under way.
  ~DeferredSpeechRecognizer() override;

  SpeechAuthorization authorizationStatus() const override;
  void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override;
  bool isAvailable() const override;
  bool supportsOnDeviceRecognition() const override { return true; }
  std::shared_ptr<SpeechRecognitionTask> startTask(ResultHandler handler) override;
  void prepare() override;
  void release() override;
  void endAtQuit() override;

  // Loaded: the module and the model are in, tasks go straight to them.
  bool isLoaded() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kestro::platform
