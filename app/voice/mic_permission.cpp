#include "app/voice/mic_permission.h"

#include <QtConcurrent/QtConcurrentRun>

#include "platform/system_audio.h"

namespace kestro {

void MicPermission::requestIfNeeded(std::function<void(bool granted)> answer) {
  platform::SystemAudio* audio = &audio_;
  (void)QtConcurrent::run([audio, answer = std::move(answer)] {
    const bool granted = audio->hasInputDevice();
    if (answer) answer(granted);
  });
}

}  // namespace kestro
