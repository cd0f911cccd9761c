#pragma once
// The on-device model answering in plain conversation when the managed allowance is used up:
// the caller's history and words become one compact transcript, the model answers one turn with
// fixed instructions, and the first answer of the process starts with a notice that says why.

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "core/llm/chat_turn.h"
#include "core/llm/llm_result.h"

namespace kestro {

namespace platform {
class OnDeviceModel;
}

class OnDeviceBrain {
 public:
  explicit OnDeviceBrain(platform::OnDeviceModel& model) : model_(model) {}

  bool isAvailable() const;
  // The trimmed answer (the notice in front of the first one of the process), or decode:
  // "On-device model unavailable.", "Empty on-device reply.", or what the model reported. A
  // failed answer does not use up the notice.
  QCoro::Task<LLMResult<std::string>> respond(std::vector<ChatTurn> history, std::string user);

  // Gives the notice again with the next answer, as a fresh launch would.
  static void resetAnnouncementForTesting();

 private:
  platform::OnDeviceModel& model_;
};

}  // namespace kestro
