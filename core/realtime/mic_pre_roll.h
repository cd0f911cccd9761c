#pragma once
// The newest microphone chunks the uplink held back instead of sending (a closed gate, the tail
// of the model's own voice, typing mode), so that the start of speech can follow the chunk that
// lets audio through again. At most 24 chunks, oldest first. A drain skips the quiet chunks at
// the front: it answers from the first chunk at or above `minLeadingRMS` to the newest, or the
// newest 6 when none is that loud, and leaves the pre-roll empty.
//
// Append and drain run on the capture thread, clear on the main thread; each takes the lock for
// one constant-time step (a drain swaps the list out and filters it outside the lock).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace kestro {

class MicPreRoll {
 public:
  using Chunk = std::vector<std::uint8_t>;
  static constexpr std::size_t capacity = 24;
  static constexpr std::size_t quietTail = 6;

  void append(Chunk chunk, double rms);
  std::vector<Chunk> drain(double minLeadingRMS);
  void clear();
  std::size_t size() const;

 private:
  struct Entry {
    Chunk chunk;
    double rms = 0;
  };
  mutable std::mutex lock_;
  std::deque<Entry> entries_;
};

}  // namespace kestro
