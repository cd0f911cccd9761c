/*
 * Records each turn, then picks its reply from the availability flag, the queue or the default, in
 * that order.
 */
#include "platform/sim/sim_on_device_model.h"

namespace kestro::platform {

QCoro::Task<OnDeviceAnswer> SimOnDeviceModel::respond(std::string instructions, std::string prompt) {
  turns_.push_back({std::move(instructions), std::move(prompt)});
  // A turn refused here takes nothing from the queue.
  if (!available_) co_return OnDeviceAnswer::failed("The simulated on-device model is unavailable.");
  if (queued_.empty()) co_return OnDeviceAnswer::answered(defaultAnswer_);
  OnDeviceAnswer answer = std::move(queued_.front());
  queued_.pop_front();
  co_return answer;
}

}  // namespace kestro::platform
