#pragma once
// The microphone audio captured while the user holds the push-to-talk key before the live voice
// conversation can take it (its connection may still be coming up). The capture thread offers
// every chunk; the main thread activates the hold, hands the held chunks over oldest first once
// the conversation is ready, or drops them. At most 720,000 bytes are held (15 s at 24 kHz,
// 16-bit mono): the oldest chunks go first, but the newest chunk always stays, even alone and
// larger than the cap. Every operation holds the lock for its whole duration.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kestro {

class HeldPTTBuffer {
 public:
  using Chunk = std::vector<std::uint8_t>;
  static constexpr std::size_t kCapBytes = 720'000;

  // Starts holding; chunks already held stay.
  void activate();
  bool isActive() const;
  // Inactive: false, nothing kept. Active: appends, trims the oldest beyond the cap, true.
  bool appendIfActive(Chunk chunk);
  // Calls `each` with every held chunk, oldest first, then empties the buffer and deactivates it.
  // `each` runs under the lock, so concurrent appends land wholly before or after the hand-over;
  // it must not call back into the buffer.
  void drain(const std::function<void(const Chunk&)>& each);
  // Empties and deactivates.
  void clear();

  std::size_t bytes() const;
  std::size_t chunkCount() const;

 private:
  mutable std::mutex lock_;
  std::deque<Chunk> chunks_;
  std::size_t bytes_ = 0;
  bool active_ = false;
};

}  // namespace kestro
