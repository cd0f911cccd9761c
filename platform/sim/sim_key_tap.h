#pragma once
// A scriptable keyboard tap for tests. `deliver` hands an event to every valid, enabled tap at
// once, on the caller's thread (the main thread in tests), and counts modifier changes the way
// the real service does; `loseEvents` counts changes that never reach a tap. Taps can be made
// invalid or disabled as the window system would.

#include <vector>

#include "platform/key_tap.h"

namespace kestro::platform {

class SimKeyTapService final : public KeyTapService {
 public:
  SimKeyTapService();
  ~SimKeyTapService() override;

  bool isTrusted() const override { return trusted_; }
  std::optional<std::string> untrustedReason() const override;
  std::unique_ptr<KeyTap> createTap(Handler handler) override;
  std::uint32_t currentModifierFlags() const override { return currentFlags_; }
  std::uint32_t flagsChangedCounter() const override { return counter_; }

  void setTrusted(bool trusted) { trusted_ = trusted; }
  // Taps asked for from now on cannot be made.
  void setRefuseTaps(bool refuse) { refuse_ = refuse; }
  void setCurrentModifierFlags(std::uint32_t flags) { currentFlags_ = flags; }
  void setFlagsChangedCounter(std::uint32_t counter) { counter_ = counter; }
  // Modifier changes the service saw that reached no tap.
  void loseEvents(std::uint32_t count) { counter_ += count; }

  void deliver(const KeyTapEvent& event);
  // A modifier key pressed or released with these flags after it; the current flags follow.
  void flagsChanged(std::uint16_t keyCode, std::uint32_t flagsAfter);
  void keyDown(std::uint32_t flags = 0);

  // Taps alive now (made and not destroyed), oldest first.
  std::size_t liveTapCount() const { return taps_.size(); }
  std::size_t tapsMade() const { return made_; }
  void invalidateAll();
  void disableAll();

 private:
  class Tap;
  friend class Tap;
  bool trusted_ = true;
  bool refuse_ = false;
  std::uint32_t currentFlags_ = 0;
  std::uint32_t counter_ = 0;
  std::size_t made_ = 0;
  std::vector<Tap*> taps_;
};

}  // namespace kestro::platform
