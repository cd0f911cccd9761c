/*
 * Hands out taps that the caller owns while the service keeps plain pointers to them for delivery.
 * Each side clears the link when it is destroyed, so tap and service may go in either order.
 */
#include "platform/sim/sim_key_tap.h"

#include <algorithm>

namespace kestro::platform {

class SimKeyTapService::Tap final : public KeyTap {
 public:
  Tap(SimKeyTapService& service, Handler handler) : service_(&service), handler_(std::move(handler)) {}
  ~Tap() override {
    // Takes the tap off the list so that deliver never calls a destroyed one; service_ is null
    // once the service has gone.
    if (service_) std::erase(service_->taps_, this);
  }
  bool isValid() const override { return valid_; }
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }

  SimKeyTapService* service_;
  Handler handler_;
  bool valid_ = true;
  bool enabled_ = true;
};

SimKeyTapService::SimKeyTapService() = default;

SimKeyTapService::~SimKeyTapService() {
  for (Tap* tap : taps_) tap->service_ = nullptr;
}

std::optional<std::string> SimKeyTapService::untrustedReason() const {
  if (trusted_) return std::nullopt;
  return std::string("Listening to the keyboard isn't available: the simulated desktop is untrusted");
}

std::unique_ptr<KeyTap> SimKeyTapService::createTap(Handler handler) {
  if (!trusted_ || refuse_ || !handler) return nullptr;
  auto tap = std::make_unique<Tap>(*this, std::move(handler));
  taps_.push_back(tap.get());
  ++made_;
  return tap;
}

void SimKeyTapService::deliver(const KeyTapEvent& event) {
  // Counted before delivery and even when no tap takes the event, so a handler reads the new
  // count.
  if (event.type == KeyTapEvent::Type::flagsChanged) ++counter_;
  // A handler may destroy or create taps: deliver to those present at the start that still live.
  const std::vector<Tap*> targets = taps_;
  for (Tap* tap : targets) {
    // Compares the pointer without following it, since an earlier handler may have destroyed this
    // tap.
    if (std::find(taps_.begin(), taps_.end(), tap) == taps_.end()) continue;
    if (!tap->valid_ || !tap->enabled_) continue;
    // Called through a copy because the handler may destroy its own tap, and handler_ with it,
    // while it runs.
    Handler handler = tap->handler_;
    handler(event);
  }
}

void SimKeyTapService::flagsChanged(std::uint16_t keyCode, std::uint32_t flagsAfter) {
  // Set first so that a handler asking for the current flags already gets the new ones.
  currentFlags_ = flagsAfter;
  deliver(KeyTapEvent{KeyTapEvent::Type::flagsChanged, keyCode, flagsAfter});
}

void SimKeyTapService::keyDown(std::uint32_t flags) {
  deliver(KeyTapEvent{KeyTapEvent::Type::keyDown, KeyTapCode::other, flags});
}

void SimKeyTapService::invalidateAll() {
  for (Tap* tap : taps_) tap->valid_ = false;
}

void SimKeyTapService::disableAll() {
  for (Tap* tap : taps_) tap->enabled_ = false;
}

}  // namespace kestro::platform
