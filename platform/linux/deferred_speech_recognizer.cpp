#include "platform/linux/deferred_speech_recognizer.h"

#include <malloc.h>
#include <pthread.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backend_module.h"
#include "platform/linux/pocketsphinx_recognizer.h"

namespace kestro::platform {

namespace {

SpeechRecognitionError unusableModel() { return {"kestro.speech", 1, "The speech model could not be used."}; }

SpeechRecognitionError cancelled() {
  return {SpeechRecognitionErrors::canceledDomain, SpeechRecognitionErrors::canceledCode,
          SpeechRecognitionErrors::canceledMessage};
}

// A task started before the recogniser loaded: it keeps the audio, and what was said of its end,
// until the loaded recogniser's own task takes over.
class WaitingTask final : public SpeechRecognitionTask {
 public:
  explicit WaitingTask(SpeechRecognizer::ResultHandler handler) : handler_(std::move(handler)) {}

  void append(const AudioInputBuffer& buffer) override {
    std::lock_guard lock(mutex_);
    if (real_) real_->append(buffer);
    else if (!ended_ && !cancelled_) kept_.push_back(buffer);
  }

  void endAudio() override {
    std::lock_guard lock(mutex_);
    if (real_) real_->endAudio();
    else ended_ = true;
  }

  void cancel() override {
    std::lock_guard lock(mutex_);
    if (real_) real_->cancel();
    else cancelled_ = true;
  }

  // On the loading thread, once loaded: a task of the recogniser gets the audio so far.
  void takeOver(SpeechRecognizer& recognizer) {
    SpeechRecognizer::ResultHandler ending;
    std::optional<SpeechRecognitionError> error;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) {
        ending = std::move(handler_);
        error = cancelled();
      } else if ((real_ = recognizer.startTask(handler_))) {
        for (const AudioInputBuffer& buffer : kept_) real_->append(buffer);
        if (ended_) real_->endAudio();
      } else {
        ending = std::move(handler_);
        error = unusableModel();
      }
      kept_.clear();
    }
    if (ending) ending(std::nullopt, std::move(error));
  }

  // On the loading thread, when the load failed.
  void fail() {
    SpeechRecognizer::ResultHandler ending;
    bool wasCancelled = false;
    {
      std::lock_guard lock(mutex_);
      ending = std::move(handler_);
      wasCancelled = cancelled_;
      kept_.clear();
    }
    if (ending) ending(std::nullopt, wasCancelled ? cancelled() : unusableModel());
  }

 private:
  std::mutex mutex_;
  SpeechRecognizer::ResultHandler handler_;
  std::vector<AudioInputBuffer> kept_;
  bool ended_ = false;
  bool cancelled_ = false;
  std::shared_ptr<SpeechRecognitionTask> real_;
};

}  // namespace

struct DeferredSpeechRecognizer::Shared {
  std::string folder;
  mutable std::mutex mutex;
  SpeechAuthorization status = SpeechAuthorization::notDetermined;
  bool failed = false;
  // Held by the loader too while it hands the waiting tasks over.
  std::shared_ptr<SpeechRecognizer> loaded;
  std::vector<std::weak_ptr<WaitingTask>> waiting;
  bool loading = false;
  bool ended = false;  // the program is quitting: nothing loads again
  std::thread loader;
  std::thread unloader;

  // Under the mutex: a load begins, one at a time, where it can serve.
  void startLoading(const std::shared_ptr<Shared>& self) {
    if (status != SpeechAuthorization::authorized || failed || ended || loaded || loading) return;
    if (loader.joinable()) loader.join();  // the last load's thread, done with its work
    loading = true;
    loader = std::thread([self] { self->load(); });
  }

  // On the loader thread: the module, the recogniser and its model, then the waiting tasks.
  void load() {
    pthread_setname_np(pthread_self(), "kestro.speechld");
    std::shared_ptr<SpeechRecognizer> made;
    if (auto make = backendModuleEntry<PocketSphinxEntry>(kPocketSphinxModule, kPocketSphinxSymbol))
      made.reset(make(folder.c_str()));
    if (made) {
      // PocketSphinx loads its model when asked for authorisation.
      std::promise<SpeechAuthorization> answered;
      made->requestAuthorization([&answered](SpeechAuthorization status) { answered.set_value(status); });
      if (answered.get_future().get() != SpeechAuthorization::authorized) made.reset();
    }
    std::vector<std::weak_ptr<WaitingTask>> tasks;
    {
      std::lock_guard lock(mutex);
      loaded = made;
      if (!loaded) {
        failed = true;
        status = SpeechAuthorization::restricted;
      }
      tasks.swap(waiting);
    }
    for (const auto& weak : tasks) {
      const std::shared_ptr<WaitingTask> task = weak.lock();
      if (!task) continue;  // dropped meanwhile: nothing is said
      if (made) task->takeOver(*made);
      else task->fail();
    }
    made.reset();  // a release from here on frees it, on its own thread
    std::lock_guard lock(mutex);
    loading = false;
  }
};

DeferredSpeechRecognizer::DeferredSpeechRecognizer(std::string modelFolder) : shared_(std::make_shared<Shared>()) {
  shared_->folder = modelFolder.empty() ? PocketSphinxRecognizer::defaultModelFolder : std::move(modelFolder);
}

DeferredSpeechRecognizer::~DeferredSpeechRecognizer() {
  if (shared_->loader.joinable()) shared_->loader.join();
  if (shared_->unloader.joinable()) shared_->unloader.join();
}

SpeechAuthorization DeferredSpeechRecognizer::authorizationStatus() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

void DeferredSpeechRecognizer::requestAuthorization(std::function<void(SpeechAuthorization)> answer) {
  SpeechAuthorization status;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->status == SpeechAuthorization::notDetermined)
      shared_->status = PocketSphinxRecognizer::modelInstalled(shared_->folder) ? SpeechAuthorization::authorized
                                                                                : SpeechAuthorization::restricted;
    status = shared_->status;
  }
  if (answer) answer(status);
}

bool DeferredSpeechRecognizer::isAvailable() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status == SpeechAuthorization::authorized && !shared_->failed;
}

bool DeferredSpeechRecognizer::isLoaded() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->loaded != nullptr;
}

std::shared_ptr<SpeechRecognitionTask> DeferredSpeechRecognizer::startTask(ResultHandler handler) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->status != SpeechAuthorization::authorized || shared_->failed || shared_->ended) return nullptr;
  if (shared_->loaded) return shared_->loaded->startTask(std::move(handler));
  auto task = std::make_shared<WaitingTask>(std::move(handler));
  shared_->waiting.push_back(task);
  shared_->startLoading(shared_);
  return task;
}

void DeferredSpeechRecognizer::prepare() {
  std::lock_guard lock(shared_->mutex);
  shared_->startLoading(shared_);
}

void DeferredSpeechRecognizer::release() {
  std::shared_ptr<SpeechRecognizer> doomed;
  std::thread previous;
  {
    std::lock_guard lock(shared_->mutex);
    // Nothing loaded yet, or a load still handing over its tasks: someone is about to speak.
    if (!shared_->loaded || shared_->loading) return;
    doomed = std::move(shared_->loaded);
    previous = std::move(shared_->unloader);
  }
  if (previous.joinable()) previous.join();
  // The decoders and the model take a moment to free; the caller is the main thread. The freed
  // memory lies in the malloc arenas of the threads that loaded and used the model, which keep it
  // until trimmed.
  std::thread unloader([doomed = std::move(doomed)]() mutable {
    pthread_setname_np(pthread_self(), "kestro.speechfr");
    doomed.reset();
    malloc_trim(0);
  });
  std::lock_guard lock(shared_->mutex);
  shared_->unloader = std::move(unloader);
}

void DeferredSpeechRecognizer::endAtQuit() {
  std::thread loader;
  std::thread unloader;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
    loader = std::move(shared_->loader);
    unloader = std::move(shared_->unloader);
  }
  // A load under way hands its waiting tasks over (or tells them it failed) before it ends.
  if (loader.joinable()) loader.join();
  if (unloader.joinable()) unloader.join();
  std::shared_ptr<SpeechRecognizer> doomed;
  {
    std::lock_guard lock(shared_->mutex);
    doomed = std::move(shared_->loaded);
  }
  // Here rather than on a thread of its own: its threads end with it.
  doomed.reset();
}

std::unique_ptr<SpeechRecognizer> makeSystemSpeechRecognizer(std::string modelFolder) {
  return std::make_unique<DeferredSpeechRecognizer>(std::move(modelFolder));
}

}  // namespace kestro::platform
