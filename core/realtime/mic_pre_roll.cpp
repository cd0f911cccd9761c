/*
 * Keeps recent microphone chunks in a mutex-guarded queue: append evicts from the front past
 * capacity, while drain and clear swap the whole queue out.
 */
#include "core/realtime/mic_pre_roll.h"

#include <algorithm>

namespace kestro {

void MicPreRoll::append(Chunk chunk, double rms) {
  std::deque<Entry> dropped;  // freed outside the lock
  std::lock_guard lock(lock_);
  entries_.push_back({std::move(chunk), rms});
  while (entries_.size() > capacity) {
    dropped.push_back(std::move(entries_.front()));
    entries_.pop_front();
  }
}

std::vector<MicPreRoll::Chunk> MicPreRoll::drain(double minLeadingRMS) {
  std::deque<Entry> taken;
  {
    std::lock_guard lock(lock_);
    taken.swap(entries_);
  }
  auto first = std::find_if(taken.begin(), taken.end(), [&](const Entry& e) { return e.rms >= minLeadingRMS; });
  // The min keeps the iterator from passing begin when fewer than 6 chunks are held.
  if (first == taken.end()) first = taken.end() - static_cast<std::ptrdiff_t>(std::min(quietTail, taken.size()));
  std::vector<Chunk> out;
  out.reserve(static_cast<std::size_t>(taken.end() - first));
  for (auto it = first; it != taken.end(); ++it) out.push_back(std::move(it->chunk));
  return out;
}

void MicPreRoll::clear() {
  // Declared before the guard, so it is destroyed, with the chunks, after the unlock.
  std::deque<Entry> dropped;
  std::lock_guard lock(lock_);
  dropped.swap(entries_);
}

std::size_t MicPreRoll::size() const {
  std::lock_guard lock(lock_);
  return entries_.size();
}

}  // namespace kestro
