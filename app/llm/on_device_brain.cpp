#include "app/llm/on_device_brain.h"

#include <mutex>

#include "core/llm/on_device_transcript.h"
#include "core/text/text.h"
#include "platform/on_device_model.h"

namespace kestro {
namespace {

std::mutex announceLock;
bool announcedThisRun = false;

}  // namespace

bool OnDeviceBrain::isAvailable() const { return model_.isAvailable(); }

void OnDeviceBrain::resetAnnouncementForTesting() {
  std::lock_guard lock(announceLock);
  announcedThisRun = false;
}

QCoro::Task<LLMResult<std::string>> OnDeviceBrain::respond(std::vector<ChatTurn> history, std::string user) {
  std::string prompt = OnDeviceTranscript::trimmed(history, user);
  if (!model_.isAvailable()) co_return LLMCompletionError::decode("On-device model unavailable.");
  std::string instructions(OnDeviceTranscript::instructions());
  platform::OnDeviceAnswer answer = co_await model_.respond(std::move(instructions), std::move(prompt));
  if (!answer.text) co_return LLMCompletionError::decode(answer.error);
  std::string text = text::trimmed(*answer.text);
  if (text.empty()) co_return LLMCompletionError::decode("Empty on-device reply.");
  bool first = false;
  {
    std::lock_guard lock(announceLock);
    first = !announcedThisRun;
    announcedThisRun = true;
  }
  if (first) co_return std::string(OnDeviceTranscript::notice()) + text;
  co_return text;
}

}  // namespace kestro
