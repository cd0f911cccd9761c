#pragma once
// A scriptable on-device model for tests: available or not, and the answers (or failures) of
// its next turns in order; every turn's instructions and prompt are recorded.

#include <deque>
#include <string>
#include <vector>

#include "platform/on_device_model.h"

namespace kestro::platform {

class SimOnDeviceModel final : public OnDeviceModel {
 public:
  struct Turn {
    std::string instructions;
    std::string prompt;
  };

  bool isAvailable() const override { return available_; }
  QCoro::Task<OnDeviceAnswer> respond(std::string instructions, std::string prompt) override;

  void setAvailable(bool available) { available_ = available; }
  // Queued answers go first; with none queued every turn answers `defaultAnswer`.
  void queueAnswer(std::string text) { queued_.push_back(OnDeviceAnswer::answered(std::move(text))); }
  void queueFailure(std::string error) { queued_.push_back(OnDeviceAnswer::failed(std::move(error))); }
  void setDefaultAnswer(std::string text) { defaultAnswer_ = std::move(text); }
  const std::vector<Turn>& turns() const { return turns_; }

 private:
  bool available_ = true;
  std::string defaultAnswer_ = "Hello from the on-device model.";
  std::deque<OnDeviceAnswer> queued_;
  std::vector<Turn> turns_;
};

}  // namespace kestro::platform
