/*
 * Stands in for a system without a language model: it reports itself unavailable, and a turn
 * requested anyway completes with an error sentence instead of throwing.
 */
#include "platform/on_device_model.h"

namespace kestro::platform {
namespace {

class UnavailableOnDeviceModel final : public OnDeviceModel {
 public:
  bool isAvailable() const override { return false; }
  QCoro::Task<OnDeviceAnswer> respond(std::string, std::string) override {
    co_return OnDeviceAnswer::failed("The on-device language model isn't available on Linux.");
  }
};

}  // namespace

std::unique_ptr<OnDeviceModel> makeSystemOnDeviceModel() { return std::make_unique<UnavailableOnDeviceModel>(); }

}  // namespace kestro::platform
