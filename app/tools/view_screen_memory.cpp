/*
 * Keeps waiting images and the last look under separate locks, so storing a large capture does not
 * hold up a grounding check. An image is handed out once: taking it also erases it.
 */
#include "app/tools/view_screen_memory.h"

namespace kestro {

void ViewScreenMemory::storePendingImage(std::string_view loopId, QByteArray jpeg) {
  std::lock_guard lock(imagesMutex_);
  images_.insert_or_assign(std::string(loopId), std::move(jpeg));
}

std::optional<QByteArray> ViewScreenMemory::takePendingImage(std::string_view loopId) {
  std::lock_guard lock(imagesMutex_);
  const auto it = images_.find(loopId);
  if (it == images_.end()) return std::nullopt;
  QByteArray image = std::move(it->second);
  images_.erase(it);
  return image;
}

void ViewScreenMemory::recordLook(std::int64_t pid, MonoTime at) {
  std::lock_guard lock(lookMutex_);
  look_ = std::make_pair(at, pid);
}

bool ViewScreenMemory::isGrounded(std::int64_t frontPid, MonoTime now) const {
  std::lock_guard lock(lookMutex_);
  // No look yet, or one at another process, never grounds a click.
  if (!look_ || look_->second != frontPid) return false;
  // The limit is inclusive: a look exactly 90 seconds old still counts, one of 90.5 does not.
  return std::chrono::duration<double>(now - look_->first).count() <= groundingSeconds;
}

void ViewScreenMemory::forgetLook() {
  std::lock_guard lock(lookMutex_);
  look_.reset();
}

}  // namespace kestro
