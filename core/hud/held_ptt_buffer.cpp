/*
 * Keeps a queue of chunks, its running byte total and an active flag consistent under one mutex,
 * which each method takes on entry.
 */
#include "core/hud/held_ptt_buffer.h"

namespace kestro {

void HeldPTTBuffer::activate() {
  std::lock_guard guard(lock_);
  active_ = true;
}

bool HeldPTTBuffer::isActive() const {
  std::lock_guard guard(lock_);
  return active_;
}

bool HeldPTTBuffer::appendIfActive(Chunk chunk) {
  std::lock_guard guard(lock_);
  if (!active_) return false;
  // The size is read before the move, which may leave the chunk empty.
  bytes_ += chunk.size();
  chunks_.push_back(std::move(chunk));
  // With chunks of 700,000, 20,000 and 1 byte, the total of 720,001 drops the front one and leaves
  // 20,001.
  while (bytes_ > kCapBytes && chunks_.size() >= 2) {
    bytes_ -= chunks_.front().size();
    chunks_.pop_front();
  }
  return true;
}

void HeldPTTBuffer::drain(const std::function<void(const Chunk&)>& each) {
  std::lock_guard guard(lock_);
  for (const Chunk& c : chunks_) each(c);
  chunks_.clear();
  bytes_ = 0;
  active_ = false;
}

void HeldPTTBuffer::clear() {
  std::lock_guard guard(lock_);
  chunks_.clear();
  bytes_ = 0;
  active_ = false;
}

std::size_t HeldPTTBuffer::bytes() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

std::size_t HeldPTTBuffer::chunkCount() const {
  std::lock_guard guard(lock_);
  return chunks_.size();
}

}  // namespace kestro
