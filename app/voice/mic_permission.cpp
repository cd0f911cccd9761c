/*
 * Answers each microphone question on a pooled worker thread and counts the questions still out,
 * so that destruction can block until the count is back at zero.
 */
#include "app/voice/mic_permission.h"

#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <mutex>

#include "platform/system_audio.h"

namespace kestro {

struct MicPermission::Asking {
  std::mutex mutex;
  std::condition_variable done;
  int outstanding = 0;
};

MicPermission::MicPermission(platform::SystemAudio& audio) : audio_(audio), asking_(std::make_shared<Asking>()) {}

MicPermission::~MicPermission() {
  std::unique_lock lock(asking_->mutex);
  asking_->done.wait(lock, [this] { return asking_->outstanding == 0; });
}

void MicPermission::requestIfNeeded(std::function<void(bool granted)> answer) {
  platform::SystemAudio* audio = &audio_;
  {
    std::lock_guard lock(asking_->mutex);
    ++asking_->outstanding;
  }
  (void)QtConcurrent::run([audio, asking = asking_, answer = std::move(answer)] {
    const bool granted = audio->hasInputDevice();
    if (answer) answer(granted);
    // The count drops only after the answer has run. The task's own share of Asking keeps the
    // mutex alive when the destructor returns as soon as it can take the lock.
    std::lock_guard lock(asking->mutex);
    --asking->outstanding;
    asking->done.notify_all();
  });
}

}  // namespace kestro
