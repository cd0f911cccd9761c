#pragma once
// Offline speech recognition with PocketSphinx and the en-us model of Debian's
// pocketsphinx-en-us package. Loading the model is what authorisation means here: it happens on
// a thread of its own at requestAuthorization(), and the recogniser is available once it has
// loaded. Each task runs on a thread of its own: audio appended from the audio queue is brought
// to 16 kHz (libspeexdsp's windowed-sinc resampler: the decoder mishears consonants that a plain
// averaging decimator folds over) and decoded as one utterance; a partial result goes out
// whenever the hypothesis changes, the final one when the audio ends. Decoders are kept and
// reused, one per task alive.
// The assistant's name is added to the dictionary.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/speech_recognizer.h"

namespace kestro::platform {

class PocketSphinxRecognizer final : public SpeechRecognizer {
 public:
  static constexpr const char* defaultModelFolder = "/usr/share/pocketsphinx/model/en-us";

  explicit PocketSphinxRecognizer(std::string modelFolder = defaultModelFolder);
  ~PocketSphinxRecognizer() override;

  SpeechAuthorization authorizationStatus() const override;
  void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override;
  bool isAvailable() const override;
  bool supportsOnDeviceRecognition() const override { return true; }
  std::shared_ptr<SpeechRecognitionTask> startTask(ResultHandler handler) override;

  // Loads the model on the calling thread (what requestAuthorization does on its own thread);
  // the status it leads to.
  SpeechAuthorization loadNow();

  // Whether `folder` holds what loading a model reads: the acoustic model's folder, the language
  // model and the dictionary.
  static bool modelInstalled(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(folder.empty() ? defaultModelFolder : folder);
    return fs::is_directory(root / "en-us", ec) && fs::is_regular_file(root / "en-us.lm.bin", ec) &&
           fs::is_regular_file(root / "cmudict-en-us.dict", ec);
  }

  struct Engine;

 private:
  std::string folder_;
  mutable std::mutex mutex_;
  SpeechAuthorization status_ = SpeechAuthorization::notDetermined;
  std::shared_ptr<Engine> engine_;
  std::vector<std::function<void(SpeechAuthorization)>> waiting_;
  std::thread loader_;
};

// It lives in a module of its own with PocketSphinx (platform/backend_module.h; the program holds
// a DeferredSpeechRecognizer until it is needed). The module's entry makes one for a model folder
// (empty: the default), owned by the caller.
inline constexpr const char* kPocketSphinxModule = "libkestro_speech.so";
inline constexpr const char* kPocketSphinxSymbol = "kestro_make_speech_recognizer";
using PocketSphinxEntry = SpeechRecognizer*(const char* modelFolder);

}  // namespace kestro::platform
