#pragma once
// The system's on-device language model, which answers in plain conversation when the managed
// account's monthly allowance is used up. One turn at a time: fixed instructions and a prompt
// in, the answer text out. Linux has no such model: the system's model is always unavailable
// there, and the quota error reaches the user unchanged.

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace kestro::platform {

struct OnDeviceAnswer {
  std::optional<std::string> text;  // the model's answer, as it gave it
  std::string error;                // set when there is no answer: what went wrong

  static OnDeviceAnswer answered(std::string text) { return {std::move(text), {}}; }
  static OnDeviceAnswer failed(std::string error) { return {std::nullopt, std::move(error)}; }
};

class OnDeviceModel {
 public:
  virtual ~OnDeviceModel() = default;
  // The model exists on this system and is ready to answer.
  virtual bool isAvailable() const = 0;
  // One turn of a fresh session with no tools and default generation options.
  virtual QCoro::Task<OnDeviceAnswer> respond(std::string instructions, std::string prompt) = 0;
};

// The system's model: on Linux an unavailable one whose respond() fails with "The on-device
// language model isn't available on Linux."
std::unique_ptr<OnDeviceModel> makeSystemOnDeviceModel();

}  // namespace kestro::platform
